// tessaroc-bench-sim: the drilling simulation on the generated data set at bur 7.
//   --step    one Simulation::step at a time (steady_clock around each), D held, the pointer sweeping
//   --thread  SimulationThread in real time beside the renderer drawing Drill frames offscreen
//   --replay  a scripted 60 s surgery recorded through the thread's input sink, then replayRecording
// Without an option all three run. Run from the run tree's bin/ (../Data, ../Settings, ../Shaders).
#include <GL/glew.h>

#include "RenderHarness.h"

#include "drilling/DrillingTool.h"
#include "render/VolumeRenderer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "simulation/CoreReservation.h"
#include "simulation/Recording.h"
#include "simulation/Replay.h"
#include "simulation/Simulation.h"
#include "simulation/SimulationThread.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <QGuiApplication>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tsr;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kHalfFovTangent = 0.46630766f;  // tan(25°): the view's vertical half field
constexpr float kViewPixels = 826.0f;           // the view's height in the maximised window

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tessaroc-bench-sim: %s\n", message.c_str());
    return 1;
}

// The pointer's ray in the view frame at time t (seconds): a slow Lissajous figure round the view
// centre, about ±4 mm on the bone, under 10 mm/s, so the bur keeps meeting fresh bone.
Vector3 sweepDirection(double t) {
    constexpr double kPi = 3.14159265358979;
    const auto x = static_cast<float>(0.05 * std::sin(2.0 * kPi * t / 5.0));
    const auto y = static_cast<float>(0.04 * std::sin(2.0 * kPi * t / 7.0));
    return Vector3(x, y, -1.0f);
}

// The pointer's move in pixels between two rays, as the widget would report it.
void addPointerMove(StepInput& in, const Vector3& from, const Vector3& to, bool dragging) {
    const float dx = (to.x() - from.x()) / kHalfFovTangent * 0.5f * kViewPixels;
    const float dy = -(to.y() - from.y()) / kHalfFovTangent * 0.5f * kViewPixels;
    in.pointerMoveX += dx;
    in.pointerMoveY += dy;
    if (dragging) {
        in.dragX += dx;
        in.dragY += dy;
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i =
        static_cast<std::size_t>(std::min<double>(p * static_cast<double>(v.size()), v.size() - 1.0));
    return v[i];
}

// What the three runs share: the settings at bur 7 with the sharp bur, and the start-of-operation view.
struct Setup {
    DrillSettings drill;
    Matrix4 view, viewInverse;
};

Setup makeSetup() {
    ParameterSettings& s = ParameterSettings::instance();
    s.use_gold_drill = true;
    s.selectBur(7);
    Setup setup;
    setup.drill = drillSettingsFrom(s);
    setup.view = harness::navigationView(s.start_operation_rotation, s.start_operation_elevation,
                                         s.start_operation_translation, s.initialPivotPosition);
    setup.viewInverse = setup.view.inverse();
    return setup;
}

StepInput drillingInput(const Setup& setup, double t) {
    StepInput in;
    in.mode = 1;
    in.drillKey = true;
    in.viewInverse = setup.viewInverse;
    in.pointerValid = true;
    in.rayDirection = sweepDirection(t);
    in.settings = setup.drill;
    return in;
}

bool loadVolume(VolumeData& volume, std::string* error) {
    if (VolumeResult r = volume.loadVolumeInfo("../Data/test_info.vdf"); !r) {
        *error = "label volume: " + r.message + " (run from the run tree's bin/)";
        return false;
    }
    if (VolumeResult r = volume.loadBoneData(std::string("../Data/") + kDatasetBoneFile); !r) {
        *error = "bone volume: " + r.message;
        return false;
    }
    return true;
}

// ---- one step at a time

int runStep(const Setup& setup, int warmup, int steps) {
    VolumeData volume;
    std::string error;
    if (!loadVolume(volume, &error)) return fail(error);
    DrillingTool drill;
    if (const LoadResult meshes = drill.loadMeshes(); !meshes) return fail(meshes.message);
    Simulation sim(drill, volume);

    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(steps));
    std::uint64_t removalBefore = 0;
    for (int i = 0; i < warmup + steps; ++i) {
        // a new pointer direction every step; the input is built outside the timed call
        const StepInput in = drillingInput(setup, i * Simulation::kStepSeconds);
        if (i == warmup) removalBefore = sim.state().removalSteps;
        const auto start = Clock::now();
        sim.step(in);
        const auto end = Clock::now();
        if (i >= warmup) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    double sum = 0.0;
    for (double v : ms) sum += v;
    std::printf("sim_bur_index=%d\n", setup.drill.burIndex);
    std::printf("sim_bur_size=%.9f\n", setup.drill.burSize);
    std::printf("sim_head_sample_points=%zu\n", drill.outerSamples.size() + drill.innerSamples.size());
    std::printf("sim_step_timed_steps=%d\n", steps);
    std::printf("sim_step_removal_share=%.3f\n",
                static_cast<double>(sim.state().removalSteps - removalBefore) / std::max(steps, 1));
    std::printf("sim_step_ms_mean=%.4f\n", sum / std::max<std::size_t>(ms.size(), 1));
    std::printf("sim_step_ms_median=%.4f\n", percentile(ms, 0.5));
    std::printf("sim_step_ms_p99=%.4f\n", percentile(ms, 0.99));
    std::printf("sim_step_ms_max=%.4f\n", percentile(ms, 1.0));
    std::fflush(stdout);
    return 0;
}

// ---- the thread beside the renderer

// Stamps every step on the simulation thread: the spread of the gaps, not only the longest.
// Also how often the thread was preempted (getrusage of the calling thread).
struct StepStamps : StepObserver {
    std::vector<std::int64_t> ns;
    std::atomic<bool> markWarm{false};
    rusage warm{}, last{};
    void stepDone(std::uint64_t step, const StepInput&, const SimSnapshot&) override {
        if (step == 0) pthread_setname_np(pthread_self(), "tsr-sim");  // found by name in ps and top
        if (ns.size() < ns.capacity()) ns.push_back(SimulationThread::now());
        getrusage(RUSAGE_THREAD, &last);
        if (markWarm.exchange(false)) warm = last;
    }
};

int runThread(const Setup& setup, double warmupSeconds, double seconds) {
    harness::OffscreenGL gl;
    if (!gl.valid()) return fail("no OpenGL compatibility context (run under xvfb-run)");
    ParameterSettings& settings = ParameterSettings::instance();
    settings.use_background = false;  // the volume view (the settings file holds the skin model view)
    harness::setViewProjection(settings.fbo_size);

    VolumeManager manager;
    if (VolumeResult r = manager.loadVolumesFrom("../Data"); !r) return fail(r.message);
    VolumeData& volume = *manager.volumeData();
    DrillingTool renderDrill;
    std::string error;
    if (const LoadResult meshes = renderDrill.loadMeshes(); !meshes) return fail(meshes.message);
    renderDrill.setVolume(&volume);
    harness::Scene scene;
    scene.drill = &renderDrill;
    if (!scene.setUp(&volume, &error)) return fail(error);
    scene.setView(setup.view);
    scene.inputs.lightMatrix = harness::lightMatrix(-0.4f, 0.3f, 2.0f, settings.initialPivotPosition);
    scene.inputs.lightPosition = transformPoint(scene.inputs.lightMatrix, Vector3());
    scene.inputs.mode = Drill;

    // the simulation steers its own copy of the meshes, as the application's host does
    DrillingTool simDrill;
    simDrill.setMeshes(renderDrill.outerHeadMesh, renderDrill.innerHeadMesh, renderDrill.handleMesh,
                       renderDrill.flutedBurMesh);
    Simulation sim(simDrill, volume);
    StepStamps stamps;
    stamps.ns.reserve(static_cast<std::size_t>((warmupSeconds + seconds + 2.0) * 1100.0));
    sim.setObserver(&stamps);
    SimulationThread thread(sim);

    // one frame per iteration as the view paints: the latest state into the drawn drill, the changed
    // box uploaded while no step runs, then the picture
    std::vector<double> frameMs, holdMs;
    int uploads = 0;
    long long largestUpload = 0;  // voxels
    double lastFrameSeconds = 0.01;
    bool warm = false;
    auto frame = [&] {
        const auto start = Clock::now();
        const SimSnapshot s = thread.snapshot();
        poseFromSnapshot(s, setup.viewInverse, renderDrill);
        // the step lock is held for the upload: its length is a gap in the steps
        thread.withVolume([&] {
            const auto holdStart = Clock::now();
            const Int3 box = volume.boxExtent();
            const bool hadBox = !volume.boxEmpty();
            volume.commit();
            if (!warm) return;
            holdMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - holdStart).count());
            if (hadBox && volume.boxEmpty()) {
                ++uploads;
                largestUpload = std::max(largestUpload, static_cast<long long>(box.x) * box.y * box.z);
            }
        });
        scene.inputs.frameStep = std::max(lastFrameSeconds, 0.01);
        scene.frame();
        glFinish();
        lastFrameSeconds = secondsSince(start);
        return lastFrameSeconds * 1e3;
    };

    // the first (whole) Drill frame before the clock starts
    thread.push(InputSample{SimulationThread::now(), drillingInput(setup, 0.0)});
    frame();

    constexpr double kSampleSeconds = 1.0 / 60.0;
    const auto origin = Clock::now();
    thread.start();
    double nextSample = 0.0;
    std::uint64_t stepsAtWarm = 0, removalAtWarm = 0;
    Clock::time_point warmTime;
    int frames = 0;
    for (;;) {
        const double t = secondsSince(origin);
        if (!warm && t >= warmupSeconds) {
            warm = true;
            thread.resetGapStatistics();
            stamps.markWarm.store(true);
            stepsAtWarm = thread.stepsDone();
            removalAtWarm = thread.snapshot().removalSteps;
            warmTime = Clock::now();
        }
        if (t >= warmupSeconds + seconds) break;
        // the samples the GUI would have queued since the last frame, each stamped as it is pushed
        Vector3 previous = sweepDirection(nextSample);
        while (nextSample <= t) {
            StepInput in = drillingInput(setup, nextSample);
            addPointerMove(in, previous, in.rayDirection, true);
            previous = in.rayDirection;
            thread.push(InputSample{SimulationThread::now(), in});
            nextSample += kSampleSeconds;
        }
        const double ms = frame();
        if (warm) {
            frameMs.push_back(ms);
            ++frames;
        }
    }
    const double measured = secondsSince(warmTime);
    const std::uint64_t steps = thread.stepsDone() - stepsAtWarm;
    const double gapMs = thread.longestGapMs();
    const std::uint64_t dropped = thread.stepsDropped();
    const std::uint64_t removal = thread.snapshot().removalSteps - removalAtWarm;
    thread.stop();
    // intervals between consecutive steps after the warm-up (stamp i is the thread's step i)
    int over2 = 0, over5 = 0;
    std::vector<double> intervals;
    for (std::size_t i = static_cast<std::size_t>(stepsAtWarm) + 2; i < stamps.ns.size(); ++i) {
        const double ms = static_cast<double>(stamps.ns[i] - stamps.ns[i - 1]) / 1e6;
        intervals.push_back(ms);
        over2 += ms > 2.0;
        over5 += ms > 5.0;
    }

    if (const char* png = std::getenv("TSR_BENCH_PNG")) {
        harness::writePng(std::string(png) + "-sim-drill.png",
                          harness::readTextureRGBA8(
                              scene.renderer->targetTexture(VolumeRenderer::kFinalImage), settings.fbo_size),
                          settings.fbo_size);
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("lp_num_threads=%s\n", lp ? lp : "default");
    std::printf("fbo_size=%d\n", settings.fbo_size);
    std::printf("sim_thread_seconds=%.3f\n", measured);
    std::printf("sim_thread_steps=%llu\n", static_cast<unsigned long long>(steps));
    std::printf("sim_thread_removal_share=%.3f\n",
                steps ? static_cast<double>(removal) / static_cast<double>(steps) : 0.0);
    std::printf("sim_rate_hz_while_rendering=%.1f\n", static_cast<double>(steps) / measured);
    std::printf("sim_longest_gap_ms=%.3f\n", gapMs);
    std::printf("sim_steps_dropped=%llu\n", static_cast<unsigned long long>(dropped));
    std::printf("sim_step_interval_ms_p99=%.3f\n", percentile(intervals, 0.99));
    std::printf("sim_step_intervals_over_2ms=%d\n", over2);
    std::printf("sim_step_intervals_over_5ms=%d\n", over5);
    std::printf("sim_thread_involuntary_switches=%ld\n", stamps.last.ru_nivcsw - stamps.warm.ru_nivcsw);
    std::printf("sim_render_frames_per_second=%.1f\n", frames / measured);
    std::printf("sim_render_frame_ms_median=%.1f\n", percentile(frameMs, 0.5));
    std::printf("sim_commit_lock_held_ms_median=%.3f\n", percentile(holdMs, 0.5));
    std::printf("sim_commit_lock_held_ms_max=%.3f\n", percentile(holdMs, 1.0));
    std::printf("sim_commit_uploads=%d\n", uploads);
    std::printf("sim_commit_largest_upload_voxels=%lld\n", largestUpload);
    std::fflush(stdout);
    return 0;
}

// ---- recording and replay

std::vector<std::uint8_t> sessionBytes(const VolumeData& volume) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(volume.voxelCount()));
    const float* d = volume.density();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = valueToByte(d[i]);
    return bytes;
}

// The scripted surgery's sample for step k (1-based, k ms after the start): pointer samples at 125 Hz;
// Navigate for 0.3 s, then Drill with D held except for 1.5 s in every 10 s; the wheel pushes the bur in
// twice and out once; four undos, in the pauses.
constexpr std::uint64_t kSurgerySteps = 60000;
constexpr std::uint64_t kSampleEvery = 8;

bool surgerySample(const Setup& setup, std::uint64_t k, StepInput* out) {
    if (k != 1 && k % kSampleEvery != 0) return false;
    const double t = static_cast<double>(k) * Simulation::kStepSeconds;
    StepInput in = drillingInput(setup, t);
    in.mode = k < 304 ? 0 : 1;
    in.drillKey = in.mode == 1 && std::fmod(t, 10.0) < 8.5;
    if (k > 1)
        addPointerMove(in, sweepDirection(t - kSampleEvery * Simulation::kStepSeconds), in.rayDirection,
                       in.drillKey);
    switch (k) {
        case 12000:
        case 25000:
            in.wheelDelta = 120.0f;
            break;
        case 44000:
            in.wheelDelta = -120.0f;
            break;
        case 18704:
        case 19304:
        case 38904:
        case 58704:
            in.undo = true;
            break;
        default:
            break;
    }
    *out = in;
    return true;
}

int runReplay(const Setup& setup) {
    VolumeData volume;
    std::string error;
    if (!loadVolume(volume, &error)) return fail(error);
    const std::vector<std::uint8_t> datasetBone = sessionBytes(volume);
    DrillingTool drill;
    if (const LoadResult meshes = drill.loadMeshes(); !meshes) return fail(meshes.message);
    const std::string version = readDatasetVersion("../Data", &error);
    if (version.empty()) return fail(error);

    // live: the thread's input sink feeds the writer, the steps run on this thread at script time
    RecordingHeader header;
    header.datasetVersion = version;
    header.settings = setup.drill;
    header.startTime = static_cast<std::int64_t>(std::time(nullptr));
    if (!makeStartVolume(volume, datasetBone, header.start, &error)) return fail(error);
    RecordingWriter writer;
    writer.begin(header);
    std::uint64_t removalSteps = 0, undos = 0;
    std::vector<float> liveEnd;
    double recordSeconds = 0.0;
    {
        Simulation sim(drill, volume);
        sim.clearHistory();
        SimulationThread thread(sim);
        thread.setInputSink([&](std::uint64_t step, const StepInput& in) { writer.add(step, in); });
        constexpr std::int64_t kMs = 1'000'000;
        const auto start = Clock::now();
        for (std::uint64_t k = 1; k <= kSurgerySteps; ++k) {
            StepInput in;
            if (surgerySample(setup, k, &in))
                thread.push(InputSample{static_cast<std::int64_t>(k) * kMs, in});
            thread.advanceTo(0, static_cast<std::int64_t>(k) * kMs);
        }
        recordSeconds = secondsSince(start);
        removalSteps = sim.state().removalSteps;
        undos = sim.state().undos;
        if (sim.stepCount() != kSurgerySteps) return fail("the recording did not run every step");
        liveEnd.assign(volume.density(), volume.density() + volume.voxelCount());
    }
    const std::vector<std::uint8_t> bytes = writer.bytesUpTo(kSurgerySteps);
    Recording recording;
    if (RecordingResult r = readRecording(bytes, version, recording); !r) return fail(r.message);

    const auto start = Clock::now();
    const ReplayResult result = replayRecording(recording, datasetBone, drill, volume);
    const double wall = secondsSince(start);
    if (!result) return fail("replay: " + result.message);
    const bool identical = std::memcmp(liveEnd.data(), volume.density(), liveEnd.size() * sizeof(float)) == 0;

    const double simulated = static_cast<double>(result.steps) * Simulation::kStepSeconds;
    std::printf("sim_replay_steps=%llu\n", static_cast<unsigned long long>(result.steps));
    std::printf("sim_replay_records=%zu\n", writer.recordCount());
    std::printf("sim_replay_bytes=%zu\n", bytes.size());
    std::printf("sim_replay_removal_steps=%llu\n", static_cast<unsigned long long>(removalSteps));
    std::printf("sim_replay_undos=%llu\n", static_cast<unsigned long long>(undos));
    std::printf("sim_replay_identical=%d\n", identical ? 1 : 0);
    std::printf("sim_record_x_realtime=%.2f\n", simulated / recordSeconds);
    std::printf("sim_replay_wall_s=%.3f\n", wall);
    std::printf("sim_replay_x_realtime=%.2f\n", simulated / wall);
    std::fflush(stdout);
    return identical ? 0 : fail("the replay did not end in the live volume");
}

}  // namespace

int main(int argc, char** argv) {
    bool step = false, threaded = false, replay = false;
    int warmupSteps = 500, steps = 5000;
    double seconds = 5.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--step") {
            step = true;
        } else if (a == "--thread") {
            threaded = true;
        } else if (a == "--replay") {
            replay = true;
        } else if (a == "--steps" && i + 1 < argc) {
            steps = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.5, std::atof(argv[++i]));
        } else {
            std::puts(
                "usage: tessaroc-bench-sim [--step] [--thread] [--replay] [--steps N] [--seconds S]\n"
                "  --step    N timed steps (5000) after 500 warm-up steps\n"
                "  --thread  the simulation thread for S seconds (5) beside the renderer; needs a display\n"
                "  --replay  record a scripted 60 s surgery, then replay it\n"
                "  no option: all three. Run from the run tree's bin/.");
            return a == "--help" ? 0 : 2;
        }
    }
    if (!step && !threaded && !replay) step = threaded = replay = true;
    // the program's own log in bin/ stays untouched
    Log::setInstanceForTesting(new Log("bench_sim_log.txt", "/dev/null"));

    // Qt only where GL is needed: the CPU parts run without a display
    std::unique_ptr<QGuiApplication> app;
    // the program's own rasteriser policy, so that the thread figures are the program's
    reserveCoreForSimulation();
    if (threaded) {
        const char* lp = std::getenv("LP_NUM_THREADS");
        std::printf("llvmpipe_threads=%s\n", lp ? lp : "default");
    }
    if (threaded) app = std::make_unique<QGuiApplication>(argc, argv);
    const Setup setup = makeSetup();

    int rc = 0;
    if (step) rc |= runStep(setup, warmupSteps, steps);
    if (replay) rc |= runReplay(setup);
    if (threaded) rc |= runThread(setup, 0.5, seconds);
    return rc;
}
