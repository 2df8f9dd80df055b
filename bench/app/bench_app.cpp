// tessaroc-bench-app: the application's per-tick and per-frame cost on the data set in ../Data with the
// process-wide modules the view uses (settings file, input manager, drilling tool, sound module, light,
// renderer), driven by synthetic pointer events. Prints one name=value line per figure.
// Run from the run tree's bin/.
#include <GL/glew.h>

#include "RenderHarness.h"

#include "app/MainGLWidget.h"
#include "app/MainWindowForm.h"
#include "app/ModuleBridge.h"
#include "app/SimulationHost.h"
#include "app/StartUp.h"
#include "app/Wiring.h"
#include "app/ViewFrame.h"

#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "interaction/Interactor.h"
#include "render/FramebufferPool.h"
#include "simulation/CoreReservation.h"
#include "render/VolumeRenderer.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"
#include "sound/SoundModule.h"
#include "volume/VolumeData.h"
#include "volume/VolumeManager.h"

#include <GL/glu.h>

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <ctime>
#include <vector>

#include <GL/freeglut.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tsr;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Distribution {
    double median = 0, p99 = 0, mean = 0, max = 0;
};

Distribution distribution(std::vector<double> v) {
    Distribution d;
    if (v.empty()) return d;
    std::sort(v.begin(), v.end());
    d.median = v[v.size() / 2];
    d.p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * v.size())) - 1)];
    d.max = v.back();
    for (double x : v) d.mean += x;
    d.mean /= static_cast<double>(v.size());
    return d;
}

/// The window-system framebuffer of the view: QOpenGLWidget paints into an FBO of the widget's size.
class ViewFramebuffer {
public:
    ViewFramebuffer(int width, int height) {
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~ViewFramebuffer() {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(2, rb_);
    }
    ViewFramebuffer(const ViewFramebuffer&) = delete;
    ViewFramebuffer& operator=(const ViewFramebuffer&) = delete;
    GLuint name() const { return fbo_; }
    bool complete() const { return complete_; }

private:
    GLuint fbo_ = 0;
    GLuint rb_[2] = {0, 0};
    bool complete_ = false;
};

/// The view's paint cycle outside the widget: the same calls in the same order on the same singletons
/// (tool menu, surgery timer label and overlay aside: they need the form and the tweak bars).
class ViewLoop {
public:
    ViewLoop(VolumeRenderer& renderer, GLuint viewFbo, int width, int height)
        : renderer_(renderer),
          input_(InputManager::instance()),
          viewFbo_(viewFbo),
          width_(width),
          height_(height) {}

    // One pointer event, as the widget forwards it.
    void move(int x, int y, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, buttons, Qt::NoModifier);
        input_.handleEvent(&e, nullptr, nullptr, Move);
    }
    void press(int x, int y, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), button, button, Qt::NoModifier);
        input_.handleEvent(&e, nullptr, nullptr, Press);
    }
    void release(int x, int y, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), button, Qt::NoButton,
                      Qt::NoModifier);
        input_.handleEvent(&e, nullptr, nullptr, Release);
    }
    void wheel(int x, int y, int angle) {
        QWheelEvent e(QPointF(x, y), QPointF(x, y), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        input_.handleEvent(nullptr, &e, nullptr, Wheel);
    }

    // Everything of a paint but drawing.
    void tick() {
        ++tickCount;
        FrameTimer& timer = FrameTimer::instance();
        timer.advance();
        renderer_.updateClipPlane();
        input_.update(static_cast<float>(width_), static_cast<float>(height_), static_cast<float>(width_),
                      static_cast<float>(height_), 0, 0, 0, 0);
        if (input_.mode != Paused) SurgerySession::instance().advanceTime(timer.dt);
        // with a simulation the bur cuts on its thread, not in the tick
        if (!simulationRuns) DrillingTool::instance().drilling = input_.mode == Drill && drillKeyHeld;
        if (auto* mouse = dynamic_cast<MouseInteractor*>(input_.interactor.get()))
            mouse->drillKey = drillKeyHeld;
    }

    // The tick, then the view's frame as it paints it (the renderer's frame and the final image);
    // answers the tick's share in milliseconds.
    double paint() {
        const auto start = Clock::now();
        tick();
        const double tickMs = msSince(start);
        renderViewFrame(renderer_, viewFbo_, width_, height_);
        return tickMs;
    }

    bool drillKeyHeld = false;
    bool simulationRuns = false;
    int tickCount = 0;

private:
    VolumeRenderer& renderer_;
    InputManager& input_;
    GLuint viewFbo_;
    int width_, height_;
};

/// The trainee's hand while drilling: the pointer steers the bur (view frame) along a slow figure round
/// where it first touched bone, correcting the drift the contact force gives it, so that the bur keeps
/// meeting fresh bone instead of sliding off or sinking through one spot.
struct Hand {
    int x, y;        // pointer in the view
    Vector3 centre;  // drill position at first contact
    int step = 0;
    QPoint next(const Vector3& drillPosition) {
        const double t = step++;
        const double tx = centre.x() + 0.08 * std::sin(0.011 * t);
        const double ty = centre.y() + 0.05 * std::sin(0.017 * t);
        // a pointer pixel moves the bur 0.1 * dt view units sideways
        const double perPixel = 0.1 * FrameTimer::instance().dtc();
        auto pixels = [&](double error) {
            return static_cast<int>(std::clamp(std::lround(error / perPixel), -12L, 12L));
        };
        x += pixels(tx - drillPosition.x());
        y -= pixels(ty - drillPosition.y());
        return {x, y};
    }
};

// Voxels recorded by the drill since the previous call (the batch total restarts every second).
class RemovalCounter {
public:
    long delta() {
        const int total = DrillingTool::instance().removalBatch.total;
        const long d = total >= last_ ? total - last_ : total;
        last_ = total;
        return d;
    }

private:
    int last_ = 0;
};

// The real program's main window on the data set, still: CPU time of the process over wall time for 10 s
// on the paused overview, then for 10 s in surgery (Start Surgery pressed, nothing moving). Prints
// app_idle_cpu_percent_paused and app_idle_cpu_percent_surgery. Runs in a process of its own (the
// --idle-child mode), since the view's modules are those of a fresh program.
double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

int idleChild(int argc, char** argv) {
    reserveCoreForSimulation();
    setDefaultSurfaceFormat();
    QApplication application(argc, argv);
    int glutArgc = 1;
    char name[] = "tessaroc-bench-app";
    char* glutArgv[] = {name, nullptr};
    glutInit(&glutArgc, glutArgv);
    auto* view = new MainGLWidget();
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    window.winId();
    form.gridLayout->addWidget(view);
    view->setForm(&form, &window);
    wireMainWindow(*view, window);
    // what is measured is the overview at rest, not its turn after the last input
    view->overviewTurnSeconds = 1.0;
    window.showMaximized();

    struct Phase {
        const char* name;
        double settleSeconds;
    };
    const Phase phases[] = {{"paused", 4.0}, {"surgery", 6.0}};
    constexpr double kMeasureSeconds = 10.0;
    int phase = 0;
    Clock::time_point since = Clock::now();
    double cpuStart = 0.0;
    bool measuring = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (view->introActive) {
            since = Clock::now();
            return;
        }
        const double seconds = msSince(since) / 1000.0;
        if (!measuring && seconds >= phases[phase].settleSeconds) {
            measuring = true;
            since = Clock::now();
            cpuStart = cpuSeconds();
            return;
        }
        if (!measuring || seconds < kMeasureSeconds) return;
        std::printf("app_idle_cpu_percent_%s=%.1f\n", phases[phase].name,
                    100.0 * (cpuSeconds() - cpuStart) / seconds);
        std::fflush(stdout);
        measuring = false;
        since = Clock::now();
        if (++phase == 2) {
            QApplication::quit();
            return;
        }
        form.toggle_pause_button->click();  // Start Surgery
    });
    poll.start(200);
    QApplication::exec();
    if (view->simulation) view->simulation->stop();
    bridge::shutdownSound();
    delete view;
    return phase == 2 ? 0 : 1;
}

// The still-view figures from a child process of this program.
std::vector<std::string> idleFigures() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::vector<std::string> lines;
    const std::string command = std::string("'") + self + "' --idle-child 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return {};
    char line[256];
    while (std::fgets(line, sizeof line, child))
        if (std::strncmp(line, "app_idle_", 9) == 0) lines.emplace_back(line);
    pclose(child);
    return lines;
}

int usage(const std::string& arg) {
    std::puts(
        "usage: tessaroc-bench-app [--ticks N] [--frames N] [--view W H] [--png PREFIX] [--no-idle]\n"
        "  the data set in ../Data with ../Settings/default_settings.xml; \"fbo_size\" 512");
    return arg == "--help" ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--idle-child") return idleChild(argc, argv);
    bool idle = true;
    int ticks = 3000;
    int frames = 60;
    std::string png;
    // the view's size in the main window on a 1280 x 1024 screen
    int viewW = 690, viewH = 826;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ticks" && i + 1 < argc) {
            ticks = std::max(100, std::atoi(argv[++i]));
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::max(5, std::atoi(argv[++i]));
        } else if (a == "--no-idle") {
            idle = false;
        } else if (a == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (a == "--view" && i + 2 < argc) {
            viewW = std::max(64, std::atoi(argv[++i]));
            viewH = std::max(64, std::atoi(argv[++i]));
        } else {
            return usage(a);
        }
    }

    // the still views first, in a fresh process of their own
    const std::vector<std::string> idleLines = idle ? idleFigures() : std::vector<std::string>{};

    // the modules' own chatter goes to stderr, so that standard output holds only the figures
    std::fflush(stdout);
    FILE* figures = fdopen(dup(STDOUT_FILENO), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!figures) figures = stderr;

    QApplication app(argc, argv);
    harness::OffscreenGL gl;
    if (!gl.valid()) {
        std::fprintf(stderr, "tessaroc-bench-app: no OpenGL compatibility context\n");
        return 1;
    }

    // the modules in the order the view creates them: settings and drill (through the input manager), sound
    InputManager& input = InputManager::instance();
    ParameterSettings& settings = ParameterSettings::instance();
    settings.fbo_size = 512;
    SoundModule& sound = SoundModule::instance();
    DrillingTool& drill = DrillingTool::instance();
    drill.setSoundSink(&sound);

    ViewFramebuffer view(viewW, viewH);
    if (!view.complete()) {
        std::fprintf(stderr, "tessaroc-bench-app: no view framebuffer\n");
        return 1;
    }
    FramebufferPool::instance().setDefaultFramebuffer(view.name());
    VolumeRenderer renderer;
    renderer.setViewChangingHook([&input] { input.markViewChanging(); });
    std::string error;
    if (!renderer.setUp(&error)) {
        std::fprintf(stderr, "tessaroc-bench-app: renderer: %s\n", error.c_str());
        return 1;
    }
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_MULTISAMPLE);
    // the view's resize: its projection, then the renderer
    glViewport(0, 0, viewW, viewH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0, static_cast<double>(viewW) / viewH, 0.01, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    renderer.resize(viewW, viewH);

    const VolumeResult loaded = VolumeManager::instance().loadVolumesFrom("../Data");
    if (!loaded.ok()) {
        std::fprintf(stderr, "tessaroc-bench-app: %s\n", loaded.message.c_str());
        return 1;
    }
    renderer.buildColourTable();
    renderer.buildAlphaTable();
    renderer.buildBoneTransparencyTable();
    VolumeData* volume = VolumeManager::instance().volumeData();
    drill.setVolume(volume);
    renderer.setVolume(volume);

    ViewLoop loop(renderer, view.name(), viewW, viewH);
    // the picture the view shows, as <png>_<phase>.png
    auto snapshot = [&](const char* phase) {
        if (png.empty()) return;
        const int size = settings.fbo_size;
        harness::writePng(png + "_" + phase + ".png",
                          harness::readTextureRGBA8(renderer.displayTexture(), size), size);
    };
    const int cx = viewW / 2, cy = viewH / 2;

    // start of a surgery: the paused pose, then the resume transition into the operation view
    input.setMode(Paused);
    for (int i = 0; i < 150; ++i) loop.tick();
    settings.use_background = false;  // the surgery view (the paused view shows the skin model)
    input.setMode(Resuming);
    for (int i = 0; i < 150; ++i) loop.tick();
    input.setMode(Navigate);
    renderer.invalidateCaches();

    // Navigate, view moving: a left-button drag turns the camera a little every frame
    loop.press(cx, cy, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) loop.paint();
    std::vector<double> navFrames;
    const auto navStart = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        loop.move(cx + (i % 40 < 20 ? i % 20 : 20 - i % 20) * 2, cy + ((i / 7) % 2), Qt::LeftButton);
        loop.paint();
        glFinish();
        navFrames.push_back(msSince(t0));
    }
    const double navFps = 1000.0 * frames / msSince(navStart);
    snapshot("navigate");
    loop.release(cx, cy, Qt::LeftButton);

    // Drill: the sharp bur at the largest size, chosen from the menu in Navigate (the approach starts)
    settings.use_gold_drill = true;
    settings.selectBur(7);
    drill.active = true;
    input.setCaptured(false);
    input.setMode(Drill);
    loop.drillKeyHeld = true;
    Hand hand{cx, cy, drill.position};
    RemovalCounter removed;
    long lastRemoved = 0;
    // depth of the bowl (volume-frame z of the tip), set at first contact and lowered slowly
    float floorZ = -10.0f;
    int drillTicks = 0;
    // steering as a trainee does: the pointer moves the bur over the bone; the wheel pushes it in
    // whenever it has stopped cutting and pulls it back when it has gone deeper than the bowl
    auto drillEvents = [&] {
        const QPoint p = hand.next(drill.position);
        loop.move(p.x(), p.y(), Qt::NoButton);
        const float bowl = floorZ - 0.00002f * static_cast<float>(drillTicks++);
        if (drill.tip.z() < bowl)
            loop.wheel(p.x(), p.y(), -120);
        else if (lastRemoved == 0)
            loop.wheel(p.x(), p.y(), 120);
    };
    int warm = 0;
    for (; warm < 2000 && (drill.approaching || drill.removalBatch.total == 0); ++warm) {
        drillEvents();
        loop.tick();
        lastRemoved = removed.delta();
    }
    floorZ = drill.tip.z() - 0.05f;
    hand.centre = drill.position;
    drillTicks = 0;
    for (int i = 0; i < 200; ++i) {
        drillEvents();
        loop.tick();
        lastRemoved = removed.delta();
    }
    removed.delta();

    // 1. the tick without the frame
    std::vector<double> tickTimes;
    tickTimes.reserve(ticks);
    long removedVoxels = 0;
    int removingTicks = 0;
    for (int i = 0; i < ticks; ++i) {
        const auto t0 = Clock::now();
        drillEvents();
        loop.tick();
        tickTimes.push_back(msSince(t0));
        const long r = removed.delta();
        lastRemoved = r;
        removedVoxels += r;
        if (r > 0) ++removingTicks;
    }
    glFinish();  // the texture uploads of the removal drain here, outside the timed ticks

    // where a tick's time goes: the same steps as InputManager::update, one by one
    auto* interactor = input.interactor.get();
    double tEvents = 0, tProbe = 0, tPose = 0, tRemove = 0, tSound = 0, tSteer = 0, tNav = 0;
    const int parts = std::min(ticks, 1000);
    for (int i = 0; i < parts; ++i) {
        auto t0 = Clock::now();
        drillEvents();
        tEvents += msSince(t0);
        FrameTimer::instance().advance();
        renderer.updateClipPlane();
        // the contact probe on its own (it only recomputes force and contact from the same pose)
        t0 = Clock::now();
        drill.probeContact();
        tProbe += msSince(t0);
        t0 = Clock::now();
        drill.updatePose(interactor->viewInverse);
        tPose += msSince(t0);
        t0 = Clock::now();
        drill.removeBone(interactor->removalScale);
        tRemove += msSince(t0);
        t0 = Clock::now();
        drill.updateSound();
        tSound += msSince(t0);
        t0 = Clock::now();
        interactor->tick();
        tSteer += msSince(t0);
        t0 = Clock::now();
        interactor->navigationTick();
        tNav += msSince(t0);
        lastRemoved = removed.delta();
    }
    glFinish();

    // 2. Drill frames as the program draws them: the simulation on its own thread cuts where the pointer
    // points (pushed past the surface by the wheel), and each frame is the view's tick, the hand-over
    // (snapshot, pose, upload of the changed box), the renderer's frame and the final image
    SimulationHost host(*volume, drill, drill.soundSink);
    input.drillEventSink = [&](QMouseEvent* m, QWheelEvent* w, QTabletEvent* t, EventKind kind) {
        host.drillEvent(m, w, t, kind, viewW, viewH);
    };
    host.start();
    loop.simulationRuns = true;
    drill.drilling = false;
    int circle = 0;
    // the pointer circles slowly over the bone left of the centre; the wheel pushes the bur in a notch
    // whenever it has stopped cutting
    std::uint64_t removalsBefore = host.thread().snapshot().removalSteps;
    auto pointer = [&] {
        const double a = 0.05 * circle++;
        const int x = cx - viewW / 10 + static_cast<int>(std::lround(25.0 * std::cos(a)));
        const int y = cy + static_cast<int>(std::lround(25.0 * std::sin(a)));
        loop.move(x, y, Qt::NoButton);
        const std::uint64_t removals = host.thread().snapshot().removalSteps;
        if (removals == removalsBefore) loop.wheel(x, y, 120);
        removalsBefore = removals;
    };
    // where a Drill frame's time goes: the tick, the hand-over (snapshot, pose, upload), the picture
    std::vector<double> tickParts, handOverParts, pictureParts, mainThreadCpu;
    auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return 1e3 * static_cast<double>(ts.tv_sec) + 1e-6 * static_cast<double>(ts.tv_nsec);
    };
    auto drillFrame = [&] {
        pointer();
        const double cpu0 = threadCpuMs();
        const auto t0 = Clock::now();
        loop.tick();
        const auto t1 = Clock::now();
        handOverSimulation(host, &renderer, input, false, true, Steering::Pointing);
        glFinish();
        const auto t2 = Clock::now();
        renderViewFrame(renderer, view.name(), viewW, viewH);
        glFinish();
        tickParts.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        handOverParts.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        pictureParts.push_back(msSince(t2));
        mainThreadCpu.push_back(threadCpuMs() - cpu0);
    };
    for (int i = 0; i < 60; ++i) drillFrame();
    tickParts.clear();
    handOverParts.clear();
    pictureParts.clear();
    mainThreadCpu.clear();
    std::vector<double> drillFrames;
    const std::uint64_t removalStepsStart = host.thread().snapshot().removalSteps;
    double drillMs = 0;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        drillFrame();
        drillFrames.push_back(msSince(t0));
        drillMs += drillFrames.back();
    }
    const std::uint64_t removalSteps = host.thread().snapshot().removalSteps - removalStepsStart;
    host.stop();
    input.drillEventSink = nullptr;
    const double drillFps = 1000.0 * frames / drillMs;
    snapshot("drill");

    const Distribution tick = distribution(tickTimes);
    const Distribution nav = distribution(navFrames);
    const Distribution dri = distribution(drillFrames);
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::fprintf(figures, "lp_num_threads=%s\n", lp ? lp : "default");
    std::fprintf(figures, "fbo_size=%d\n", settings.fbo_size);
    std::fprintf(figures, "view_size=%dx%d\n", viewW, viewH);
    std::fprintf(figures, "sound_device=%d\n", sound.hasDevice() ? 1 : 0);
    std::fprintf(figures, "bur_index=%d\n", settings.burIndex);
    std::fprintf(figures, "drill_sample_points=%zu\n", drill.outerSamples.size() + drill.innerSamples.size());
    std::fprintf(figures, "approach_ticks=%d\n", warm);
    std::fprintf(figures, "tick_count=%d\n", ticks);
    std::fprintf(figures, "tick_median_ms=%.3f\n", tick.median);
    std::fprintf(figures, "tick_p99_ms=%.3f\n", tick.p99);
    std::fprintf(figures, "tick_mean_ms=%.3f\n", tick.mean);
    std::fprintf(figures, "tick_max_ms=%.3f\n", tick.max);
    std::fprintf(figures, "tick_goal_2ms_met=%d\n", tick.p99 < 2.0 ? 1 : 0);
    std::fprintf(figures, "tick_voxels_removed_per_tick=%.0f\n", static_cast<double>(removedVoxels) / ticks);
    std::fprintf(figures, "tick_removing_share=%.2f\n", static_cast<double>(removingTicks) / ticks);
    std::fprintf(figures, "tick_part_events_ms=%.4f\n", tEvents / parts);
    std::fprintf(figures, "tick_part_contact_probe_ms=%.4f\n", tProbe / parts);
    std::fprintf(figures, "tick_part_pose_ms=%.4f\n", tPose / parts);
    std::fprintf(figures, "tick_part_removal_ms=%.4f\n", tRemove / parts);
    std::fprintf(figures, "tick_part_sound_ms=%.4f\n", tSound / parts);
    std::fprintf(figures, "tick_part_steering_ms=%.4f\n", tSteer / parts);
    std::fprintf(figures, "tick_part_navigation_ms=%.4f\n", tNav / parts);
    std::fprintf(figures, "app_navigate_frame_ms_median=%.1f\n", nav.median);
    std::fprintf(figures, "navigate_frame_p99_ms=%.1f\n", nav.p99);
    std::fprintf(figures, "navigate_fps=%.1f\n", navFps);
    std::fprintf(figures, "app_drill_frame_ms_median=%.1f\n", dri.median);
    std::fprintf(figures, "drill_frame_p99_ms=%.1f\n", dri.p99);
    std::fprintf(figures, "drill_frame_part_tick_ms_median=%.2f\n", distribution(tickParts).median);
    std::fprintf(figures, "drill_frame_part_handover_ms_median=%.2f\n", distribution(handOverParts).median);
    std::fprintf(figures, "drill_frame_part_picture_ms_median=%.2f\n", distribution(pictureParts).median);
    // the calling thread's own CPU time: the GL driver's vertex work, set-up and binning happen there, the
    // pixels on the rasteriser's threads
    std::fprintf(figures, "drill_frame_main_thread_cpu_ms_median=%.2f\n", distribution(mainThreadCpu).median);
    std::fprintf(figures, "drill_fps=%.1f\n", drillFps);
    std::fprintf(figures, "drill_frames_removal_steps_per_frame=%.1f\n",
                 static_cast<double>(removalSteps) / frames);
    double idleWorst = -1.0;
    for (const std::string& line : idleLines) {
        std::fputs(line.c_str(), figures);
        idleWorst = std::max(idleWorst, std::atof(line.c_str() + line.find('=') + 1));
    }
    if (idleWorst >= 0.0) std::fprintf(figures, "app_idle_cpu_percent=%.1f\n", idleWorst);
    std::fflush(figures);

    sound.shutdown();
    return 0;
}
