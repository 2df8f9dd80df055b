#pragma once
// In-memory settings, timer, session and volume for the drilling tests.
#include "drilling/SurgerySession.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <memory>

namespace tsr::test {

// Its own settings, frame timer and surgery session, installed as the process-wide ones.
class DrillingSetup {
public:
    void install() {
        settings = std::make_unique<ParameterSettings>("unused_settings.xml");
        settings->warning_level = 65;
        settings->seg_drum_value = 1.0f;
        settings->seg_mallues_value = 1.0f;
        settings->seg_incus_value = 1.0f;
        settings->seg_pls_value = 1.0f;
        settings->use_gold_drill = true;
        settings->gold_drill_strength = 1.0;
        settings->diamond_drill_strength = 1.0;
        settings->gauss_weight_gold = 0.33;
        settings->gauss_weight_diamond = 0.33;
        settings->speed_reduction_factor = 0.5f;
        settings->drill_size = 0.06f;
        settings->drill_initial_position = Vector3(0.35f, -1.5f, 1.0f);
        settings->burIndex = 0;
        ParameterSettings::setInstanceForTesting(settings.get());
        FrameTimer::setInstanceForTesting(&timer);
        setStep(0.1);
        SurgerySession::setInstanceForTesting(&session);
    }

    void uninstall() {
        SurgerySession::setInstanceForTesting(nullptr);
        FrameTimer::setInstanceForTesting(nullptr);
        ParameterSettings::setInstanceForTesting(nullptr);
    }

    void setStep(double dt) { timer.dt = dt; }

    // A dim^3 volume of the given label and density with a small undo ring.
    static std::unique_ptr<VolumeData> makeVolume(int dimX, int dimY, int dimZ, int label, float density,
                                                  int undoCapacity = 1 << 16) {
        auto volume = std::make_unique<VolumeData>(undoCapacity);
        EXPECT_TRUE(volume->allocate(dimX, dimY, dimZ).ok());
        for (int z = 0; z < dimZ; ++z)
            for (int y = 0; y < dimY; ++y)
                for (int x = 0; x < dimX; ++x) {
                    volume->setLabelAt(x, y, z, label);
                    volume->setDensityAt(x, y, z, density);
                }
        return volume;
    }

    // Volume-frame point at the centre of voxel (x, y, z), so that trunc(dim * p) is that voxel.
    static Vector3 voxelPoint(const VolumeData& v, float x, float y, float z) {
        return {(x + 0.5f) / static_cast<float>(v.dimX()), (y + 0.5f) / static_cast<float>(v.dimY()),
                (z + 0.5f) / static_cast<float>(v.dimZ())};
    }

    std::unique_ptr<ParameterSettings> settings;
    FrameTimer timer;
    SurgerySession session;
};

// Fixture of the unit tests: the setup above around every test.
class DrillingEnvironment : public ::testing::Test, public DrillingSetup {
protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }
};

}  // namespace tsr::test
