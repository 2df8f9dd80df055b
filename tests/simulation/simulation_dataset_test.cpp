// The simulation on the generated data set: what a trainee gets at the defaults.
#include "settings/ParameterSettings.h"
#include "simulation/Simulation.h"
#include "simulation/SimulationFixtures.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr {
namespace {

// Drills the loaded data set for ten simulated seconds with one bur and checks how wide and deep
// the opening gets. SetUp loads the volume and the drill meshes and copies the start densities;
// the test then steps a Simulation that cuts that same volume, and measure compares the volume
// with the copy voxel by voxel. The copy has to be taken before the first step, and a failed load
// in SetUp keeps the test body from running.
class DataSetDrilling : public ::testing::Test {
protected:
    void SetUp() override {
        volume = std::make_unique<VolumeData>();
        ASSERT_TRUE(volume->loadVolumeInfo("../Data/test_info.vdf")) << "run in the run tree";
        ASSERT_TRUE(volume->loadBoneData("../Data/voxel_data.vdf"));
        drill = std::make_unique<DrillingTool>();
        ASSERT_TRUE(drill->loadMeshes());
        original.assign(volume->density(), volume->density() + volume->voxelCount());
    }

    // Removed voxels (below half their start density): their count and the saucer's size seen along
    // the view axis (width across it, depth along it), in mm.
    void measure(const Matrix4& viewInverse, int* removed, float* widthMm, float* depthMm) const {
        // Only differences between projections on these axes are used later, so the origin of the
        // coordinates drops out.
        const Vector3 axis = rotateVector(viewInverse, Vector3(0.0f, 0.0f, -1.0f));
        const Vector3 side = rotateVector(viewInverse, Vector3(1.0f, 0.0f, 0.0f));
        const Vector3 up = rotateVector(viewInverse, Vector3(0.0f, 1.0f, 0.0f));
        // Inverted bounds let the first removed voxel set both ends; with nothing removed they
        // stay inverted, hence the zero results in that case.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        *removed = 0;
        const int nx = volume->dimX(), ny = volume->dimY(), nz = volume->dimZ();
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::size_t i = volume->indexOf(x, y, z);
                    // A voxel that began at 0.8 counts once it is below 0.4; one that began at 0.2
                    // or less is ignored.
                    if (!(original[i] > 0.2f && volume->density()[i] < 0.5f * original[i])) continue;
                    ++*removed;
                    // Voxel centres are measured, so a single removed voxel has a width and depth
                    // of 0 mm.
                    const Vector3 p((x + 0.5f) / nx, (y + 0.5f) / ny, (z + 0.5f) / nz);
                    const float c[3] = {p.dot(side), p.dot(up), p.dot(axis)};
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], c[a]);
                        hi[a] = std::max(hi[a], c[a]);
                    }
                }
        *widthMm = *removed ? 51.2f * std::min(hi[0] - lo[0], hi[1] - lo[1]) : 0.0f;
        *depthMm = *removed ? 51.2f * (hi[2] - lo[2]) : 0.0f;
    }

    std::unique_ptr<VolumeData> volume;
    std::unique_ptr<DrillingTool> drill;
    std::vector<float> original;
};

TEST_F(DataSetDrilling, TheLargestCuttingBurOpensTheCortexAtTheDefaults) {
    ParameterSettings& settings = ParameterSettings::instance();
    settings.use_gold_drill = true;
    settings.selectBur(7);
    const Matrix4 view = test::startOfOperationView();
    StepInput in = test::drillingInput(view, true);
    // Taken after selectBur, so that the step input carries bur 7.
    in.settings = drillSettingsFrom(settings);

    Simulation sim(*drill, *volume);
    for (int i = 0; i < 10000; ++i) sim.step(in);
    int removed = 0;
    float width = 0.0f, depth = 0.0f;
    measure(view, &removed, &width, &depth);
    std::printf("10 s at bur 7: removed=%d width_mm=%.2f depth_mm=%.2f\n", removed, width, depth);
    EXPECT_GE(width, 4.0f);
    EXPECT_GE(depth, 1.5f);
}

}  // namespace
}  // namespace tsr
