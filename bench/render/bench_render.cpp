// tessaroc-bench-render: the renderer offscreen on the data set at "fbo_size" from the start-of-operation
// view; prints the median milliseconds per frame of every frame path (glFinish after each frame).
// Run from the run tree's bin/.
#include <GL/glew.h>

#include "RenderHarness.h"

#include "drilling/DrillingTool.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"
#include "render/RenderTarget.h"
#include "volume/VolumeData.h"
#include "volume/VolumeManager.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tsr;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median over `frames` runs of `frame` (each ended by glFinish), after `warmup` runs.
double medianMs(int warmup, int frames, const std::function<void()>& frame) {
    for (int i = 0; i < warmup; ++i) {
        frame();
        glFinish();
    }
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        frame();
        glFinish();
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int phantom = 0;
    int frames = 15;
    int size = 0;
    bool settingsStep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings-step") {
            settingsStep = true;
        } else if (a == "--phantom" && i + 1 < argc) {
            phantom = std::atoi(argv[++i]);
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            size = std::atoi(argv[++i]);
        } else {
            std::puts(
                "usage: tessaroc-bench-render [--frames N] [--size N] [--phantom DIM]\n"
                "  default: the data set in ../Data with ../Settings/default_settings.xml");
            return a == "--help" ? 0 : 2;
        }
    }
    const auto start = Clock::now();
    QGuiApplication app(argc, argv);
    harness::OffscreenGL gl;
    if (!gl.valid()) {
        std::fprintf(stderr, "tessaroc-bench-render: no OpenGL compatibility context\n");
        return 1;
    }
    ParameterSettings settings;
    if (phantom) {
        harness::fillSettings(settings, 512);
        settings.start_operation_translation = Vector3(0.0f, 0.0f, -1.4f);
    } else {
        std::string error;
        if (!settings.readFrom(ParameterSettings::defaultSettingsPath, &error)) {
            std::fprintf(stderr, "tessaroc-bench-render: %s\n", error.c_str());
            return 1;
        }
    }
    if (size > 0) settings.fbo_size = size;
    settings.use_background = false;  // the volume view (the settings file holds the skin model view)
    ParameterSettings::setInstanceForTesting(&settings);
    harness::setViewProjection(settings.fbo_size);

    const auto setUpStart = Clock::now();
    VolumeManager manager;
    std::unique_ptr<VolumeData> ownVolume;
    VolumeData* volume = nullptr;
    if (phantom) {
        ownVolume = harness::makePhantom(phantom);
        volume = ownVolume.get();
    } else {
        const VolumeResult r = manager.loadVolumesFrom("../Data");
        if (!r.ok()) {
            std::fprintf(stderr, "tessaroc-bench-render: %s\n", r.message.c_str());
            return 1;
        }
        volume = manager.volumeData();
    }
    DrillingTool drill;
    if (phantom || !drill.loadMeshes()) harness::installSimpleDrillMeshes(drill);
    drill.setVolume(volume);
    harness::Scene scene;
    scene.drill = &drill;
    std::string error;
    if (!scene.setUp(volume, &error)) {
        std::fprintf(stderr, "tessaroc-bench-render: %s\n", error.c_str());
        return 1;
    }
    glFinish();
    const double setUpMs = millisecondsSince(setUpStart);

    const Vector3 pivot = settings.initialPivotPosition;
    float rotation = settings.start_operation_rotation;
    auto view = [&] {
        scene.setView(harness::navigationView(rotation, settings.start_operation_elevation,
                                              settings.start_operation_translation, pivot));
    };
    view();
    scene.inputs.lightMatrix = harness::lightMatrix(-0.4f, 0.3f, 2.0f, pivot);
    scene.inputs.lightPosition = transformPoint(scene.inputs.lightMatrix, Vector3());
    scene.inputs.frameStep = 0.02;
    VolumeRenderer& r = *scene.renderer;
    auto tune = [&r](const std::function<void(RenderParams&)>& change) {
        RenderParams p = r.params();
        change(p);
        r.setParams(p);
    };
    if (!settingsStep)
        tune([](RenderParams& p) { p.rayStep = 0.5f / 768.0f; });  // the peers' sample distance

    // first picture at rest, as the program shows it after start-up
    scene.inputs.mode = Navigate;
    scene.frame();
    glFinish();
    const double firstFrameMs = millisecondsSince(start);

    // moving view: the camera turns a little every frame
    scene.inputs.viewChanging = true;
    const double moving = medianMs(2, frames, [&] {
        rotation += 0.005f;
        view();
        scene.frame();
    });

    // where a moving frame's time goes: the whole frame at full and lower resolutions
    for (const float share : {1.0f, 0.5f, 0.35f, 0.25f}) {
        tune([share](RenderParams& p) { p.movingResolution = share; });
        const double ms = medianMs(1, std::max(3, frames / 2), [&] {
            rotation += 0.005f;
            view();
            scene.frame();
        });
        std::printf("render_moving_view_at_%03d_percent_ms=%.1f\n", static_cast<int>(share * 100.0f + 0.5f),
                    ms);
    }
    tune([](RenderParams& p) { p.movingResolution = RenderParams{}.movingResolution; });
    {
        // the moving frame's passes at that resolution
        auto t = [&](const char* n, const std::function<void()>& f) {
            std::printf("render_moving_pass_%s_ms=%.2f\n", n, medianMs(1, 9, f));
        };
        const int edge = static_cast<int>(std::lround(RenderParams{}.movingResolution * settings.fbo_size));
        t("clipplane", [&] { r.updateClipPlane(); });
        t("toolmask", [&] { VolumeRendererPasses{r}.toolMaskPass(); });
        t("shadow", [&] { VolumeRendererPasses{r}.shadowMapPass(false); });
        glViewport(0, 0, edge, edge);
        t("backface", [&] { VolumeRendererPasses{r}.backFacePass(); });
        t("tooldepth", [&] { VolumeRendererPasses{r}.toolDepthPass(); });
        t("scenebuffer", [&] { VolumeRendererPasses{r}.sceneBufferPass(); });
        t("entrydepth", [&] { VolumeRendererPasses{r}.entryDepthPass(); });
        t("raycast",
          [&] { VolumeRendererPasses{r}.plainRaycastPass(&r.target(VolumeRenderer::kSavedImage)); });
        glViewport(0, 0, 32, 32);
        t("entrydepth32", [&] { VolumeRendererPasses{r}.entryDepthPass(); });
        t("raycast32",
          [&] { VolumeRendererPasses{r}.plainRaycastPass(&r.target(VolumeRenderer::kSavedImage)); });
        glViewport(0, 0, 128, 128);
        t("entrydepth128", [&] { VolumeRendererPasses{r}.entryDepthPass(); });
        t("raycast128",
          [&] { VolumeRendererPasses{r}.plainRaycastPass(&r.target(VolumeRenderer::kSavedImage)); });
        glViewport(0, 0, settings.fbo_size, settings.fbo_size);
    }

    // view at rest: depth cached, the full ray casting from the first hit every frame
    scene.inputs.viewChanging = false;
    const double resting = medianMs(2, frames, [&] { scene.frame(); });
    // its ray casting alone (the rest: back-face, tool, shadow and scene passes)
    const double restingCast =
        medianMs(1, frames, [&] { VolumeRendererPasses{r}.boneTransparencyRaycastPass(); });

    // first Drill frame: full depth, then the drill ray casting into the saved image
    scene.inputs.mode = Drill;
    drill.position = transformPoint(scene.inputs.viewMatrix, Vector3(0.5f, 0.55f, 0.75f));
    // held like a pen: the handle leaves the view towards the upper right (an untilted handle points
    // straight at the eye and covers the whole view, measured below as the worst case)
    const Matrix4 tilted = Matrix4::rotationZ(-0.6f) * Matrix4::rotationX(-0.9f);
    drill.orientation = tilted;
    scene.updateDrill();
    const double drillFirst = medianMs(1, std::max(3, frames / 3), [&] {
        r.invalidateCaches();
        scene.frame();
    });

    // cached Drill update: the drill moves a little every frame over the resting view
    scene.frame();
    int step = 0;
    const double drillCached = medianMs(2, frames, [&] {
        drill.position += Vector3(0.002f * ((step++ / 10) % 2 ? -1.0f : 1.0f), 0.001f, 0.0f);
        scene.updateDrill();
        scene.frame();
    });
    // share of the target the cached updates redraw (the box around the drill's last two silhouettes)
    auto boxFraction = [&] {
        const VolumeRenderer::PixelBox& box = r.caches().eye[0].recastBox;
        const int size = settings.fbo_size;
        const int w = std::clamp(box.x1, 0, size) - std::clamp(box.x0, 0, size);
        const int h = std::clamp(box.y1, 0, size) - std::clamp(box.y0, 0, size);
        return double(std::max(w, 0)) * std::max(h, 0) / (double(size) * size);
    };
    const double tiltedBox = boxFraction();
    if (const char* png = std::getenv("TSR_BENCH_PNG")) {
        harness::writePng(
            std::string(png) + "-drill.png",
            harness::readTextureRGBA8(r.targetTexture(VolumeRenderer::kFinalImage), settings.fbo_size),
            settings.fbo_size);
        harness::writePng(std::string(png) + "-mask.png",
                          harness::readTextureRGBA8(
                              r.targetTexture(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead),
                              settings.fbo_size),
                          settings.fbo_size);
    }

    // Drill frames while bone is removed, as in the application: the bur on the bone surface moves and
    // cuts every frame, the changed box is uploaded, then the frame
    double drillRemoving = 0.0;
    long removedPerFrame = 0;
    if (!phantom) {
        const int size = settings.fbo_size;
        const std::vector<float> hits =
            harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), size);
        const size_t at = 4 * (static_cast<size_t>(size * 45 / 100) * size + size * 40 / 100);
        if (hits[at + 3] > 0.5f)
            drill.position =
                transformPoint(scene.inputs.viewMatrix, Vector3(hits[at], hits[at + 1], hits[at + 2]));
        drill.drilling = true;
        FrameTimer timer;
        timer.dt = 0.02;  // the step removal and spin take: a frame at 50 Hz
        FrameTimer::setInstanceForTesting(&timer);
        const Vector3 start = drill.position;
        int cut = 0;
        long removed = 0;
        int lastTotal = drill.removalBatch.total;
        drillRemoving = medianMs(2, frames, [&] {
            // a slow circle that sinks into the bone: fresh bone under the bur every frame
            const float a = 0.35f * static_cast<float>(cut);
            drill.position = start + Vector3(0.012f * std::cos(a), 0.012f * std::sin(a),
                                             -0.0006f * static_cast<float>(cut));
            ++cut;
            scene.updateDrill();
            drill.removeBone(1.0);
            volume->commit();
            scene.frame();
            const int total = drill.removalBatch.total;
            removed += total >= lastTotal ? total - lastTotal : total;
            lastTotal = total;
        });
        removedPerFrame = removed / std::max(cut, 1);
        FrameTimer::setInstanceForTesting(nullptr);
        drill.drilling = false;
        drill.position = start;
        scene.updateDrill();
        if (const char* png = std::getenv("TSR_BENCH_PNG"))
            harness::writePng(std::string(png) + "-removing.png",
                              harness::readTextureRGBA8(r.targetTexture(VolumeRenderer::kFinalImage), size),
                              size);
    }

    // the worst case: the handle along the view axis covers the whole view, so every ray is re-cast
    drill.orientation = Matrix4::identity();
    scene.updateDrill();
    const double drillCachedCoaxial = medianMs(2, frames, [&] {
        drill.position += Vector3(0.002f * ((step++ / 10) % 2 ? -1.0f : 1.0f), 0.001f, 0.0f);
        scene.updateDrill();
        scene.frame();
    });
    const double coaxialBox = boxFraction();
    drill.orientation = tilted;
    scene.updateDrill();
    scene.frame();
    scene.frame();

    {
        // where a cached update's time goes
        auto t = [&](const char* n, const std::function<void()>& f) {
            std::printf("render_pass_%s_ms=%.2f\n", n, medianMs(1, 9, f));
        };
        t("backface", [&] { VolumeRendererPasses{r}.backFacePass(); });
        t("toolmask", [&] { VolumeRendererPasses{r}.toolMaskPass(); });
        t("tooldepth", [&] { VolumeRendererPasses{r}.toolDepthPass(); });
        t("shadow", [&] { VolumeRendererPasses{r}.shadowMapPass(false); });
        t("scenebuffer", [&] { VolumeRendererPasses{r}.sceneBufferPass(); });
        t("cached", [&] { VolumeRendererPasses{r}.cachedDrillUpdate(); });
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("fbo_size=%d\n", settings.fbo_size);
    std::printf("ray_step=%.6f\n", r.params().rayStep);
    std::printf("lp_num_threads=%s\n", lp ? lp : "default");
    std::printf("render_setup_upload_ms=%.1f\n", setUpMs);
    std::printf("render_first_frame_since_start_ms=%.1f\n", firstFrameMs);
    std::printf("render_moving_view_ms_per_frame=%.1f\n", moving);
    std::printf("render_view_at_rest_ms_per_frame=%.1f\n", resting);
    std::printf("render_view_at_rest_raycast_pass_ms=%.1f\n", restingCast);
    std::printf("render_drill_first_frame_ms=%.1f\n", drillFirst);
    std::printf("render_drill_cached_update_ms_per_frame=%.1f\n", drillCached);
    std::printf("render_cached_over_full_drill_frame=%.3f\n", drillCached / drillFirst);
    if (!phantom) {
        std::printf("render_drill_removing_ms_per_frame=%.1f\n", drillRemoving);
        std::printf("render_drill_removing_voxels_per_frame=%ld\n", removedPerFrame);
        std::printf("render_removing_over_cached_update=%.3f\n", drillRemoving / drillCached);
    }
    std::printf("render_recast_box_fraction=%.3f\n", tiltedBox);
    std::printf("render_drill_cached_update_coaxial_ms_per_frame=%.1f\n", drillCachedCoaxial);
    std::printf("render_recast_box_fraction_coaxial=%.3f\n", coaxialBox);
    ParameterSettings::setInstanceForTesting(nullptr);
    return 0;
}
