// The simulation core on small synthetic volumes: the bur stays on the surface, cuts where it points,
// keeps its rate whatever the frame rate, and undo gives back whole steps.
#include "drilling/BoneRemoval.h"
#include "simulation/Simulation.h"
#include "simulation/SimulationFixtures.h"
#include "simulation/SimulationThread.h"
#include "sound/DrillSoundSink.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tsr {
namespace {

constexpr int kN = 64;
constexpr int kSurface = 32;  // bone below z = 32 voxels: the surface lies at z = 0.5

// The eye above the slab looking down -z: the view frame is the volume frame shifted.
Matrix4 eyeAbove() {
    return Matrix4::translation(0.5f, 0.5f, 1.6f);
}

class SlabSimulation : public ::testing::Test {
protected:
    void SetUp() override {
        test::flatBone(volume, kN, kSurface);
        drill = test::sphereDrill();
        original.assign(volume.density(), volume.density() + volume.voxelCount());
    }
    StepInput input(bool drillKey) const {
        StepInput in = test::drillingInput(eyeAbove(), drillKey);
        in.settings.burIndex = 7;
        in.settings.burSize = 0.420646161f;
        return in;
    }
    double removed() const {
        double sum = 0.0;
        for (int i = 0; i < volume.voxelCount(); ++i) sum += original[i] - volume.density()[i];
        return sum;
    }
    VolumeData volume{200'000};
    std::unique_ptr<DrillingTool> drill;
    std::vector<float> original;
};

TEST_F(SlabSimulation, WithoutSpinTheBurRestsOnTheSurfaceWhateverThePush) {
    Simulation sim(*drill, volume);
    StepInput in = input(false);
    in.wheelDelta = 120.0f * 10;  // ten notches harder
    sim.step(in);
    in.clearImpulses();
    for (int i = 0; i < 2000; ++i) sim.step(in);
    const SimSnapshot& s = sim.state();
    // the head's lowest point sits at the surface; the hand is deeper; nothing was cut
    EXPECT_NEAR(s.proxy.z() - s.burRadius, 0.5f, 0.3f / 51.2f);
    EXPECT_LT(s.device.z(), s.proxy.z() - 1.0f / 51.2f);
    EXPECT_TRUE(s.contact);
    EXPECT_FLOAT_EQ(s.force.length(), in.settings.forceLimit);
    EXPECT_EQ(removed(), 0.0);
    EXPECT_EQ(volume.voxelUndoRing.count(), 0);
}

TEST_F(SlabSimulation, TheSpinningBurCutsDownWhereThePointerPoints) {
    Simulation sim(*drill, volume);
    StepInput in = input(true);
    in.rayDirection = Vector3(0.2f, 0.1f, -1.0f);  // off the axis: the hole follows the ray
    for (int i = 0; i < 3000; ++i) sim.step(in);
    const SimSnapshot& s = sim.state();
    EXPECT_LT(s.proxy.z() - s.burRadius, 0.5f - 0.5f / 51.2f) << "the bur has sunk into the bone";
    // the proxy lies on the pointer's ray from the eye
    const Vector3 eye(0.5f, 0.5f, 1.6f);
    const Vector3 dir = Vector3(0.2f, 0.1f, -1.0f).normalised();
    const Vector3 off = (s.proxy - eye) - (s.proxy - eye).dot(dir) * dir;
    EXPECT_LT(off.length(), 2.5f / 51.2f);  // within three of this coarse volume's voxels
    EXPECT_GT(removed(), 10.0);
    EXPECT_GT(volume.voxelUndoRing.count(), 0);
    EXPECT_GT(s.removalSteps, 0u);
}

TEST_F(SlabSimulation, RemovalPerSecondEqualsTheClassicTicks) {
    // the same head pose carved by 1 ms steps and by 5 ms ticks for one second
    VolumeData classic(200'000);
    test::flatBone(classic, kN, kSurface);
    const Vector3 p(0.5f, 0.5f, 0.45f);
    const float perSecond = 2.0f;
    struct Ring : VoxelRecorder {
        void changed(VolumeData&, int, int, int, std::size_t, float) override {}
    } none;
    for (int i = 0; i < 1000; ++i) carveVoxels(volume, p, perSecond * 0.001f, 0.0002f, none);
    for (int i = 0; i < 200; ++i) carveVoxels(classic, p, perSecond * 0.005f, 0.001f, none);
    double a = 0.0, b = 0.0;
    for (int i = 0; i < volume.voxelCount(); ++i) {
        a += original[i] - volume.density()[i];
        b += original[i] - classic.density()[i];
    }
    EXPECT_GT(a, 1.0);
    EXPECT_NEAR(a, b, 1e-3 * b);
}

// One user's input, the same events at the same times, with the view drawing at a given rate.
std::vector<float> drillAtFrameRate(int fps) {
    VolumeData volume(200'000);
    test::flatBone(volume, kN, kSurface);
    auto drill = test::sphereDrill();
    Simulation sim(*drill, volume);
    SimulationThread thread(sim);
    const std::int64_t origin = 0, ms = 1'000'000;
    StepInput in = test::drillingInput(eyeAbove(), true);
    const std::int64_t frameNs = 1'000'000'000 / fps;
    std::int64_t nextFrame = 0;
    for (int event = 0; event < 150; ++event) {
        const std::int64_t t = event * 10 * ms;  // the pointer sweeps at 100 events a second
        while (nextFrame <= t) {
            // a frame: the view hands over its state (unchanged) and reads a snapshot
            thread.push(InputSample{nextFrame, in});
            (void)thread.snapshot();
            nextFrame += frameNs;
        }
        StepInput moved = in;
        moved.rayDirection = Vector3(-0.15f + 0.002f * event, 0.05f, -1.0f);
        if (event == 40) moved.wheelDelta = 240.0f;
        thread.push(InputSample{t, moved});
        in = moved;
        in.clearImpulses();
        thread.advanceTo(origin, t);
    }
    thread.advanceTo(origin, 1600 * ms);
    return {volume.density(), volume.density() + volume.voxelCount()};
}

TEST(SimulationFrameRate, TheSameInputRemovesTheSameVoxelsAt5And60FramesASecond) {
    const std::vector<float> slow = drillAtFrameRate(5), fast = drillAtFrameRate(60);
    ASSERT_EQ(slow.size(), fast.size());
    int differ = 0, cut = 0;
    for (std::size_t i = 0; i < slow.size(); ++i) {
        differ += slow[i] != fast[i];
        cut += slow[i] < 0.5f && i < static_cast<std::size_t>(kN * kN * kSurface);
    }
    EXPECT_GT(cut, 50) << "the sweep cut nothing";
    EXPECT_EQ(differ, 0);
}

TEST_F(SlabSimulation, UndoGivesBackTheNewestSecondAndAResetForgetsTheHistory) {
    Simulation sim(*drill, volume);
    StepInput in = input(true);
    for (int i = 0; i < 2500; ++i) sim.step(in);  // two closed batches and an open half second
    const std::vector<float> drilled(volume.density(), volume.density() + volume.voxelCount());
    ASSERT_EQ(volume.batchRing.count(), 2);

    StepInput still = input(false);
    still.rayDirection = Vector3(0.0f, 0.0f, 1.0f);  // look away: the hand leaves the hole
    still.undo = true;
    sim.step(still);
    EXPECT_EQ(sim.state().undos, 1u);
    EXPECT_TRUE(volume.uploadRequested()) << "a small restore is uploaded at once";
    int restored = 0;
    for (int i = 0; i < volume.voxelCount(); ++i) restored += volume.density()[i] != drilled[i];
    EXPECT_GT(restored, 0);
    // the open half second went first, on its own: the two full seconds remain
    EXPECT_EQ(volume.batchRing.count(), 2);

    sim.clearHistory();
    const std::vector<float> afterReset(volume.density(), volume.density() + volume.voxelCount());
    sim.step(still);
    EXPECT_EQ(std::vector<float>(volume.density(), volume.density() + volume.voxelCount()), afterReset)
        << "an undo after a reset must not change the volume";
}

TEST_F(SlabSimulation, TouchingSoftTissueRecordsNothingForUndo) {
    // a nerve under the surface instead of bone: the bur presses on it, nothing changes or is recorded
    for (int z = 0; z < kSurface; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) volume.setLabelAt(x, y, z, 4);
    Simulation sim(*drill, volume);
    StepInput in = input(true);
    in.settings.warningLevel = 10;
    for (int i = 0; i < 3000; ++i) sim.step(in);
    EXPECT_EQ(volume.voxelUndoRing.count(), 0);
    EXPECT_EQ(removed(), 0.0);
    const std::vector<WarningEvent> warnings = sim.takeWarnings();
    ASSERT_FALSE(warnings.empty()) << "touching the nerve warns";
    EXPECT_EQ(warnings.front().segment, 4);
    // the message box rule: no second warning within 1.5 s
    for (std::size_t i = 1; i < warnings.size(); ++i)
        EXPECT_GE(warnings[i].step - warnings[i - 1].step, 1500u);
}

// What the sound thread is told, in order.
struct SoundLog : DrillSoundSink {
    void setDrillOn(bool on) override { drillOn = on; }
    void updatePitch(float, bool) override {}
    void setListenerPosition(const Vector3&) override {}
    bool drillOn = false;
};

TEST_F(SlabSimulation, TheDrillSoundStopsWhenTheViewLeavesDrillOrTheMenuOpens) {
    struct Case {
        const char* what;
        void (*change)(StepInput&);
    };
    const Case cases[] = {
        {"navigate", [](StepInput& in) { in.mode = 0; }},
        {"pause", [](StepInput& in) { in.mode = 3; }},
        {"tool menu", [](StepInput& in) { in.toolMenuOpen = true; }},
        {"suction tool", [](StepInput& in) { in.toolActive = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundLog sound;
        Simulation sim(*drill, volume);
        sim.setSoundSink(&sound);
        StepInput in = input(true);  // D stays held throughout
        for (int i = 0; i < 50; ++i) sim.step(in);
        EXPECT_TRUE(sound.drillOn);
        c.change(in);
        for (int i = 0; i < 20; ++i) sim.step(in);
        EXPECT_FALSE(sound.drillOn);
        EXPECT_FALSE(sim.state().drilling);
    }
}

TEST_F(SlabSimulation, TheBurIsNeverLost) {
    Simulation sim(*drill, volume);
    StepInput in = input(true);
    for (int i = 0; i < 1000; ++i) sim.step(in);
    // pointing into the sky: the bur stays within reach of the volume
    StepInput away = in;
    away.rayDirection = Vector3(3.0f, 0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) sim.step(away);
    for (int a = 0; a < 3; ++a) {
        EXPECT_GT(sim.state().proxy[a], -0.2f);
        EXPECT_LT(sim.state().proxy[a], 1.2f);
    }
    // bone restored round the head (a load) frees it towards the eye; R puts it back on the surface
    test::flatBone(volume, kN, kSurface);
    StepInput back = in;
    back.drillKey = false;
    back.bringBack = true;
    sim.step(back);
    EXPECT_NEAR(sim.state().proxy.z() - sim.state().burRadius, 0.5f, 0.3f / 51.2f);
    EXPECT_NEAR(sim.state().proxy.x(), 0.5f, 0.01f);
}

TEST(SimulationThreadRate, KeepsRealTimeAndHandsOverConsistentSnapshots) {
    VolumeData volume(200'000);
    test::flatBone(volume, kN, kSurface);
    auto drill = test::sphereDrill();
    Simulation sim(*drill, volume);
    SimulationThread thread(sim);
    std::uint64_t seen = 0;
    thread.setInputSink([&seen](std::uint64_t, const StepInput&) { ++seen; });
    thread.start();
    StepInput in = test::drillingInput(eyeAbove(), true);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t lastStep = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
        thread.push(InputSample{SimulationThread::now(), in});
        const SimSnapshot s = thread.snapshot();
        EXPECT_GE(s.step, lastStep);
        lastStep = s.step;
        thread.withVolume([&] { volume.commit(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    thread.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // the thread keeps real time: steps done and steps dropped after stalls never run ahead of the
    // milliseconds passed, and lag behind by at most what a few catch-up rounds hold (a sanitizer build
    // steps slower than real time; the benchmark measures the rate itself)
    const double kept = static_cast<double>(thread.stepsDone() + thread.stepsDropped());
    EXPECT_GT(thread.stepsDone(), 50u);
    EXPECT_LE(kept, 1000.0 * seconds + 2.0);
    EXPECT_GE(kept, 1000.0 * seconds - 4.0 * SimulationThread::kMaxCatchUp - 50.0);
    EXPECT_EQ(seen, thread.stepsDone());
    EXPECT_GT(sim.state().removalSteps, 0u);
}

}  // namespace
}  // namespace tsr
