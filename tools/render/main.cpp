// tessaroc-render: the renderer offscreen on the data set (or a phantom) through every frame path,
// one PNG per path. Run from the run tree's bin/ (the data set and Shaders are its siblings).
#include <GL/glew.h>

#include "RenderHarness.h"

#include "drilling/DrillingTool.h"
#include "render/RenderTarget.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"
#include "volume/VolumeManager.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace tsr;

namespace {

// Serves both --help and a rejected argument; main picks the exit code, 0 for the first and 2 for
// the second.
void usage() {
    std::puts(
        "usage: tessaroc-render [--phantom DIM] [--size N] [--bone-transparency 0..50] [--out DIR]\n"
        "  Renders the moving view, the view at rest, the first Drill frame, cached Drill updates,\n"
        "  stereo and a background fade, writing DIR/<path>.png (default /tmp/tessaroc-render).\n"
        "  Without --phantom the data set in ../Data and ../Settings/default_settings.xml are used.");
}

}  // namespace

int main(int argc, char** argv) {
    int phantom = 0;
    int size = 512;
    std::string out = "/tmp/tessaroc-render";
    // A negative value means the option was not given. It is tested again once the settings are
    // filled, so that the value from the file or the phantom settings stays in force.
    float transparency = -1.0f;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option matches only when another argument follows it, and ++i consumes that value. A
        // trailing "--size" therefore falls through to the usage text and exit code 2.
        if (a == "--phantom" && i + 1 < argc) {
            phantom = std::atoi(argv[++i]);
        } else if (a == "--size" && i + 1 < argc) {
            size = std::atoi(argv[++i]);
        } else if (a == "--bone-transparency" && i + 1 < argc) {
            transparency = static_cast<float>(std::atof(argv[++i]));
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // A phantom of 0 stands for the data set, so it passes without a range check. A --size that is
    // no number comes out of atoi as 0 and is refused here.
    if (size < 16 || size > 4096 || (phantom != 0 && (phantom < 16 || phantom > 512))) {
        std::fprintf(stderr, "tessaroc-render: --size must be 16..4096 and --phantom 16..512\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    // Needs the application object above. It is declared before the volume, drill and scene, so it
    // is destroyed after them and the context still exists while they release what they hold.
    harness::OffscreenGL gl;
    if (!gl.valid()) {
        std::fprintf(stderr, "tessaroc-render: no OpenGL compatibility context\n");
        return 1;
    }
    std::filesystem::create_directories(out);

    ParameterSettings settings;
    if (phantom == 0) {
        std::string error;
        if (!settings.readFrom(ParameterSettings::defaultSettingsPath, &error)) {
            std::fprintf(stderr, "tessaroc-render: %s\n", error.c_str());
            return 1;
        }
        // The size from the command line replaces the one in the file, because the read-backs
        // below take `size` as the edge length of the targets.
        settings.fbo_size = size;
        settings.use_background = false;  // the volume view (the settings file holds the skin model view)
    } else {
        harness::fillSettings(settings, size);
    }
    if (transparency >= 0.0f) settings.bone_transparency_offset = transparency;
    // Registered before the volume, drill and renderer are created. The object stays editable
    // here, and the later changes to use_stereo and use_background rely on that.
    ParameterSettings::setInstanceForTesting(&settings);
    FrameTimer timer;
    timer.dt = 0.05;  // the step removal and spin take
    FrameTimer::setInstanceForTesting(&timer);
    harness::setViewProjection(size);

    // Holds the phantom only; the data set's volume comes from the manager. Both are declared at
    // this level so that the plain pointer `volume` stays valid for the drill and the scene.
    std::unique_ptr<VolumeData> ownVolume;
    VolumeManager manager;
    VolumeData* volume = nullptr;
    if (phantom) {
        ownVolume = harness::makePhantom(phantom);
        volume = ownVolume.get();
    } else {
        const VolumeResult r = manager.loadVolumesFrom("../Data");
        if (!r.ok()) {
            std::fprintf(stderr, "tessaroc-render: %s\n", r.message.c_str());
            return 1;
        }
        volume = manager.volumeData();
    }

    DrillingTool drill;
    // With a phantom the mesh files are not even tried. With the data set a failed load falls back
    // to the simple shapes instead of ending the run.
    if (phantom || !drill.loadMeshes()) harness::installSimpleDrillMeshes(drill);
    drill.setVolume(volume);

    harness::Scene scene;
    scene.drill = &drill;
    std::string error;
    if (!scene.setUp(volume, &error)) {
        std::fprintf(stderr, "tessaroc-render: %s\n", error.c_str());
        return 1;
    }
    const Vector3 pivot = settings.initialPivotPosition;
    scene.setView(harness::navigationView(settings.start_operation_rotation,
                                          settings.start_operation_elevation,
                                          settings.start_operation_translation, pivot));
    // Replaces the view just set. The phantom fills the unit cube, so the camera looks at its
    // centre from the +z side, where the thin plate over the sinus lies.
    if (phantom) scene.setView(harness::lookAtView(Vector3(0.9f, 0.8f, 1.9f), Vector3(0.5f, 0.5f, 0.5f)));
    scene.inputs.lightMatrix = harness::lightMatrix(-0.5f, 0.4f, 2.0f, pivot);
    // The light sits at the origin of its own frame, so sending the zero vector through the matrix
    // gives its position. Recompute it whenever lightMatrix changes.
    scene.inputs.lightPosition = transformPoint(scene.inputs.lightMatrix, Vector3());
    scene.inputs.frameStep = 0.02;
    // the drill just in front of the volume centre, in the view frame
    drill.position = transformPoint(scene.inputs.viewMatrix, Vector3(0.55f, 0.55f, 0.62f));
    // held like a pen, the handle leaving the view towards the upper right
    if (!phantom) drill.orientation = Matrix4::rotationZ(-0.6f) * Matrix4::rotationX(-0.9f);
    scene.updateDrill();

    VolumeRenderer& r = *scene.renderer;
    // The read-back delivers rows bottom first and writePng expects them that way, so no flip is
    // needed. Names must differ, or a later picture replaces an earlier one.
    auto save = [&](const char* name, GLuint texture) {
        const std::string path = out + "/" + name + ".png";
        harness::writePng(path, harness::readTextureRGBA8(texture, size), size);
        std::printf("%s\n", path.c_str());
    };

    scene.inputs.mode = Navigate;
    scene.inputs.viewChanging = true;
    scene.frame();
    save("moving", r.targetTexture(VolumeRenderer::kFinalImage));

    scene.inputs.viewChanging = false;
    scene.frame();
    save("rest", r.targetTexture(VolumeRenderer::kFinalImage));

    // Drops what the Navigate frames left in the caches, so that the next frame really is a first
    // Drill frame and has to build them.
    r.invalidateCaches();
    scene.inputs.mode = Drill;
    scene.frame();
    save("drill-first-saved", r.targetTexture(VolumeRenderer::kSavedImage));
    save("drill-first-scene", r.targetTexture(VolumeRenderer::kSceneBuffer));
    save("drill-first-final", r.targetTexture(VolumeRenderer::kFinalImage));
    // Nothing is invalidated between these six moves, so they go through the cached path. The pose
    // must be updated after each change of position and before the frame that shows it.
    for (int i = 0; i < 6; ++i) {
        drill.position += Vector3(0.01f, 0.0f, 0.0f);
        scene.updateDrill();
        scene.frame();
    }
    save("drill-cached", r.targetTexture(VolumeRenderer::kFinalImage));
    // The mask targets are two apart, and maskRead selects the current one: with maskRead 1 the
    // index is kToolMask + 2.
    save("drill-mask", r.targetTexture(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead));
    std::printf("re-cast box %d %d %d %d\n", r.caches().eye[0].recastBox.x0, r.caches().eye[0].recastBox.y0,
                r.caches().eye[0].recastBox.x1, r.caches().eye[0].recastBox.y1);
    save("drill-scene", r.targetTexture(VolumeRenderer::kSceneBuffer));
    save("drill-backface", r.backFace().texture());
    save("drill-depth", r.targetTexture(VolumeRenderer::kFirstHitDepth));

    if (!phantom) {
        // drilling: put the bur on the bone surface (from the first-hit depth) left of the view centre,
        // run it and move it into the bone; the frames refresh the depth incrementally
        const std::vector<float> hits =
            harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), size);
        // Four floats per texel, rows counted from the bottom. For size 512 this is row 230,
        // column 179, so the index is 4 * (230 * 512 + 179) = 471756.
        const size_t at = 4 * (static_cast<size_t>(size * 45 / 100) * size + size * 35 / 100);
        // The fourth component tells whether the ray hit anything; without a hit the drill stays
        // where it was. The hit point is in the volume frame, while the drill's position is in the
        // view frame, hence the transform.
        if (hits[at + 3] > 0.5f)
            drill.position =
                transformPoint(scene.inputs.viewMatrix, Vector3(hits[at], hits[at + 1], hits[at + 2]));
        drill.drilling = true;
        scene.inputs.frameStep = 0.06;
        for (int i = 0; i < 24; ++i) {
            // Over the 24 rounds the bur moves 0.036 to the right and 0.072 away from the camera,
            // which looks along -z. Pose, removal, commit and frame keep this order, so each
            // picture shows the bone cut at the current position.
            drill.position += Vector3(0.0015f, 0.0f, -0.003f);
            scene.updateDrill();
            drill.removeBone(1.0);
            volume->commit();
            scene.frame();
        }
        drill.drilling = false;
        scene.inputs.frameStep = 0.02;
        save("drilled", r.targetTexture(VolumeRenderer::kFinalImage));
        drill.position += Vector3(0.25f, 0.25f, 0.1f);  // move aside to see the hole
        scene.updateDrill();
        for (int i = 0; i < 3; ++i) scene.frame();
        save("drilled-hole", r.targetTexture(VolumeRenderer::kFinalImage));
    }

    settings.use_stereo = true;
    scene.inputs.mode = Navigate;
    for (int i = 0; i < 4; ++i) scene.frame();
    save("stereo", r.targetTexture(VolumeRenderer::kOutput));
    settings.use_stereo = false;

    // The frame steps add up to 0.5 and then 1.1 against a transition time of 1, so the first
    // picture falls in the middle of the fade and the second after its end.
    settings.tranisiton_time = 1.0f;
    r.startFade(true);
    scene.inputs.frameStep = 0.5;
    scene.frame();
    save("fade", r.targetTexture(VolumeRenderer::kFinalImage));
    settings.use_background = true;
    scene.inputs.frameStep = 0.6;
    scene.frame();
    scene.frame();
    save("background", r.targetTexture(VolumeRenderer::kFinalImage));

    // the paused overview with the skin model, as the program starts
    scene.setView(harness::navigationView(settings.initial_rotation, settings.initial_elevation,
                                          settings.initialTranslation, settings.initialPivotPosition));
    // use_background is still true from the fade above, which is what brings the skin model into
    // this picture.
    scene.inputs.mode = Paused;
    scene.inputs.viewChanging = true;
    scene.frame();
    save("overview", r.targetTexture(VolumeRenderer::kFinalImage));

    // Both objects live on main's stack, so the singletons must let go of them before it returns.
    ParameterSettings::setInstanceForTesting(nullptr);
    FrameTimer::setInstanceForTesting(nullptr);
    return 0;
}
