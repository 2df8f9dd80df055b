#pragma once

#include <GL/glew.h>

#include "math/Matrix4.h"
#include "loaders/GlResource.h"
#include "render/RenderParams.h"
#include "math/Vector3.h"
#include "settings/InputMode.h"
#include "settings/LoadResult.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

class DrillingTool;
class FramebufferPool;
class ProxyGeometry;
class RenderTarget;
class SceneLayer;
class ShaderContext;
class ShaderProgram;
class StereoCompositor;
class VolumeData;

/// What one frame reads from the interaction, light, timer and drill modules; the app fills it from the
/// singletons (the default source), the harness and the tests fill it themselves.
struct RenderInputs {
    int mode = Paused;
    bool viewChanging = false;
    Matrix4 viewMatrix;                       // volume frame -> view frame (the navigation camera)
    Matrix4 viewInverse;                      // view frame -> volume frame
    double frameStep = 0.01;                  // FrameTimer dt in seconds; the frame clamps it to 1 s
    Vector3 lightPosition{0.5f, 1.5f, 1.5f};  // volume frame
    Matrix4 lightMatrix;  // light frame -> volume frame; its inverse is the view from the light
    const DrillingTool* drill = nullptr;    // pose arrays, drilling flag and drawing; null: no drill
    std::function<void()> drawLightMarker;  // LightSource::drawMarker; empty: no marker

    Vector3 cameraPosition() const { return {viewInverse.m[3], viewInverse.m[7], viewInverse.m[11]}; }
    Vector3 cameraDirection() const { return {viewInverse.m[2], viewInverse.m[6], viewInverse.m[10]}; }
    Vector3 cameraUp() const { return {viewInverse.m[1], viewInverse.m[5], viewInverse.m[9]}; }
    bool drilling() const;
};

/// The one object that draws the 3D view: render targets, programs, transfer tables, meshes, caches and
/// passes.
class VolumeRenderer {
public:
    static constexpr int kTargetCount = 20;
    // Target indices (e = eye 0/1, p = ping-pong 0/1).
    static constexpr int kFinalImage = 0;  // + e
    static constexpr int kSavedImage = 2;  // + e
    static constexpr int kSceneBuffer = 4;
    static constexpr int kFirstHitDepth = 5;  // + e
    // 7 and 8 stay free (no second-hit targets): target(7) and target(8) do not exist
    static constexpr int kFirstHitCopy = 9;  // + e
    static constexpr int kShadowMap = 11;    // + shadow index
    static constexpr int kToolMask = 13;     // + e + 2p
    // 17 and 18 stay free: the re-cast region is read from the two tool masks
    static constexpr int kOutput = 19;

    /// One program per file and stage, in the order of creation.
    enum Program : int {
        RaycastDrillFragment,
        RaycastDrillVertex,
        RaycastFragment,
        RaycastVertex,
        ToolDepthVertex,
        ToolDepthFragment,
        MetalVertex,
        MetalFragment,
        DepthVertex,
        DepthFragment,
        DepthExpVertex,
        DepthExpFragment,
        DepthIIVertex,
        DepthIIFragment,
        ShadowMapVertex,
        ShadowMapFragment,
        ParticleVertex,
        ParticleFragment,
        FboCopyVertex,
        FboCopyFragment,
        SceneVertex,
        SceneFragment,
        AnaglyphVertex,
        AnaglyphFragment,
        EdgeSmoothFragment,
        CombineFragment,
        ProgramCount
    };

    /// Fields from the settings (ParameterSettings::instance()); builds the proxy and cuts it with the
    /// initial clip plane. No GL call.
    VolumeRenderer();
    ~VolumeRenderer();
    VolumeRenderer(const VolumeRenderer&) = delete;
    VolumeRenderer& operator=(const VolumeRenderer&) = delete;

    /// Creates every GL resource (context current): targets, the 14 program files, light, cube map,
    /// warning background, ear and drape lists and maps. False (with a reason) when a target or a
    /// program cannot be made; the caller ends the process.
    bool setUp(std::string* error = nullptr);
    /// How setUp's ear and drape meshes loaded (the first that failed). Tools draw without them; the
    /// program refuses to start.
    const LoadResult& sceneMeshes() const { return sceneMeshes_; }

    /// What the picture looks like. A new value clears exactly the caches that depend on what changed;
    /// tables are uploaded by the next frame (or buildAlphaTable / buildColourTable).
    void setParams(const RenderParams& next);
    const RenderParams& params() const { return params_; }

    /// Draws one frame into the targets (viewport already set to "fbo_size").
    void renderFrame();
    /// The frame's picture (displayTexture) over the whole of a framebuffer of width x height pixels.
    void present(GLuint framebuffer, int width, int height) const;
    /// The volume went back to an earlier state (undo): the first hits and the saved picture are stale.
    void volumeRestored();
    /// Every tick before painting: rebuilds the near clip plane from the camera and cuts the proxy.
    void updateClipPlane();
    /// Window size; the view counts as moving; depth caches cleared.
    void resize(int width, int height);
    /// Clears every saved-image and depth flag.
    void invalidateCaches();

    void buildAlphaTable();
    void buildColourTable();
    void buildBoneTransparencyTable();
    /// The segment opacities / colours from the settings: rebuilt at once, the depth flags cleared.
    void alphaTableChanged();
    void colourTableChanged();
    /// A background fade starts (towards the skin-model view or back to the volume).
    void startFade(bool toBackground);
    /// A fade is running: the frames change by themselves.
    bool animating() const;
    /// reload() on every program, then 500 ms sleep.
    void reloadShaders();

    /// The store whose four textures the passes sample (not owned).
    /// Also builds the coarse occupancy grid of empty-space skipping from its label and bone textures.
    void setVolume(VolumeData* store);
    /// Occupancy block edge in voxels.
    static constexpr int kOccupancyBlock = 8;

    /// Window rectangle in pixels, [x0, x1) x [y0, y1); the default covers any target.
    struct PixelBox {
        int x0 = 0, y0 = 0, x1 = 1 << 20, y1 = 1 << 20;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };
    /// What the caches of one eye hold (in mono, eye 0).
    struct EyeCache {
        bool surfaceDepthValid = false;  // stereo: the first-hit target holds this eye's view
        bool savedImageValid = false;    // stereo: the saved image is this eye's drill picture
        /// The final image is the saved image with the scene layer over it (set by a cached update,
        /// cleared by every other write of either): only then may the next cached update leave the pixels
        /// outside the box alone.
        bool finalMatchesSaved = false;
        /// Bounds of the silhouette each tool mask holds (ping-pong index); everything when not known.
        PixelBox maskBox[2];
        /// Bounds of the re-cast region: the union of the two masks.
        PixelBox recastBox;
        /// Where the drill's head has been (enlarged silhouettes) while drilling since the first hits
        /// were last renewed.
        PixelBox removalBox{0, 0, 0, 0};
        int maskWrite = 0, maskRead = 1;
        /// What the scene layer drew outside the drill at the last cached update.
        std::array<float, 6> lastSceneOutsideDrill{};
    };
    struct Caches {
        bool depthValid = false;       // mono: the first-hit target holds the current view
        bool savedImageValid = false;  // mono: the saved image is the drill picture of the current view
        EyeCache eye[2];
    };
    /// The cache state (tests read it); only the renderer changes it.
    const Caches& caches() const { return caches_; }
    /// Tests that stage a cache state.
    Caches& cachesForTesting() { return caches_; }

    // Targets and programs.
    RenderTarget& target(int index) const { return *targets[index]; }
    RenderTarget& backFace() const { return *backFaceTarget; }
    GLuint targetTexture(int index) const;
    /// Texture the GL view draws to the window: target 19 in stereo, else target 0.
    GLuint displayTexture() const;
    ShaderProgram& program(Program p) const { return *programs[p]; }

    /// Where renderFrame and updateClipPlane read the camera, mode, light, timer and drill from.
    /// Default: InputManager, LightSource, FrameTimer and DrillingTool singletons.
    void setInputSource(std::function<RenderInputs()> source) { inputSource_ = std::move(source); }
    const std::function<RenderInputs()>& inputSource() const { return inputSource_; }
    /// Called where the view must be treated as moving (resize, clip distance change).
    void setViewChangingHook(std::function<void()> hook) { markViewChanging_ = std::move(hook); }
    /// Makes sure the light exists and computes its matrices once (set-up step). Default: LightSource.
    void setLightSetUp(std::function<void()> setUp) { setUpLight_ = std::move(setUp); }

    // ---- what tests read (the renderer alone changes it)
    int currentEye() const { return eye; }
    /// Stereo: true when the next frame draws eye 0.
    bool eyeToggled() const { return eyeToggle; }
    int depthUpdates() const { return depthUpdateCount; }
    /// Seconds gathered towards the next incremental first-hit update.
    double drillClock() const { return drillTime; }
    float fadeTime() const { return transitionTime; }
    bool fadingToBackground() const { return fadeToBackground; }
    bool fadingToVolume() const { return fadeToVolume; }
    int shadowMapWritten() const { return shadowWriteIndex; }
    int shadowMapRead() const { return shadowReadIndex; }
    const ProxyGeometry& proxyGeometry() const { return *proxy; }
    const float* alphaTableValues() const { return alphaTable; }
    GLuint alphaTableName() const { return alphaTableTexture.get(); }
    GLuint colourTableName() const { return colourTableTexture.get(); }
    GLuint boneTransparencyTableName() const { return boneTransparencyTexture.get(); }
    GLuint earListName() const { return earList.get(); }
    GLuint drapeListName() const { return drapeList.get(); }
    const SceneLayer& scene() const { return *sceneLayer; }

    // ---- tests that stage a state
    /// The inputs a pass called on its own reads (a frame takes them from the input source).
    void setInputsForTesting(const RenderInputs& next) { inputs = next; }
    /// The incremental first-hit update counts from zero again.
    void resetDepthUpdatesForTesting() {
        drillTime = 0.0;
        depthUpdateCount = 0;
    }
    /// Ear and drape lists of the test's own in place of the mesh files' (freed with the renderer).
    void setSceneListsForTesting(GlDisplayList ear, GlDisplayList drape) {
        earList = std::move(ear);
        drapeList = std::move(drape);
    }
    SceneLayer& sceneForTesting() { return *sceneLayer; }

    /// Whether the skin-model scene is drawn: the setting, or within a fade the picture being made.
    bool useBackground() const;
    /// "use_light" of the ray-casting passes: 0 with the near plane inside the cube or lighting off.
    float useLight() const;

private:
    friend struct VolumeRendererPasses;
    /// Window bounds of the drill silhouette (the enlarged head alone, and with the handle) under the
    /// current projection, frame and viewport.
    struct Silhouette {
        PixelBox head, whole;
    };
    Silhouette silhouetteBoxes() const;
    // ---- passes (one function per pass; the current eye selects the per-eye targets)
    void backFacePass();
    /// Into the final image of the eye, or the given target.
    void plainRaycastPass(RenderTarget* into = nullptr);
    void drillRaycastPass();
    void boneTransparencyRaycastPass();
    void cachedDrillUpdate();
    void entryDepthPass();
    /// The first hit of every ray into the eye's first-hit target.
    void surfaceDepthPass();
    /// The first hits again where the drill's head has been (removal moved them); the rest are kept.
    void surfaceDepthUpdate();
    void shadowMapPass(bool leaveOutBackground);
    /// The drill's surface into the exit points (with them drawn first: withExitPoints).
    void toolDepthPass(bool withExitPoints = false);
    void toolMaskPass();
    void sceneBufferPass();
    /// The scene layer into the bound target under the frame's view matrix.
    /// headShape: the drill's head as its shape (drawHeadShape), not the fluted bur.
    void drawSceneLayer(bool headShape = false);

    // ---- frames: each builds its plan of passes from the cache state and runs it
    void monoFrame();
    /// One eye per frame, alternating; the anaglyph of both eyes into the output target.
    void stereoFrame();
    void fadeFrame(bool toVolume);
    // flag groups
    void clearSavedImageFlags();
    void clearDepthFlags();
    /// The table contents from the settings (no GL).
    void fillAlphaTable();
    void fillColourTable();

    // ---- fields (in the documented order)
    int eye = 0;
    std::unique_ptr<ProxyGeometry> proxy;
    ShaderContext* shaderContext = nullptr;
    FramebufferPool* framebufferPool = nullptr;
    std::unique_ptr<RenderTarget> backFaceTarget;
    std::array<std::unique_ptr<RenderTarget>, kTargetCount> targets;
    int shadowWriteIndex = 0;
    int shadowReadIndex = 1;
    Vector3 clipPlanePoint{0.5f, 0.5f, 1.5f};
    Vector3 clipPlaneNormal;  // (0.1, 0.1, 1) normalised
    float clipDistance = 0.0f;
    int viewWidth = 512;
    int viewHeight = 512;
    float alphaTable[256] = {};
    float boneTransparencyTable[256] = {};
    float colourTable[256 * 4] = {};
    float transitionTime = 0.0f;
    bool fadeToVolume = false;
    bool fadeToBackground = false;
    // every GL name the renderer makes is owned by a handle and freed with it
    GlTexture alphaTableTexture;
    GlTexture boneTransparencyTexture;
    GlTexture colourTableTexture;
    GlTexture cubeMap;
    GlTexture warningBackground;
    GlDisplayList earList;
    GlTexture earDiffuse, earSpecular, earNormal;
    GlDisplayList drapeList;
    GlTexture drapeDiffuse, drapeNormal;
    std::array<std::unique_ptr<ShaderProgram>, ProgramCount> programs;
    VolumeData* volume = nullptr;
    float viewMatrixGL[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Matrix4 viewMatrix;
    Matrix4 inverseViewMatrix;

    // Frame state carried between frames.
    double drillTime = 0.0;
    int depthUpdateCount = 0;
    bool eyeToggle = false;
    /// Inputs of the frame being drawn (refreshed by renderFrame and updateClipPlane).
    RenderInputs inputs;
    /// Light view-projection the last shadow-map pass drew with (column-major): what the drill
    /// programs compare against.
    float lightProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    std::unique_ptr<SceneLayer> sceneLayer;
    std::unique_ptr<StereoCompositor> stereoCompositor;

    /// One step of a frame. Besides the passes: the picture a fade draws (AsBackground, AsVolume,
    /// AsSetting), a moving view's reduced viewport, its coarse cast and its enlargement, a stereo eye's
    /// camera and its restoration.
    enum class Pass : unsigned char {
        BackFace,
        SurfaceDepth,  // and marks the first hits valid
        SurfaceDepthUpdate,
        ToolMask,
        ToolDepth,
        ExitPointsAndToolDepth,  // BackFace and ToolDepth in one binding of the target
        ShadowMap,
        ShadowMapWithoutScene,
        SceneBuffer,
        EntryDepth,
        PlainRaycast,
        DrillRaycast,
        BoneTransparencyRaycast,
        CachedDrillUpdate,
        SceneOver,       // the scene layer over the eye's final image (cleared first with the scene)
        SceneOverSaved,  // the same over the eye's saved image
        AsBackground,
        AsVolume,
        AsSetting,
        ReducedViewport,
        CoarseRaycast,
        Enlarge,
        EyeCamera,
        RestoreCamera,
    };
    /// Scissor of a step, active only when the frame ends with a boxed cached update.
    enum class Clip : unsigned char { None, ToolBox, RecastBox };
    struct Step {
        Pass pass = Pass::BackFace;
        Clip clip = Clip::None;
    };
    struct FramePlan {
        std::array<Step, 16> steps{};  // the longest plan (the fade) has 12
        int count = 0;
        bool stereo = false;  // the caches of the current eye, not the mono ones
        void add(Pass pass, Clip clip = Clip::None);
    };
    FramePlan monoPlan();
    FramePlan eyePlan(int e);
    FramePlan fadePlan();
    /// Runs the steps in order, each inside its scissor; every pass binds and unbinds through its guards.
    void runPlan(const FramePlan& plan);
    void runStep(Pass pass, bool stereo);
    bool boxedUpdateAhead(bool stereo) const;
    std::array<GLint, 4> restViewport_{};
    int reducedEdge_ = 0;
    /// The reduced picture of a moving view cut into pieces, each drawn into a cell of its own (with a
    /// one-pixel apron): pixels (x, y) of the piece land at (cellX, cellY).
    struct Piece {
        int x = 0, y = 0, width = 0, height = 0;
        int cellX = 0, cellY = 0;
    };
    std::vector<Piece> pieces_;  // empty: the reduced picture in the corner, whole
    void layOutPieces(int size);
    bool piecesAllowed() const;
    /// Draws once, or once per piece with its viewport and scissor.
    void drawInPieces(const std::function<void()>& draw);
    void enlargePieces(GLuint texture, int size);

    void drawProxy();
    /// Into the bound target: cleared, then the proxy's back faces (the exit points).
    void drawExitPoints();
    void drawExitFaces();
    // binds the target, clears it and draws the proxy through the programs already bound
    void drawProxyInto(RenderTarget& out);
    void drawSceneOver(RenderTarget& out, bool clear);
    void takeNavigationView();
    void uploadTable(GlTexture& texture, GLenum format, const float* data, const char* releaseLine);
    void bindVolumeTextures(ShaderProgram& fragment);
    void setCommonRaycastParameters(ShaderProgram& fragment);
    void setDrillRaycastParameters(ShaderProgram& fragment, float useStencil);
    void setDepthParameters(ShaderProgram& fragment);
    /// previousHits: a copy of the first hits, where each ray's search may start (0: at the entry).
    void firstHitPass(RenderTarget& destination, bool clearColour, GLuint previousHits = 0);
    /// Copies the box (clamped to the target) of the bound framebuffer into the same texels of texture.
    static void copyBoxInto(GLuint texture, const PixelBox& box, int size);
    void drawDrillSilhouette();

    void buildOccupancy();
    /// Whether the cached update of the current eye may stay inside its re-cast box.
    bool cachedUpdateBoxed() const;
    /// What the scene layer draws outside the drill; a change makes the next cached update a full one.
    std::array<float, 6> sceneOutsideDrill() const;

    RenderParams params_;
    LoadResult sceneMeshes_;
    std::function<RenderInputs()> inputSource_;
    std::function<void()> markViewChanging_;
    std::function<void()> setUpLight_;
    Caches caches_;
    std::optional<bool> backgroundOverride_;  // set only inside a fade frame
    bool alphaUploadDue_ = false, colourUploadDue_ = false, occupancyDue_ = false;
    /// The exit-point target may hold tool or mesh surfaces (alpha 1), where rays stop.
    bool exitsHoldSurfaces_ = true;
    void uploadDueTables();

    GlTexture whiteColourVolume;
    GlTexture occupancyTexture;  // one texel per block; a single "occupied" texel when unknown
};

/// The single passes, for the tests that stage one and the render benchmark that times each; frames
/// run them through their plans.
struct VolumeRendererPasses {
    VolumeRenderer& r;
    void backFacePass() { r.backFacePass(); }
    void plainRaycastPass(RenderTarget* into = nullptr) { r.plainRaycastPass(into); }
    void drillRaycastPass() { r.drillRaycastPass(); }
    void boneTransparencyRaycastPass() { r.boneTransparencyRaycastPass(); }
    void cachedDrillUpdate() { r.cachedDrillUpdate(); }
    void entryDepthPass() { r.entryDepthPass(); }
    void surfaceDepthPass() { r.surfaceDepthPass(); }
    void surfaceDepthUpdate() { r.surfaceDepthUpdate(); }
    void shadowMapPass(bool leaveOutBackground) { r.shadowMapPass(leaveOutBackground); }
    void toolDepthPass() { r.toolDepthPass(); }
    void toolMaskPass() { r.toolMaskPass(); }
    void sceneBufferPass() { r.sceneBufferPass(); }
    void drawSceneLayer() { r.drawSceneLayer(); }
};

}  // namespace tsr
