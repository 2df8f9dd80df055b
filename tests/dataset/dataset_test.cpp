// The generated data set: every file loads with the project's readers, the anatomy is complete and
// sound, and two runs give the same bytes.
#include "loaders/AseScene.h"
#include "loaders/ObjReader.h"
#include "loaders/dds/DdsTexture.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeFile.h"

#include "Measure.h"

#include <IL/il.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <squish.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The path comes from the build as a string macro. The commands put it in quotes so that a path
// with spaces stays one word for the shell.
const std::string kExe = TSR_DATASET_EXE;

// Returns the raw status of std::system, not the exit code, so callers compare it with 0 only. The
// arguments go through the shell as they are: the caller quotes its paths.
int run(const std::string& args) {
    std::string cmd = "\"" + kExe + "\" " + args + " > /dev/null 2>&1";
    return std::system(cmd.c_str());
}

// The process id keeps test programs that run at the same time apart. Leftovers are removed and
// the directory is not created, so whatever exists there later was written by the generator.
std::string tempDir(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("tsr_dataset_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    return p.string();
}

// A file that cannot be opened gives an empty vector, not an error, so check that a file exists or
// loads before comparing it with another.
std::vector<char> bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// The label volume with its geometry in millimetres.
struct Labels {
    int nx = 0, ny = 0, nz = 0;
    double hx = 0, hy = 0, hz = 0;
    std::vector<uint8_t> v;
    uint8_t at(int x, int y, int z) const {
        // Outside the volume reads as label 0, empty, so callers may step over the edge without a
        // check of their own.
        if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) return 0;
        return v[static_cast<size_t>(x) + static_cast<size_t>(nx) * (y + static_cast<size_t>(ny) * z)];
    }
    // Finds the voxel that holds a point by cutting off the fraction: x = 10.5 mm at 0.2 mm per
    // voxel is 52.5, so voxel 52.
    uint8_t atMm(double x, double y, double z) const {
        return at(static_cast<int>(x / hx), static_cast<int>(y / hy), static_cast<int>(z / hz));
    }
};

/// Generated once at full size for the whole test program.
class FullDataSet : public ::testing::Test {
protected:
    // gtest calls this once before the first test of the fixture. The directory and the labels are
    // static, so the tests share them and should leave both as they found them.
    static void SetUpTestSuite() {
        dir = tempDir("full");
        ASSERT_EQ(run("\"" + dir + "\""), 0);
        tsr::VolumeFileData d;
        auto r = tsr::readVolumeFile(dir + "/Data/test_info.vdf", d, tsr::HeaderCheck::Dimensions);
        ASSERT_TRUE(r.ok()) << r.message;
        labels.nx = d.header.dimX;
        labels.ny = d.header.dimY;
        labels.nz = d.header.dimZ;
        // The volume is 51.2 mm long on every axis. With 256 x 256 x 512 voxels that makes 0.2 mm
        // in x and y but 0.1 mm in z, so distances must be scaled per axis.
        labels.hx = 51.2 / labels.nx;
        labels.hy = 51.2 / labels.ny;
        labels.hz = 51.2 / labels.nz;
        // Copied out because d lasts only until the end of this function.
        labels.v.assign(d.payload.get(), d.payload.get() + d.payloadSize);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static std::string data(const std::string& name) { return dir + "/Data/" + name; }

    static inline std::string dir;
    static inline Labels labels;
};

// The size is asserted first because later steps, here and in other tests, index with a fixed 256.
TEST_F(FullDataSet, VolumesShareTheirSizeAndTheBorderIsEmpty) {
    ASSERT_EQ(labels.nx, 256);
    ASSERT_EQ(labels.ny, 256);
    ASSERT_EQ(labels.nz, 512);
    for (const char* name : {"voxel_data.vdf", "bone_flip.vdf", "test.vdf"}) {
        tsr::VolumeFileData d;
        auto r = tsr::readVolumeFile(data(name), d, tsr::HeaderCheck::Dimensions);
        ASSERT_TRUE(r.ok()) << name << ": " << r.message;
        EXPECT_EQ(d.header.dimX, 256);
        EXPECT_EQ(d.header.dimY, 256);
        EXPECT_EQ(d.header.dimZ, 512);
        EXPECT_EQ(d.header.bytesPerVoxel, 1);
    }
    // The two density files must be equal byte for byte, so the checks on voxel_data.vdf below
    // hold for bone_flip.vdf as well.
    EXPECT_EQ(bytes(data("voxel_data.vdf")), bytes(data("bone_flip.vdf")));
    tsr::VolumeFileData density;
    ASSERT_TRUE(tsr::readVolumeFile(data("voxel_data.vdf"), density, tsr::HeaderCheck::Dimensions).ok());
    // Bad voxels are counted and reported once; an expectation per voxel could print millions of
    // failures.
    size_t bad = 0;
    for (int z = 0; z < labels.nz; ++z)
        for (int y = 0; y < labels.ny; ++y)
            for (int x = 0; x < labels.nx; ++x) {
                // Four voxels on each side, which is 0.8 mm in x and y and 0.4 mm in z.
                bool border =
                    x < 4 || y < 4 || z < 4 || x >= labels.nx - 4 || y >= labels.ny - 4 || z >= labels.nz - 4;
                size_t i = static_cast<size_t>(x) + 256u * (y + 256u * static_cast<size_t>(z));
                if (border && (labels.v[i] != 0 || density.payload[i] != 0)) ++bad;
            }
    EXPECT_EQ(bad, 0u);
}

TEST_F(FullDataSet, EmptyVoxelsHoldNoDensity) {
    // the drill removes only bone, and a hidden segment offers no resistance: density left in an empty
    // voxel (an antialiased edge labelled empty) could neither be drilled away nor hidden
    tsr::VolumeFileData d;
    ASSERT_TRUE(tsr::readVolumeFile(data("voxel_data.vdf"), d, tsr::HeaderCheck::Dimensions).ok());
    size_t stray = 0;
    for (size_t i = 0; i < labels.v.size(); ++i)
        if (labels.v[i] == 0 && d.payload[i] >= 26) ++stray;  // below 0.1 nothing shows or resists
    EXPECT_EQ(stray, 0u);
}

TEST_F(FullDataSet, EverySegmentIsPresentInPlausibleAmounts) {
    // One counter for every value a byte can hold, so an unexpected label cannot index past the
    // end.
    std::array<size_t, 256> count{};
    for (uint8_t l : labels.v) ++count[l];
    // At full size a voxel is 0.2 x 0.2 x 0.1 = 0.004 mm^3, so the lower bound of 0.5 mm^3 for
    // label 6 stands for 125 voxels.
    const double voxelMm3 = labels.hx * labels.hy * labels.hz;
    // expected volume ranges in mm^3
    const std::map<int, std::pair<double, double>> range = {
        {1, {15000, 60000}}, {2, {400, 6000}}, {3, {8, 80}},        {4, {40, 400}},   {5, {800, 5000}},
        {6, {0.5, 20}},      {7, {8, 80}},     {8, {8, 80}},        {9, {150, 1500}}, {10, {80, 1000}},
        {11, {20, 400}},     {12, {20, 400}},  {13, {5000, 60000}}, {14, {40, 400}},  {15, {5, 60}}};
    for (const auto& [id, r] : range) {
        double mm3 = count[id] * voxelMm3;
        EXPECT_GE(mm3, r.first) << "label " << id;
        EXPECT_LE(mm3, r.second) << "label " << id;
    }
    // Labels 1 to 15 are the whole set. Label 0, empty, has no range of its own.
    for (int id = 16; id < 256; ++id) EXPECT_EQ(count[id], 0u) << "label " << id;
}

/// Number of 26-connected components of one label.
int components(const Labels& L, uint8_t label) {
    // Scans the volume and flood-fills from each voxel of the label that no earlier fill has
    // reached. The number of fills started is the result, and 0 if the label does not occur.
    std::vector<uint8_t> seen(L.v.size(), 0);
    int n = 0;
    for (size_t start = 0; start < L.v.size(); ++start) {
        if (L.v[start] != label || seen[start]) continue;
        ++n;
        std::queue<size_t> q;
        q.push(start);
        seen[start] = 1;
        while (!q.empty()) {
            size_t i = q.front();
            q.pop();
            // Undoes the x-fastest index, since neighbours have to be found by coordinates.
            int x = static_cast<int>(i % L.nx), y = static_cast<int>((i / L.nx) % L.ny),
                z = static_cast<int>(i / (static_cast<size_t>(L.nx) * L.ny));
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int X = x + dx, Y = y + dy, Z = z + dz;
                        // Without this test a neighbour past the end of a row would wrap into the
                        // next one: in a row of 256, x = 256 has the same index as x = 0 one row
                        // further.
                        if (X < 0 || Y < 0 || Z < 0 || X >= L.nx || Y >= L.ny || Z >= L.nz) continue;
                        size_t j = static_cast<size_t>(X) +
                                   static_cast<size_t>(L.nx) * (Y + static_cast<size_t>(L.ny) * Z);
                        if (L.v[j] == label && !seen[j]) {
                            // Marked when queued, not when taken out, so a voxel reached from
                            // several neighbours enters the queue only once. The zero offset in
                            // the loops is harmless for the same reason: the voxel itself is
                            // already marked.
                            seen[j] = 1;
                            q.push(j);
                        }
                    }
        }
    }
    return n;
}

TEST_F(FullDataSet, DepthsSealsCellTractsAndBoneAreWhereASurgeonExpects) {
    // each figure is measured on the label volume read back from the file: the depths along the
    // mastoidectomy from the cortex, the drum sealing the middle ear (no path through empty voxels from
    // the canal to the tympanic cavity), the air cells reached from the antrum, no loose bone over 1 mm3
    tsr::dataset::LabelView view{labels.nx, labels.ny, labels.nz,       labels.hx,
                                 labels.hy, labels.hz, labels.v.data(), nullptr};
    const auto figures = tsr::dataset::measureAnatomy(view);
    std::set<std::string> seen;
    for (const auto& f : figures) {
        seen.insert(f.key);
        // Writes the measured value into the test report even when it is in range, so drift
        // towards a limit can be seen before the test fails.
        RecordProperty(f.key, std::to_string(f.value));
        EXPECT_TRUE(f.inRange()) << f.key << " (" << f.what << ") = " << f.value << ", expected " << f.lo
                                 << " .. " << f.hi << " at (" << f.where.x << ", " << f.where.y << ", "
                                 << f.where.z << ")";
    }
    // The loop above checks only the figures that were returned. A measurement that found nothing
    // to report would otherwise pass unnoticed.
    for (const char* key : {"canal", "antrum", "first_cell", "lscc_antrum", "second_genu", "mastoid_facial",
                            "umbo_promontory", "sinus_plate", "sinus_canal", "cells_reached", "cell_systems",
                            "drum_seal", "sinus_brain", "loose_bone"})
        EXPECT_TRUE(seen.count(key)) << key << " was not measured";
}

// Feeds measureAnatomy a volume with a known answer, to show that the loose bone figure can fail
// at all.
TEST(DataSetMeasures, ALooseBlockOfBoneIsFound) {
    // a block of bone with a 3 x 3 x 3 mm cube cut free inside it by a shell of air
    const int n = 40;
    std::vector<uint8_t> v(static_cast<size_t>(n) * n * n, 1);
    auto at = [&](int x, int y, int z) -> uint8_t& { return v[x + n * (y + static_cast<size_t>(n) * z)]; };
    // Only the faces of the 5 x 5 x 5 block from 4 to 8 become air. The voxels 5 to 7 on each axis
    // stay bone, 27 of them, and touch the bone outside nowhere, not even across a corner.
    for (int z = 4; z < 9; ++z)
        for (int y = 4; y < 9; ++y)
            for (int x = 4; x < 9; ++x)
                if (x == 4 || y == 4 || z == 4 || x == 8 || y == 8 || z == 8) at(x, y, z) = 0;
    // With a spacing of 1 mm a voxel count is also a volume in mm^3, hence the 27.0 below.
    tsr::dataset::LabelView view{n, n, n, 1.0, 1.0, 1.0, v.data(), nullptr};
    bool found = false;
    for (const auto& f : tsr::dataset::measureAnatomy(view))
        if (f.key == "loose_bone") {
            found = true;
            EXPECT_DOUBLE_EQ(f.value, 27.0);
            EXPECT_FALSE(f.inRange());
        }
    // Needed because the expectations in the loop run only if the figure is present.
    EXPECT_TRUE(found);
}

// A gap in one of these structures would give 2 or more, and a missing structure 0; both fail.
TEST_F(FullDataSet, NerveSinusAndInnerEarAreEachOnePiece) {
    EXPECT_EQ(components(labels, 4), 1);
    EXPECT_EQ(components(labels, 5), 1);
    EXPECT_EQ(components(labels, 14), 1);
}

/// Smallest centre distance (mm) from a voxel of label a to a voxel of label b, searched up to `limit`.
double nearest(const Labels& L, uint8_t a, uint8_t b, double limit,
               const std::function<bool(double, double, double)>& skip = {}) {
    // Collects the voxels of b and sorts them into coarse buckets, then compares each voxel of a
    // with the b voxels in the 27 buckets around it. Testing every pair directly would take far
    // too long at 33 million voxels.
    std::vector<std::array<int, 3>> bs;
    for (int z = 0; z < L.nz; ++z)
        for (int y = 0; y < L.ny; ++y)
            for (int x = 0; x < L.nx; ++x)
                if (L.at(x, y, z) == b) bs.push_back({x, y, z});
    // A bucket is 8 x 8 x 16 voxels, 1.6 mm on every axis at full size; z gets twice the count
    // because its voxels are half as long. Neighbouring buckets are sure to hold every b voxel
    // within 1.6 mm, so the result is exact only below that. Thresholds tested against it must
    // stay under 1.6 mm.
    const int cell = 8;
    std::map<std::array<int, 3>, std::vector<int>> grid;
    for (size_t i = 0; i < bs.size(); ++i)
        grid[{bs[i][0] / cell, bs[i][1] / cell, bs[i][2] / (2 * cell)}].push_back(static_cast<int>(i));
    // If no closer pair turns up, also when one of the labels is absent, the result is the limit
    // itself. Callers therefore pass a limit above their threshold.
    double best = limit;
    for (int z = 0; z < L.nz; ++z)
        for (int y = 0; y < L.ny; ++y)
            for (int x = 0; x < L.nx; ++x) {
                if (L.at(x, y, z) != a) continue;
                // The filter sees only the position of the a voxel, in mm. Voxels of b are never
                // skipped.
                if (skip && skip(x * L.hx, y * L.hy, z * L.hz)) continue;
                for (int gz = -1; gz <= 1; ++gz)
                    for (int gy = -1; gy <= 1; ++gy)
                        for (int gx = -1; gx <= 1; ++gx) {
                            // Bucket numbers of -1 or past the far side need no check: they are
                            // not in the map.
                            auto it = grid.find({x / cell + gx, y / cell + gy, z / (2 * cell) + gz});
                            if (it == grid.end()) continue;
                            for (int k : it->second) {
                                double dx = (bs[k][0] - x) * L.hx, dy = (bs[k][1] - y) * L.hy,
                                       dz = (bs[k][2] - z) * L.hz;
                                best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
                            }
                        }
            }
    return best;
}

TEST_F(FullDataSet, CriticalStructuresKeepABonePlateBetweenThem) {
    // centre distance above 0.7 mm leaves at least 0.5 mm of bone between the surfaces
    struct Pair {
        uint8_t a, b;
        const char* what;
    };
    // The labels as used here: 2 dura, 4 facial nerve, 5 sinus, 9 carotid, 11 tuba, 14 inner ear.
    const Pair pairs[] = {{4, 14, "facial nerve / inner ear"}, {4, 5, "facial nerve / sinus"},
                          {9, 14, "carotid / cochlea"},        {5, 14, "sinus / inner ear"},
                          {2, 14, "dura / inner ear"},         {9, 11, "carotid / tuba"}};
    for (const Pair& p : pairs) EXPECT_GE(nearest(labels, p.a, p.b, 3.0), 0.7) << p.what;
    // the inner ear meets air only at the oval and round windows
    auto nearWindow = [](double x, double y, double z) {
        // Two spheres in mm, of radius 2.5 and 2.0, one for each window. Inner ear voxels inside
        // them are left out of the search for air.
        return std::hypot(x - 29.1, y - 27.1, z - 18.2) < 2.5 ||
               std::hypot(x - 29.5, y - 24.1, z - 16.7) < 2.0;
    };
    EXPECT_GE(nearest(labels, 14, 0, 2.0, nearWindow), 0.7) << "inner ear / air";
    // the nerve and the sinus stay in bone up to where they leave the skull base or the volume
    auto chordaInTympanum = [](double x, double y, double z) {
        // A box in mm inside which voxels of the nerve label may touch air.
        return x > 26 && x < 38 && y > 24 && y < 32 && z > 22 && z < 29;
    };
    // Voxels that share a face are 0.1 or 0.2 mm apart and diagonal ones within a layer 0.28 mm,
    // so a bound of 0.3 fails on such direct contact with air.
    EXPECT_GE(nearest(labels, 4, 0, 2.0,
                      [&](double x, double y, double z) {
                          return z < 3.0 || y < 11.0 || chordaInTympanum(x, y, z);
                      }),
              0.3)
        << "facial nerve / air";
    // The same bound for the sinus, leaving out the parts near the low x, y and z sides where it
    // runs out of the volume.
    EXPECT_GE(nearest(labels, 5, 0, 2.0,
                      [](double x, double y, double z) { return x < 4.5 || y < 8.0 || z < 2.0; }),
              0.3)
        << "sinus / air";
}

TEST_F(FullDataSet, TheCanalIsOpenFromTheSurfaceToTheDrum) {
    // along the canal axis from outside the skull inwards: only air, then the drum
    const double pts[][3] = {
        {31, 28.2, 49}, {31.3, 28.9, 41}, {31.8, 27.6, 34}, {32, 26.2, 28.5}, {32, 25.8, 23}};
    uint8_t first = 0;
    // Five points make four segments. Both loops stop at the first voxel that is not empty, so
    // first keeps the label met there, or 0 if the whole path is air.
    for (int s = 0; s + 1 < 5 && first == 0; ++s)
        for (int i = 0; i < 200 && first == 0; ++i) {
            // The longest segment is about 8 mm, so a step is at most about 0.04 mm, less than the
            // shortest voxel side of 0.1 mm, and no layer is jumped over. t stops short of 1
            // because the next segment starts at that point.
            double t = i / 200.0;
            double p[3];
            for (int k = 0; k < 3; ++k) p[k] = pts[s][k] + (pts[s + 1][k] - pts[s][k]) * t;
            first = labels.atMm(p[0], p[1], p[2]);
        }
    EXPECT_EQ(first, 3) << "first tissue met in the canal";
}

TEST_F(FullDataSet, FarFromCriticalStructuresTheDistanceVolumeIsZero) {
    tsr::VolumeFileData d;
    ASSERT_TRUE(tsr::readVolumeFile(data("test.vdf"), d, tsr::HeaderCheck::Dimensions).ok());
    size_t touching = 0, bad = 0;
    for (size_t i = 0; i < labels.v.size(); ++i) {
        // Labels above 1 are everything except empty and plain bone. The volume stores its values
        // as bytes, so the 1 in the message below is 255 here.
        if (labels.v[i] > 1 && d.payload[i] != 255) ++bad;
        if (d.payload[i] == 255) ++touching;
    }
    EXPECT_EQ(bad, 0u) << "critical voxels must read 1";
    // the lateral cortex over the mastoid is more than 5 mm from anything critical
    size_t far = static_cast<size_t>(18 / labels.hx) +
                 256u * (static_cast<size_t>(20 / labels.hy) + 256u * static_cast<size_t>(42 / labels.hz));
    // Confirms that the sampled point is bone, so that the zero below is not merely read from
    // empty space.
    EXPECT_EQ(labels.v[far], 1);
    EXPECT_EQ(d.payload[far], 0);
}

TEST_F(FullDataSet, ColourVolumeIsADxt5VolumeOfTheLabelSize) {
    tsr::DdsTexture dds;
    const tsr::LoadResult read = dds.loadCompressedVolume(data("CV.dat"));
    ASSERT_TRUE(read) << read.message;
    EXPECT_EQ(dds.format(), tsr::dds_format::CompressedRgbaDxt5);
    EXPECT_EQ(dds.width(), 256);
    EXPECT_EQ(dds.height(), 256);
    EXPECT_EQ(dds.depth(), 512);
    // DXT5 packs 4 x 4 texels into 16 bytes, one byte per texel, so the size in bytes equals the
    // number of voxels.
    EXPECT_EQ(dds.size(), 256u * 256u * 512u);
    // after the reader's flip, texel (x, y) of layer z shows voxel (x, y, z): blue in the sinus, ivory in
    // bone
    auto texel = [&](double xmm, double ymm, double zmm) {
        int x = static_cast<int>(xmm / labels.hx), y = static_cast<int>(ymm / labels.hy),
            z = static_cast<int>(zmm / labels.hz);
        // A layer has 256 / 4 = 64 blocks per row. Voxel (52, 147) lies in block column 13 and row
        // 36, which is block 2317 at byte 37072.
        const uint8_t* block = dds.layer(z) + 16 * ((y / 4) * 64 + x / 4);
        uint8_t rgba[64];
        squish::Decompress(rgba, block, squish::kDxt5);
        // Picks the texel inside the 4 x 4 block, four bytes each: voxel (52, 147) has x % 4 = 0
        // and y % 4 = 3, so it starts at byte 48.
        const uint8_t* t = rgba + 4 * ((y % 4) * 4 + x % 4);
        return std::array<int, 4>{t[0], t[1], t[2], t[3]};
    };
    // The label is asserted first, so a failing colour check points to the colours and not to
    // anatomy that has moved.
    ASSERT_EQ(labels.atMm(10.5, 29.5, 29.3), 5);
    auto sinus = texel(10.5, 29.5, 29.3);
    // Block compression loses detail, so the colours are compared by clear margins and not by
    // exact values.
    EXPECT_GT(sinus[2], sinus[0] + 40);
    ASSERT_EQ(labels.atMm(18, 20, 42.0), 1);
    auto bone = texel(18, 20, 42.0);
    EXPECT_GT(bone[0], 200);
    EXPECT_GT(bone[0], bone[2]);
    EXPECT_EQ(bone[3], 255);
}

TEST_F(FullDataSet, DrillMeshesParseWithNormalsAndTheirSizes) {
    struct File {
        const char* name;
        size_t objects;
        size_t minVertices;
    };
    // Name, number of objects in the scene, and least number of vertices in the first object.
    for (const File& f : {File{"drilling_headII_highres.ASE", 2, 600}, File{"Bor_07.ASE", 1, 600},
                          File{"drilling_handle_2.ASE", 1, 100}}) {
        tsr::AseScene scene;
        const tsr::LoadResult read = scene.load(data(std::string("PolygonData/") + f.name));
        ASSERT_TRUE(read) << f.name << ": " << read.message;
        // Must hold before object 0, and further down object 1, is extracted.
        ASSERT_EQ(scene.geom_objects.size(), f.objects) << f.name;
        auto mesh = scene.extractMesh(0);
        ASSERT_TRUE(mesh);
        EXPECT_GE(mesh->vertices.size(), f.minVertices) << f.name;
        EXPECT_TRUE(mesh->hasCornerNormals()) << f.name;
    }
    // bur 0 (drill_size 0.06, drawn at 0.95 x size) is 1 mm across in the 51.2 mm volume
    tsr::AseScene head;
    ASSERT_TRUE(head.load(data("PolygonData/drilling_headII_highres.ASE")));
    auto outer = head.extractMesh(0), inner = head.extractMesh(1);
    // The radius is the largest distance of a vertex from the mesh origin, so the bur must be
    // modelled around that origin.
    double r = 0;
    for (const auto& v : outer->vertices)
        r = std::max(r, static_cast<double>(std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z())));
    // The factors multiply to about 5.84, so a diameter of 1 mm needs a mesh radius of about
    // 0.171. Changing the mesh size or the drawing scale alone breaks this.
    EXPECT_NEAR(2 * 0.95 * 0.06 * r * 51.2, 1.0, 0.02);
    EXPECT_LT(inner->bounds[6], outer->bounds[6]);
    // the handle leaves the head along the axis that the quarter turn about x brings towards the viewer
    // (+y stored), then bends off the line of sight like a contra-angle hand piece
    tsr::AseScene handle;
    ASSERT_TRUE(handle.load(data("PolygonData/drilling_handle_2.ASE")));
    auto h = handle.extractMesh(0);
    // maxY starts far below any vertex because y may be negative. The other two collect absolute
    // values and can start at 0.
    float maxY = -1e9f, maxXZ = 0, neckXZ = 0;
    for (const auto& v : h->vertices) {
        maxY = std::max(maxY, v.y());
        const float off = std::max(std::fabs(v.x()), std::fabs(v.z()));
        maxXZ = std::max(maxXZ, off);
        // The neck is the part below y = 0.05. It must stay within 0.02 of the y axis, while the
        // whole handle must reach more than 0.2 away from it; together the two limits require the
        // bend.
        if (v.y() < 0.05f) neckXZ = std::max(neckXZ, off);
    }
    EXPECT_GT(maxY, 0.6f);
    EXPECT_LT(neckXZ, 0.02f);
    EXPECT_GT(maxXZ, 0.2f);
    EXPECT_LT(maxXZ, 0.8f);
}

TEST_F(FullDataSet, EarAndDrapeParseWithTangentsAndLineUpWithTheCanal) {
    tsr::ParameterSettings settings;
    std::string error;
    // Read from the generated settings because the position of the ear depends on mesh_center and
    // mesh_scale as well as on the mesh.
    ASSERT_TRUE(settings.readFrom(dir + "/Settings/default_settings.xml", &error)) << error;
    for (const char* name : {"Ear_From_ZBrush_jvq.OBJ", "cloth_1_apr.obj"}) {
        tsr::ObjReader reader;
        std::unique_ptr<tsr::ObjMesh> mesh;
        const tsr::LoadResult read = reader.read_obj_file(data(name), mesh);
        ASSERT_TRUE(read && mesh) << name << ": " << read.message;
        EXPECT_GT(mesh->number_of_faces, 1000) << name;
        EXPECT_EQ(mesh->number_of_tex_coords, mesh->number_of_verts) << name;
        EXPECT_EQ(mesh->number_of_normals, mesh->number_of_verts) << name;
        EXPECT_EQ(mesh->number_of_tangents, mesh->number_of_tex_coords) << name;
        EXPECT_EQ(mesh->number_of_binormals, mesh->number_of_tex_coords) << name;
        // Each face takes nine entries in faces, and a negative one could not be used as an index.
        // ASSERT ends the test at the first, where EXPECT would report thousands.
        for (int i = 0; i < mesh->number_of_faces * 9; ++i) ASSERT_GE(mesh->faces[i], 0) << name;
    }
    tsr::ObjReader reader;
    std::unique_ptr<tsr::ObjMesh> ear;
    ASSERT_TRUE(reader.read_obj_file(data("Ear_From_ZBrush_jvq.OBJ"), ear));
    ASSERT_TRUE(ear);
    // mesh (mx, my, mz) lies at volume (mz, -mx, -my): the deepest point within 15 mm of the mesh origin
    size_t deepest = 0;
    // Starts above any real value so that the first vertex near the axis is taken.
    double depth = 1e9;
    for (size_t i = 0; i < ear->vertices.size() / 3; ++i) {
        const float* v = &ear->vertices[3 * i];
        // Volume z runs along -my, so the smallest -v[1] is the deepest vertex. The distance from
        // the mesh's y axis, taken from x and z, keeps vertices away from the canal out of the
        // search.
        if (std::hypot(v[0], v[2]) > 15 || -v[1] >= depth) continue;
        depth = -v[1];
        deepest = i;
    }
    const float* m = &ear->vertices[3 * deepest];
    // Centre and scale are fractions of the volume's side, so the result is multiplied by 51.2 to
    // get mm. Volume x comes from mesh z, and volume y from mesh x with its sign turned.
    double vx = (settings.mesh_center.x() + settings.mesh_scale * m[2]) * 51.2;
    double vy = (settings.mesh_center.y() - settings.mesh_scale * m[0]) * 51.2;
    // 31.0 and 28.2 are the x and y of the outermost point on the canal axis in
    // TheCanalIsOpenFromTheSurfaceToTheDrum. Moving the canal means changing both tests.
    EXPECT_NEAR(vx, 31.0, 1.5);
    EXPECT_NEAR(vy, 28.2, 1.5);
    EXPECT_EQ(labels.atMm(vx, vy, 42.0), 0) << "the canal lies under the mesh's canal";
}

TEST_F(FullDataSet, PicturesLoadWithDevil) {
    // DevIL has to be initialised before any other il call.
    ilInit();
    struct Pic {
        std::string path;
        int w, h;  // 0: any
    };
    std::vector<Pic> pics = {{data("Ear_Diffuse.jpg"), 0, 0},
                             {data("Ear_Normal.jpg"), 0, 0},
                             {data("Ear_Specular.jpg"), 0, 0},
                             {data("Cloth_Diffuse_Map.jpg"), 0, 0},
                             {data("Cloth_NormalObject_Map_Tiled_03.jpg"), 0, 0},
                             {data("Textures/warningback.png"), 0, 0},
                             {data("Textures/sphere.png"), 0, 0},
                             {data("Textures/button_gold_b.png"), 0, 0},
                             {data("Textures/button_blank_b.png"), 0, 0},
                             {data("Textures/button_diamond_b.png"), 0, 0},
                             {data("Textures/Press_space.png"), 0, 0},
                             {data("Textures/Press_crtl.png"), 0, 0},
                             {data("Textures/Press_up.png"), 0, 0},
                             {data("Textures/splashlogo_small mouse.png"), 0, 0},
                             {data("Textures/wm.png"), 0, 0},
                             {dir + "/bin/App_icon.png", 0, 0}};
    // The six cube map faces are the only pictures with a required size, 512 x 512.
    for (const char* f : {"posx", "negx", "posy", "negy", "posz", "negz"})
        pics.push_back({data(std::string("Textures/cubemap/") + f + ".jpg"), 512, 512});
    for (int i = 0; i < 8; ++i) pics.push_back({data("Textures/n" + std::to_string(i) + ".png"), 0, 0});
    for (const Pic& p : pics) {
        ILuint img = 0;
        ilGenImages(1, &img);
        // The calls that follow act on the bound image, so each picture gets its own and reads its
        // own size.
        ilBindImage(img);
        // EXPECT rather than ASSERT: after a failure the image is still deleted and the remaining
        // pictures are still tried.
        EXPECT_TRUE(ilLoadImage(p.path.c_str())) << p.path;
        int w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT);
        EXPECT_GT(w, 0) << p.path;
        if (p.w) {
            EXPECT_EQ(w, p.w) << p.path;
            EXPECT_EQ(h, p.h) << p.path;
        }
        ilDeleteImages(1, &img);
    }
}

TEST_F(FullDataSet, SoundsAreMono16BitAndTheLoopsJoinWithoutAClick) {
    for (const char* name : {"start_drill_sound.wav", "drill_sound.wav", "drill_contact_sound.wav"}) {
        SF_INFO info{};
        SNDFILE* f = sf_open(data(std::string("sounds/") + name).c_str(), SFM_READ, &info);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(info.samplerate, 44100) << name;
        EXPECT_EQ(info.channels, 1) << name;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
        // One channel was expected above, so the number of frames is also the number of samples.
        std::vector<short> s(static_cast<size_t>(info.frames));
        ASSERT_EQ(sf_read_short(f, s.data(), info.frames), info.frames);
        sf_close(f);
        // More than 4410 samples at 44100 per second, that is over a tenth of a second.
        ASSERT_GT(s.size(), 4410u) << name;
        // The start sound is not held to the loop check; only the other two must join end to
        // start.
        if (std::string(name) == "start_drill_sound.wav") continue;
        int maxStep = 0;
        // The largest step between neighbouring samples is the yardstick for the join. Shorts are
        // widened to int before the subtraction, so even 32767 - (-32768) = 65535 does not
        // overflow.
        for (size_t i = 1; i < s.size(); ++i) maxStep = std::max(maxStep, std::abs(s[i] - s[i - 1]));
        // the wrap from the last sample to the first is no larger than an ordinary step
        EXPECT_LE(std::abs(s.front() - s.back()), maxStep) << name;
    }
}

// Unlike the tests above, this one changes the shared directory: it saves altered settings and
// runs the generator there again at another scale. Tests that need the files as first generated
// belong before it.
TEST_F(FullDataSet, SettingsReadBackAndAreNeverOverwritten) {
    tsr::ParameterSettings s;
    std::string error;
    const std::string path = dir + "/Settings/default_settings.xml";
    ASSERT_TRUE(s.readFrom(path, &error)) << error;
    EXPECT_EQ(s.fbo_size, 512);
    EXPECT_EQ(s.warning_level, 60);
    EXPECT_FLOAT_EQ(s.seg_dura_value, 0.2f);
    EXPECT_FLOAT_EQ(s.seg_sinus_color.x(), 0.0f);
    EXPECT_FLOAT_EQ(s.seg_sinus_color.z(), 127 / 255.0f);
    EXPECT_FALSE(s.use_stereo);
    EXPECT_TRUE(s.use_background);
    EXPECT_LT(s.min_elevation_angle, s.max_elevation_angle);
    EXPECT_EQ(s.drill_intro_time, 500);
    EXPECT_EQ(s.sound_update_time, 20);
    // the program writes its changes back: a later run keeps them
    s.warning_level = 10;
    // 10 differs from the generated 60, so the last check can tell a kept file from one written
    // anew.
    ASSERT_TRUE(s.saveTo(path, &error)) << error;
    // The second run must succeed with the settings file already present, and not stop because of
    // it.
    ASSERT_EQ(run("--scale 8 \"" + dir + "\""), 0);
    tsr::ParameterSettings again;
    ASSERT_TRUE(again.readFrom(path, &error)) << error;
    EXPECT_EQ(again.warning_level, 10);
}

TEST(DataSetGenerator, TwoRunsWriteTheSameBytesAndTheVersionStamp) {
    const std::string a = tempDir("a"), b = tempDir("b");
    // One run uses three threads and the other a single one, so the bytes must not depend on how
    // the work is divided.
    ASSERT_EQ(run("--scale 4 --threads 3 \"" + a + "\""), 0);
    ASSERT_EQ(run("--scale 4 --threads 1 \"" + b + "\""), 0);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        if (!e.is_regular_file()) continue;
        fs::path rel = fs::relative(e.path(), a);
        // Checked before the comparison because bytes() returns nothing for a missing file, which
        // would equal an empty one.
        ASSERT_TRUE(fs::exists(fs::path(b) / rel)) << rel;
        EXPECT_EQ(bytes(e.path()), bytes(fs::path(b) / rel)) << rel;
        // No temporary file may be left behind under its .tmp name.
        EXPECT_NE(rel.extension(), ".tmp") << rel;
        ++files;
    }
    // Without a minimum the loop would also pass on a directory that is almost empty.
    EXPECT_GE(files, 45u);
    // the stamp holds exactly what --version prints
    std::string cmd = "\"" + kExe + "\" --version";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[256] = {};
    // Reads at most 255 bytes, so the version text must be shorter than that. n is kept because
    // the comparison covers exactly the bytes printed, a line end included.
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    auto stamp = bytes(fs::path(a) / "Data/generator_version.txt");
    EXPECT_EQ(std::string(stamp.begin(), stamp.end()), std::string(buf, n));
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST(DataSetGenerator, RejectsBadArguments) {
    // No directory at all, then an unknown option, then a directory that cannot be created because
    // /proc takes no new entries.
    EXPECT_NE(run(""), 0);
    EXPECT_NE(run("--bogus /tmp/x"), 0);
    EXPECT_NE(run("/proc/forbidden/run"), 0);
    // out-of-range or malformed counts print the usage and exit 2 before any work (no uncaught exception)
    const std::string dir = tempDir("badargs");
    // Counts out of range, negative, with trailing letters or too large for an int. After the bare
    // --threads comes the directory, which then stands where the number belongs.
    for (const char* options :
         {"--threads 100000", "--threads 0", "--threads -3", "--threads 4x", "--threads 99999999999",
          "--scale 3", "--scale 16", "--scale 0", "--threads"}) {
        // Joins the error stream to the output, so the usage text is caught on whichever stream it
        // is printed.
        const std::string cmd = "\"" + kExe + "\" " + options + " \"" + dir + "\" 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        std::string output;
        char buf[512];
        // Reads until the pipe ends before closing it, so the program is not cut off while still
        // writing.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
        const int status = pclose(p);
        // The exit code may be taken from the status only if the process ended normally, hence the
        // assertion first.
        ASSERT_TRUE(WIFEXITED(status)) << options;
        EXPECT_EQ(WEXITSTATUS(status), 2) << options;
        // rfind with position 0 can match only at the very start, so any text printed before the
        // usage fails the test.
        EXPECT_EQ(output.rfind("usage: tessaroc-dataset", 0), 0u) << options << ": " << output;
        // tempDir removed the directory without making a new one, so if it exists now the
        // generator began work before checking its arguments.
        EXPECT_FALSE(fs::exists(dir)) << options;
    }
}

}  // namespace
