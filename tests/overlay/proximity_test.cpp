// The live proximity field on a small grid with known distances, its colour bands, and the read-out text
// and box fit the overlay draws.
#include "assessment/Proximity.h"
#include "overlay/ProximityReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr {
namespace {

using assessment::ProximityBand;
using assessment::ProximityField;

constexpr int kNx = 20, kNy = 10, kNz = 10;
constexpr float kSx = 0.2f, kSy = 0.2f, kSz = 0.1f;

// facial nerve (4) at voxel (5, 5, 5), sigmoid sinus (5) at (15, 5, 5), plain bone (1) between them
ProximityField fixture() {
    std::vector<int> labels(kNx * kNy * kNz, 0);
    auto at = [&](int x, int y, int z) -> int& { return labels[x + kNx * (y + kNy * z)]; };
    at(5, 5, 5) = 4;
    at(15, 5, 5) = 5;
    at(10, 5, 5) = 1;
    return ProximityField::build(kNx, kNy, kNz, kSx, kSy, kSz, labels.data(), 2);
}

Vector3 voxelMm(float x, float y, float z) {
    return Vector3(x * kSx, y * kSy, z * kSz);
}

TEST(ProximityField, NearestStructureAndTheGapFromTheBursSurface) {
    const ProximityField field = fixture();
    ASSERT_FALSE(field.empty());
    struct Case {
        Vector3 mm;
        float radius;
        int label;
        float centre, surface;
        ProximityBand band;
    };
    const Case cases[] = {
        {voxelMm(8, 5, 5), 0.2f, 4, 0.6f, 0.4f, ProximityBand::Danger},
        {voxelMm(12, 5, 8), 0.0f, 5, std::hypot(0.6f, 0.3f), std::hypot(0.6f, 0.3f), ProximityBand::Danger},
        {voxelMm(7.5f, 5, 5), 0.0f, 4, 0.5f, 0.5f, ProximityBand::Danger},  // between voxel centres
        {voxelMm(5, 5, 5), 0.5f, 4, 0.0f, 0.0f, ProximityBand::Danger},     // never below 0
        {voxelMm(5, 5, 0), 0.0f, 4, 0.5f, 0.5f, ProximityBand::Danger},
        {voxelMm(5, 0, 5), 0.0f, 4, 1.0f, 1.0f, ProximityBand::Near},
        {voxelMm(0, 0, 0), 0.2f, 4, std::sqrt(1.0f + 1.0f + 0.25f), std::sqrt(2.25f) - 0.2f,
         ProximityBand::Near},
        // outside the volume: the way to its border is added
        {voxelMm(5, 5, 5) + Vector3(0, 0, -3.0f), 0.0f, 4, 3.0f, 3.0f, ProximityBand::Safe},
    };
    for (const Case& c : cases) {
        const assessment::ProximityReading r = field.atMm(c.mm, c.radius);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.label, c.label) << c.mm.x() << " " << c.mm.y() << " " << c.mm.z();
        EXPECT_NEAR(r.centreMm, c.centre, 0.011f) << c.mm.x() << " " << c.mm.z();
        EXPECT_NEAR(r.surfaceMm, c.surface, 0.011f) << c.mm.x() << " " << c.mm.z();
        EXPECT_EQ(r.band, c.band) << c.mm.x();
    }
    EXPECT_EQ(field.atMm(voxelMm(8, 5, 5), 0.0f).name, "facial nerve");
    EXPECT_EQ(field.atMm(voxelMm(19, 5, 5), 0.0f).name, "sigmoid sinus");
    EXPECT_FALSE(field.atMm(Vector3(NAN, 0, 0), 0.0f).valid);
    // the simulation's volume frame: voxel i sits at i / n, the bur's radius in the same unit
    const assessment::ProximityReading q =
        field.atVolumeFrame(Vector3(8.0f / kNx, 5.0f / kNy, 5.0f / kNz), 0.2f / (kNx * kSx));
    EXPECT_EQ(q.label, 4);
    EXPECT_NEAR(q.surfaceMm, 0.4f, 0.011f);
}

TEST(ProximityField, NoCriticalStructureGivesNoReading) {
    std::vector<int> labels(kNx * kNy * kNz, 1);
    const ProximityField field = ProximityField::build(kNx, kNy, kNz, kSx, kSy, kSz, labels.data(), 1);
    EXPECT_FALSE(field.atMm(voxelMm(3, 3, 3), 0.0f).valid);
    EXPECT_FALSE(ProximityField().atMm(voxelMm(3, 3, 3), 0.0f).valid);
    EXPECT_TRUE(ProximityField::build(0, 1, 1, kSx, kSy, kSz, labels.data(), 1).empty());
}

TEST(ProximityBands, GreenAmberRed) {
    struct Case {
        float mm;
        ProximityBand band;
    };
    for (const Case& c : {Case{5.0f, ProximityBand::Safe}, Case{2.01f, ProximityBand::Safe},
                          Case{2.0f, ProximityBand::Near}, Case{1.0f, ProximityBand::Near},
                          Case{0.99f, ProximityBand::Danger}, Case{0.0f, ProximityBand::Danger}})
        EXPECT_EQ(assessment::bandOf(c.mm), c.band) << c.mm;
    const auto green = proximityColour(0), amber = proximityColour(1), red = proximityColour(2);
    EXPECT_GT(green[1], green[0]);
    EXPECT_GT(amber[0], amber[2]);
    EXPECT_GT(amber[1], red[1]);
    EXPECT_GT(red[0], red[1]);
}

TEST(ProximityReadout, TextAndABoxThatStaysInTheView) {
    EXPECT_EQ(proximityText({true, "facial nerve", 1.44f, 1}), "Facial nerve 1.4 mm");
    EXPECT_EQ(proximityText({true, "dura", -0.3f, 2}), "Dura 0.0 mm");
    struct Case {
        BoxSpan box;
        float content, viewWidth;
        float left, right;
    };
    const Case cases[] = {
        {{24, 84}, 0, 100, 24, 84},  // short text: the box as it was
        {{24, 84}, 70, 100, 9, 99},  // wider for its text, shifted left to stay in the view
        {{24, 84}, 90, 100, 1, 99},  // as wide as the view allows
        {{24, 84}, 0, 70, 9, 69},    // a narrow view
        {{-5, 20}, 0, 100, 1, 26},   // off the left edge
    };
    for (const Case& c : cases) {
        const BoxSpan s = fitSpan(c.box, c.content, 10.0f, c.viewWidth, 1.0f);
        EXPECT_FLOAT_EQ(s.left, c.left) << c.content << " " << c.viewWidth;
        EXPECT_FLOAT_EQ(s.right, c.right) << c.content << " " << c.viewWidth;
    }
}

TEST(MessageLayout, LargeFontThenSmallThenTwoLines) {
    // a stand-in for the bitmap fonts: one unit a character in the large font, 0.7 in the small one
    auto widthOf = [](bool small, const std::string& t) {
        std::size_t longest = 0, line = 0;
        for (const char c : t) line = c == '\n' ? (longest = std::max(longest, line), 0) : line + 1;
        return (small ? 0.7f : 1.0f) * static_cast<float>(std::max(longest, line));
    };
    const std::string text(40, 'x');
    MessageLayout m = layoutMessage(text, 100.0f, widthOf);
    EXPECT_FALSE(m.smallFont);
    EXPECT_FLOAT_EQ(m.padding, 10.0f);
    EXPECT_EQ(m.text, text);
    m = layoutMessage(text, 50.0f, widthOf);  // 40 + 20 + 2 > 50: small font, 28 wide, padding 10
    EXPECT_TRUE(m.smallFont);
    EXPECT_FLOAT_EQ(m.textWidth, 28.0f);
    EXPECT_FLOAT_EQ(m.padding, 10.0f);
    m = layoutMessage(text, 34.0f, widthOf);  // the small font fits with a smaller padding
    EXPECT_TRUE(m.smallFont);
    EXPECT_FLOAT_EQ(m.padding, 2.0f);
    m = layoutMessage("Warning: close to the sigmoid sinus", 20.0f, widthOf);
    EXPECT_EQ(m.text, "Warning: close to\nthe sigmoid sinus");
    EXPECT_LE(m.textWidth + 2.0f * m.padding + 2.0f, 20.0f);
}

}  // namespace
}  // namespace tsr
