// The scan maps and geometry without an image library: HU map and its inverse, the label map's refusals,
// the placement of the cube in the patient, resampling and the label image's lattice check.
#include "scans/HuMap.h"
#include "scans/LabelMap.h"
#include "scans/ScanImage.h"
#include "scans/SpecimenInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tsr::scans;

TEST(HuMap, ParsesAndRefuses) {
    HuMap m;
    std::string error;
    EXPECT_TRUE(HuMap::parse("-1000:0,300:0,1500:1", m, &error)) << error;
    EXPECT_EQ(m.knots.size(), 3u);
    // In order: no knots, a single knot, the same HU twice, a density that falls, a density above
    // 1, a HU that is no number, a map that never leaves density 0, and a wrong separator.
    for (const char* bad :
         {"", "100:0", "0:0,0:1", "0:0.5,100:0.2", "0:0,100:2", "a:0,1:1", "0:0,100:0", "0:0;1:1"}) {
        // Cleared for each case, so that a message left by the previous one cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(HuMap::parse(bad, m, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Takes each byte to a density, to a whole HU and back. Rounding to whole HU costs some precision,
// so the result may be off by up to one byte step, but no more.
TEST(HuMap, InverseReturnsEveryDensityByteThroughShortIntegers) {
    const HuMap m = HuMap::standard();
    for (int b = 0; b < 256; ++b) {
        const double d = b / 255.0;
        const double hu = std::round(m.hounsfield(d));  // exported as 16-bit integers
        EXPECT_NEAR(m.density(hu) * 255.0, b, 1.0) << b;
    }
    // Values beyond the ends of the map are held at 0 and 1. Density 0 therefore belongs to many
    // HU values, and the inverse has to settle on one of them, kAirHounsfield.
    EXPECT_EQ(m.density(-3000), 0.0);
    EXPECT_EQ(m.density(5000), 1.0);
    EXPECT_EQ(m.hounsfield(0.0), kAirHounsfield);
}

TEST(LabelMap, ReadsValuesSegmentsAndTheRule) {
    LabelMap m;
    std::string error;
    ASSERT_TRUE(
        parseLabelMap(R"({"values": {"3": "facialis", "-2": 9}, "segments": {"Sigmoid sinus": "sinus"},
                                  "unmapped": "empty"})",
                      m, &error))
        << error;
    // Structure names are stored as ids (facialis as 4, sinus as 5), while a number such as 9 is
    // taken as the id itself. The keys are image values written as strings, and they may be
    // negative.
    EXPECT_EQ(m.values.at(3), 4);
    EXPECT_EQ(m.values.at(-2), 9);
    EXPECT_EQ(m.segments.at("Sigmoid sinus"), 5);
    EXPECT_EQ(m.unmapped, Unmapped::Empty);
}

TEST(LabelMap, RefusesWhatItCannotMap) {
    const char* cases[] = {
        "",                                            // not JSON
        "[1, 2]",                                      // not an object
        R"({})",                                       // maps nothing
        R"({"values": {"1": "spleen"}})",              // unknown name
        R"({"values": {"1": 16}})",                    // id out of range
        R"({"values": {"1": -1}})",                    // negative id
        R"({"values": {"1.5": 1}})",                   // not an integer value
        R"({"values": {"99999999999999999999": 1}})",  // overflows
        R"({"values": {"1": 1}, "unmapped": "air"})",  // unknown rule
        R"({"values": {"1": 1}, "colours": {}})",      // unknown key
        R"({"segments": {"": 1}})",                    // empty segment name
        R"({"values": [1]})",                          // not an object
    };
    for (const char* text : cases) {
        // A fresh map and message for each text, so that every refusal has to supply its own
        // reason.
        LabelMap m;
        std::string error;
        EXPECT_FALSE(parseLabelMap(text, m, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Placement, RightAndLeftEarsInThePatient) {
    const SimGrid g;
    Placement right{{10, 20, 30}, false};
    Placement left{{10, 20, 30}, true};
    // The point of the cube that lands on the placement's centre; the checks below step 1 mm from
    // it along one axis at a time.
    const Vec3 centre{25.6, 25.6, 25.6};
    EXPECT_EQ(right.toPatient(g, centre), (Vec3{10, 20, 30}));
    // 1 mm anterior is 1 mm less posterior, 1 mm superior is up, 1 mm lateral is to the ear's side
    EXPECT_EQ(right.toPatient(g, {26.6, 25.6, 25.6}), (Vec3{10, 19, 30}));
    EXPECT_EQ(right.toPatient(g, {25.6, 26.6, 25.6}), (Vec3{10, 20, 31}));
    // Only the lateral axis depends on the side: the same step takes patient x from 10 to 9 for a
    // right ear and to 11 for a left one.
    EXPECT_EQ(right.toPatient(g, {25.6, 25.6, 26.6}), (Vec3{9, 20, 30}));
    EXPECT_EQ(left.toPatient(g, {25.6, 25.6, 26.6}), (Vec3{11, 20, 30}));
    // the export geometry puts every voxel centre where the placement does
    for (const Placement& p : {right, left}) {
        const ScanImage grid = p.gridGeometry(g);
        const Vec3 a = grid.physical(17, 200, 333);
        // An image index names a voxel's centre, while toPatient takes millimetres from the cube's
        // corner. Index 17 is therefore 17.5 * hx.
        const Vec3 b = p.toPatient(g, {17.5 * g.hx, 200.5 * g.hy, 333.5 * g.hz});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9);
    }
}

TEST(Resample, TheGridsOwnGeometryComesBackUnchanged) {
    SimGrid g;
    // Three different sizes and a different z spacing, so that swapped axes would show up in the
    // result.
    g.nx = 32, g.ny = 24, g.nz = 40, g.hx = 0.5, g.hy = 0.5, g.hz = 0.25;
    const Placement at{{-4, 7, 12}, true};
    ScanImage ct = at.gridGeometry(g);
    ct.voxels.resize(ct.count());
    const HuMap map = HuMap::standard();
    // Densities run from 0.1 to 199 / 255 + 0.1, about 0.88, so none is clamped at 0 or 1 on the
    // way through the map. The offset of 0.1 is 25.5 in bytes.
    for (size_t i = 0; i < ct.count(); ++i)
        ct.voxels[i] = static_cast<float>(map.hounsfield((i % 200) / 255.0 + 0.1));
    const auto density = resampleDensity(ct, at, g, map, 3);
    ScanImage labels = ct;
    // Labels cycle through 0 to 3. Only 2 and 3 are mapped below, so 0 and 1 exercise the rule for
    // unmapped values.
    for (size_t i = 0; i < labels.count(); ++i) labels.voxels[i] = static_cast<float>(i % 4);
    LabelMap lm;
    lm.values = {{2, 4}, {3, 9}};
    const auto ids = resampleLabels(labels, lm, at, g, density, 2);
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                // x runs fastest, then y, then z, the same order in which the voxels were filled
                // above.
                const size_t i = static_cast<size_t>(x) + g.nx * (y + static_cast<size_t>(g.ny) * z);
                const bool border = x < kBorderVoxels || y < kBorderVoxels || z < kBorderVoxels ||
                                    x >= g.nx - kBorderVoxels || y >= g.ny - kBorderVoxels ||
                                    z >= g.nz - kBorderVoxels;
                // The outer kBorderVoxels layers stay empty in both results, whatever the scan
                // holds there.
                if (border) {
                    ASSERT_EQ(density[i], 0);
                    ASSERT_EQ(ids[i], 0);
                    continue;
                }
                // The expected value ends in .5 and a byte cannot: i = 210 gives 10 + 25.5 = 35.5,
                // stored as 35 or 36. The tolerance covers that half step plus float error.
                ASSERT_NEAR(density[i], (i % 200) + 25.5, 0.6) << i;
                const int v = static_cast<int>(i % 4);
                // Label 2 becomes 4 and label 3 becomes 9. The unmapped 0 and 1 become 1 wherever
                // there is density, which holds for every voxel inside the border here.
                ASSERT_EQ(ids[i], v == 2 ? 4 : v == 3 ? 9 : (density[i] > 0 ? 1 : 0)) << i;
            }
}

TEST(Geometry, ACroppedLabelImageOnTheCtsLatticeMatches) {
    ScanImage ct;
    ct.size = {100, 80, 60};
    ct.spacing = {0.5, 0.5, 1.0};
    ct.origin = {-10, 5, 3};
    ScanImage crop = ct;
    crop.size = {40, 30, 20};
    // The crop starts on CT voxel (10, 20, 30) and covers x 10 to 49, y 20 to 49 and z 30 to 49,
    // all within 100 x 80 x 60.
    crop.origin = ct.physical(10, 20, 30);
    EXPECT_EQ(geometryMismatch(ct, crop), "");
    ScanImage off = crop;
    // A quarter millimetre is half a voxel at 0.5 mm spacing, so the centres fall midway between
    // those of the CT.
    off.origin[0] += 0.25;
    EXPECT_NE(geometryMismatch(ct, off), "");
    ScanImage beyond = crop;
    // On the lattice, but 70 + 40 = 110 voxels reach past the CT's 100 in x.
    beyond.origin = ct.physical(70, 20, 30);
    EXPECT_NE(geometryMismatch(ct, beyond), "");
    ScanImage finer = ct;
    finer.spacing[2] = 0.5;
    EXPECT_NE(geometryMismatch(ct, finer), "");
}

TEST(SpecimenInfo, WritesAndReadsBack) {
    SpecimenInfo info;
    // The quotes in the name must be escaped in the JSON and come back unchanged.
    info.name = "Left \"temporal\" bone";
    info.source = "/scans/ct";
    info.placement = {{1.5, -2, 3}, true};
    ASSERT_TRUE(HuMap::parse("-1000:0,100:0,1000:1", info.huMap, nullptr));
    SpecimenInfo back;
    std::string error;
    ASSERT_TRUE(parseSpecimenJson(specimenJson(info), back, &error)) << error;
    EXPECT_EQ(back.name, info.name);
    // The side is not set anywhere above: it follows from the placement's flag, which therefore
    // has to survive the round trip.
    EXPECT_EQ(back.side(), "left");
    EXPECT_EQ(back.placement.centre, info.placement.centre);
    EXPECT_EQ(back.huMap.text(), info.huMap.text());
    EXPECT_FALSE(back.segmented());
    // Well-formed JSON with an impossible value is refused too: a side that is neither left nor
    // right, or a spacing of 0.
    EXPECT_FALSE(parseSpecimenJson(R"({"side": "middle"})", back, &error));
    EXPECT_FALSE(parseSpecimenJson(R"({"spacing_mm": [0, 1, 1]})", back, &error));
}

TEST(Geometry, DamagedGeometryIsNamed) {
    ScanImage good;
    good.size = {4, 4, 4};
    EXPECT_EQ(geometryFault(good), "");
    const double nan = std::nan("");
    // Each copy gets a single fault, so every check has to fire by itself: zero spacing, a NaN
    // origin, an infinite direction entry and a singular direction matrix whose entries are all
    // finite.
    ScanImage zero = good, origin = good, direction = good, flat = good;
    zero.spacing[1] = 0;
    origin.origin[2] = nan;
    direction.direction[4] = std::numeric_limits<double>::infinity();
    flat.direction = {1, 0, 1, 0, 1, 0, 0, 0, 0};  // the third axis lies in the first's plane
    for (const ScanImage* s : {&zero, &origin, &direction, &flat}) EXPECT_NE(geometryFault(*s), "");
}
