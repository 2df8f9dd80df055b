// Cost of the whole overlay layer per frame into a 512 x 512 framebuffer, GL work included (glFinish).
#include <GL/glew.h>

#include "overlay/Overlay.h"
#include "settings/ParameterSettings.h"

#include <GL/freeglut.h>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kSize = 512;
// Borrowed pointer through which prepare() and the benchmark reach the overlay that main owns. It
// is set only after start() and resize(), and cleared before the owner is destroyed, so benchmarks
// may run only in between.
tsr::Overlay* overlay = nullptr;

// The order matters: the registration below runs the values from Idle (0) to Everything (4), so a
// scene added after Everything would not be measured.
enum Scene { Idle, Message, Menu, Bars, Everything };

// Idle: the two bar icons and the key hint. Then the message box, the open menu with its strip,
// both bars open, and all of them together.
void prepare(int scene) {
    // All scenes share one overlay, so the menu and both bars are reset first; otherwise a scene
    // would inherit what the previous one left open.
    overlay->menu.close();
    overlay->bars.define(" Haptics iconify ");
    overlay->bars.define(" Stereo iconify ");
    if (scene == Menu || scene == Everything) {
        overlay->menu.openAt(tsr::Vector3(50, 50, 0));
        overlay->menu.selected = tsr::ToolMenu::kSharpBur;
    }
    if (scene != Bars && scene != Everything) return;
    for (const char* name : {"Haptics", "Stereo"}) {
        overlay->drawOverlayStep(1, 0.001f);
        const tsr::tweakbar::Rect r = overlay->bars.iconRect(name);
        // A press and a release at the same point, 4 pixels in from the icon's x0 and y0, make one
        // click that opens the bar.
        overlay->forwardPointer(static_cast<int>(r.x0 + 4), static_cast<int>(r.y0 + 4), true);
        overlay->forwardPointer(static_cast<int>(r.x0 + 4), static_cast<int>(r.y0 + 4), false);
    }
}

void BM_Overlay(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    prepare(scene);
    const bool message = scene == Message || scene == Everything;
    for (auto _ : state) {
        // Tested before every draw, because the number of iterations is chosen by the library and
        // one message may not last the run.
        if (message && overlay->messageTimer() > 1.0f) overlay->showMessage("Warning: Dura touched");
        overlay->drawOverlayStep(3, 0.001f);
        glFinish();
    }
}
BENCHMARK(BM_Overlay)->DenseRange(Idle, Everything)->ArgNames({"scene"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QSurfaceFormat format;
    format.setVersion(2, 1);  // a compatibility context
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    // GLUT gets its own argument list, so it cannot consume options meant for the benchmark
    // library.
    int glutArgc = 1;
    char name[] = "bench";
    char* glutArgv[] = {name, nullptr};
    glutInit(&glutArgc, glutArgv);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "tessaroc-bench-overlay: no OpenGL context\n");
        return 1;
    }
    // Must be set before glewInit(), which in turn needs the context made current above.
    glewExperimental = GL_TRUE;
    glewInit();
    GLuint fbo = 0, colour = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, kSize, kSize);

    tsr::ParameterSettings settings;
    tsr::ParameterSettings::setInstanceForTesting(&settings);
    auto own = std::make_unique<tsr::Overlay>();
    std::string error;
    if (!own->start(&error)) {
        std::fprintf(stderr, "tessaroc-bench-overlay: %s\n", error.c_str());
        return 1;
    }
    own->resize(kSize, kSize);
    overlay = own.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    overlay = nullptr;
    // The overlay goes while the context and settings, declared earlier, still exist.
    own.reset();
    return 0;
}
