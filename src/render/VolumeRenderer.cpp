#include <GL/glew.h>

#include "render/VolumeRenderer.h"

#include "drilling/DrillingTool.h"
#include "interaction/InputManager.h"
#include "interaction/LightSource.h"
#include "loaders/ImageLoader.h"
#include "loaders/ObjReader.h"
#include "render/FramebufferPool.h"
#include "render/ProxyGeometry.h"
#include "render/RenderTarget.h"
#include "render/SceneLayer.h"
#include "render/ShaderContext.h"
#include "render/ShaderProgram.h"
#include "render/StereoCompositor.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace tsr {

namespace {

// read-only: no frame writes a setting (what a frame changes lives in the renderer)
const ParameterSettings& settings() {
    return ParameterSettings::instance();
}

struct ProgramFile {
    const char* file;
    ShaderStage stage;
};

// Creation order: file by file, stages in the order each file lists them.
constexpr ProgramFile kProgramFiles[VolumeRenderer::ProgramCount] = {
    {"../Shaders/raycastingShaderDrill.cg", ShaderStage::Fragment},
    {"../Shaders/raycastingShaderDrill.cg", ShaderStage::Vertex},
    {"../Shaders/raycasting_shader.cg", ShaderStage::Fragment},
    {"../Shaders/raycasting_shader.cg", ShaderStage::Vertex},
    {"../Shaders/toolDepthShader.cg", ShaderStage::Vertex},
    {"../Shaders/toolDepthShader.cg", ShaderStage::Fragment},
    {"../Shaders/metalShader.cg", ShaderStage::Vertex},
    {"../Shaders/metalShader.cg", ShaderStage::Fragment},
    {"../Shaders/depthShader.cg", ShaderStage::Vertex},
    {"../Shaders/depthShader.cg", ShaderStage::Fragment},
    {"../Shaders/depthShaderExp.cg", ShaderStage::Vertex},
    {"../Shaders/depthShaderExp.cg", ShaderStage::Fragment},
    {"../Shaders/depthShaderII.cg", ShaderStage::Vertex},
    {"../Shaders/depthShaderII.cg", ShaderStage::Fragment},
    {"../Shaders/ShadowMapShader.cg", ShaderStage::Vertex},
    {"../Shaders/ShadowMapShader.cg", ShaderStage::Fragment},
    {"../Shaders/ParticleShader.cg", ShaderStage::Vertex},
    {"../Shaders/ParticleShader.cg", ShaderStage::Fragment},
    {"../Shaders/FboCopyShader.cg", ShaderStage::Vertex},
    {"../Shaders/FboCopyShader.cg", ShaderStage::Fragment},
    {"../Shaders/sceneShader.cg", ShaderStage::Vertex},
    {"../Shaders/sceneShader.cg", ShaderStage::Fragment},
    {"../Shaders/StereoAnaglyphCombineShader.cg", ShaderStage::Vertex},
    {"../Shaders/StereoAnaglyphCombineShader.cg", ShaderStage::Fragment},
    {"../Shaders/EdgeSmoothShader.cg", ShaderStage::Fragment},
    {"../Shaders/CombineShader.cg", ShaderStage::Fragment},
};

struct TargetSpec {
    int index;
    GLenum format;
};

// Creation order of the numbered targets (after the back-face target). Indices 7 and 8 (a second hit
// behind the first) are not made: no pass reads them.
constexpr TargetSpec kTargetOrder[] = {
    {0, GL_RGBA16F_ARB},
    {1, GL_RGBA16F_ARB},
    {2, GL_RGBA16F_ARB},
    {3, GL_RGBA16F_ARB},
    {4, GL_RGBA16F_ARB},
    {11, GL_LUMINANCE_ALPHA32F_ARB},
    {12, GL_LUMINANCE_ALPHA32F_ARB},
    {13, GL_LUMINANCE},
    {15, GL_LUMINANCE},
    {14, GL_LUMINANCE},
    {16, GL_LUMINANCE},
    {5, GL_RGBA16F_ARB},
    {6, GL_RGBA16F_ARB},
    {9, GL_RGBA16F_ARB},
    {10, GL_RGBA16F_ARB},
    {19, GL_RGBA16F_ARB},
};

RenderInputs singletonInputs() {
    RenderInputs in;
    InputManager& input = InputManager::instance();
    LightSource& light = LightSource::instance();
    in.mode = input.mode;
    in.viewChanging = input.isViewChanging();
    in.viewMatrix = input.viewMatrix();
    in.viewInverse = input.viewInverse();
    in.frameStep = FrameTimer::instance().dt;
    in.lightPosition = light.position;
    in.lightMatrix = light.lightMatrix;
    in.drill = &DrillingTool::instance();
    in.drawLightMarker = [&light] { light.drawMarker(); };
    return in;
}

void setClearColour(const Vector3& c) {
    glClearColor(c.x(), c.y(), c.z(), 0.0f);
}

void clearTarget() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// One white texel: stands in for a missing colour volume so that the tissue keeps its table colours.
GlTexture makeWhiteLayer() {
    GLuint name = 0;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_FLOAT, white);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    return GlTexture(name);
}

// A pass's two programs bound for a scope: the unbinds run on every way out, so that no program of a
// pass reaches the next one or the overlay.
struct ScopedPass {
    ScopedPass(ShaderProgram& v, ShaderProgram& f) : vertex(v), fragment(f) {
        vertex.bind();
        fragment.bind();
    }
    ~ScopedPass() {
        vertex.unbind();
        fragment.unbind();
    }
    ScopedPass(const ScopedPass&) = delete;
    ScopedPass& operator=(const ScopedPass&) = delete;
    ShaderProgram& vertex;
    ShaderProgram& fragment;
};

// Restricts drawing and clearing to a box while alive; inactive, it changes nothing.
class ScissorGuard {
public:
    ScissorGuard(const VolumeRenderer::PixelBox& box, bool active) : active_(active) {
        if (!active_) return;
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x0, box.y0, std::max(box.x1 - box.x0, 0), std::max(box.y1 - box.y0, 0));
    }
    ~ScissorGuard() {
        if (active_) glDisable(GL_SCISSOR_TEST);
    }
    ScissorGuard(const ScissorGuard&) = delete;
    ScissorGuard& operator=(const ScissorGuard&) = delete;

private:
    bool active_;
};

VolumeRenderer::PixelBox unite(const VolumeRenderer::PixelBox& a, const VolumeRenderer::PixelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

constexpr VolumeRenderer::PixelBox kNoPixels{0, 0, 0, 0};

// Empty and a failure naming the file when it cannot be read.
GlDisplayList loadMeshList(const std::string& path, LoadResult& result) {
    ObjReader reader;
    std::unique_ptr<ObjMesh> mesh;
    if (const LoadResult read = reader.read_obj_file(path, mesh); !read) {
        Log::instance().line() << "Mesh " << path << " not loaded: " << read.message;
        if (result) result = LoadResult::failure("cannot load the mesh " + path + ": " + read.message);
        return {};
    }
    // normals and texture coordinates: the scene program lights the ear and drape by their normals
    GlDisplayList list(mesh->buildDisplayList(2));
    mesh->freeArrays();
    return list;
}

}  // namespace

bool RenderInputs::drilling() const {
    return drill != nullptr && drill->drilling;
}

VolumeRenderer::VolumeRenderer() : proxy(std::make_unique<ProxyGeometry>()) {
    const ParameterSettings& s = settings();
    clipPlaneNormal = Vector3(0.1f, 0.1f, 1.0f).normalised();
    proxy->cut(Plane(clipPlanePoint, clipPlaneNormal));
    clipDistance = s.distance_to_camera_clipplane;
    params_ = paramsFromSettings(s);
    inputSource_ = singletonInputs;
    markViewChanging_ = [] { InputManager::instance().markViewChanging(); };
    setUpLight_ = [] { LightSource::instance().recompute(); };
}

VolumeRenderer::~VolumeRenderer() = default;

bool VolumeRenderer::setUp(std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    shaderContext = &ShaderContext::instance();
    framebufferPool = &FramebufferPool::instance();
    const int size = settings().fbo_size;
    if (size <= 0) return fail("fbo_size must be positive");
    viewWidth = size;
    viewHeight = size;

    backFaceTarget = std::make_unique<RenderTarget>(size, GL_RGBA16F_ARB, *framebufferPool);
    if (!backFaceTarget->isValid())
        return fail("render target could not be made: " + backFaceTarget->error());
    for (const TargetSpec& spec : kTargetOrder) {
        targets[spec.index] = std::make_unique<RenderTarget>(size, spec.format, *framebufferPool);
        if (!targets[spec.index]->isValid())
            return fail("render target could not be made: " + targets[spec.index]->error());
    }

    for (int p = 0; p < ProgramCount; ++p) {
        programs[p] =
            std::make_unique<ShaderProgram>(kProgramFiles[p].file, kProgramFiles[p].stage, *shaderContext);
        if (!programs[p]->isCompiled())
            return fail(std::string("shader program could not be compiled: ") + kProgramFiles[p].file + " (" +
                        stageName(kProgramFiles[p].stage) + "), see shader_log.txt");
    }

    if (setUpLight_) setUpLight_();

    // the loaders hand back bare names: each goes into its handle at once
    auto owned = [](GlTexture& handle, const auto& load) {
        unsigned int name = 0;
        load(name);
        handle.reset(name);
    };
    // the cube-map loader initialises the image library, so it goes first
    owned(cubeMap, [](unsigned int& n) { loadCubeMap(n); });
    owned(warningBackground, [](unsigned int& n) { loadTextureRGBA("../Data/Textures/warningback.png", n); });
    auto rgb = [&](GlTexture& handle, const char* path) {
        owned(handle, [path](unsigned int& n) { loadTextureRGB(path, n); });
    };

    sceneMeshes_ = LoadResult::success();
    earList = loadMeshList("../Data/Ear_From_ZBrush_jvq.OBJ", sceneMeshes_);
    rgb(earDiffuse, "../Data/Ear_Diffuse.jpg");
    rgb(earNormal, "../Data/Ear_Normal.jpg");
    rgb(earSpecular, "../Data/Ear_Specular.jpg");
    drapeList = loadMeshList("../Data/cloth_1_apr.obj", sceneMeshes_);
    rgb(drapeDiffuse, "../Data/Cloth_Diffuse_Map.jpg");
    rgb(drapeNormal, "../Data/Cloth_NormalObject_Map_Tiled_03.jpg");

    whiteColourVolume = makeWhiteLayer();
    buildOccupancy();  // "everything occupied" until a volume arrives

    SceneLayer::Programs scenePrograms;
    scenePrograms.metalVertex = programs[MetalVertex].get();
    scenePrograms.metalFragment = programs[MetalFragment].get();
    scenePrograms.sceneVertex = programs[SceneVertex].get();
    scenePrograms.sceneFragment = programs[SceneFragment].get();
    SceneLayer::Resources resources;
    resources.cubeMap = cubeMap.get();
    resources.earList = earList.get();
    resources.drapeList = drapeList.get();
    resources.earDiffuse = earDiffuse.get();
    resources.earSpecular = earSpecular.get();
    resources.earNormal = earNormal.get();
    resources.drapeDiffuse = drapeDiffuse.get();
    resources.drapeNormal = drapeNormal.get();
    sceneLayer = std::make_unique<SceneLayer>(scenePrograms, resources);

    StereoCompositor::Programs stereoPrograms;
    stereoPrograms.anaglyphVertex = programs[AnaglyphVertex].get();
    stereoPrograms.anaglyphFragment = programs[AnaglyphFragment].get();
    stereoPrograms.combineFragment = programs[CombineFragment].get();
    stereoCompositor = std::make_unique<StereoCompositor>(stereoPrograms);

    setClearColour(params_.background);
    return true;
}

GLuint VolumeRenderer::targetTexture(int index) const {
    return targets[index] ? targets[index]->texture() : 0;
}

GLuint VolumeRenderer::displayTexture() const {
    return targetTexture(settings().use_stereo ? kOutput : kFinalImage);
}

// ---------------------------------------------------------------- tables

void VolumeRenderer::uploadTable(GlTexture& texture, GLenum format, const float* data,
                                 const char* releaseLine) {
    if (texture) {
        texture.reset();
        if (releaseLine) Log::instance().line() << releaseLine;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    texture.reset(name);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexImage1D(GL_TEXTURE_1D, 0, format, 256, 0, format, GL_FLOAT, data);
    glBindTexture(GL_TEXTURE_1D, 0);
}

void VolumeRenderer::fillAlphaTable() {
    std::fill(std::begin(alphaTable), std::end(alphaTable), 0.0f);
    std::copy(params_.segmentOpacity.begin(), params_.segmentOpacity.end(), alphaTable);
}

void VolumeRenderer::fillColourTable() {
    std::fill(std::begin(colourTable), std::end(colourTable), 0.0f);
    std::copy(params_.segmentColour.begin(), params_.segmentColour.end(), colourTable);
}

void VolumeRenderer::buildAlphaTable() {
    fillAlphaTable();
    alphaUploadDue_ = false;
    uploadTable(alphaTableTexture, GL_LUMINANCE, alphaTable, "release alpha_table_texture");
}

void VolumeRenderer::buildColourTable() {
    fillColourTable();
    colourUploadDue_ = false;
    uploadTable(colourTableTexture, GL_RGBA, colourTable, "segment color table released");
}

void VolumeRenderer::buildBoneTransparencyTable() {
    for (int i = 0; i < 256; ++i) {
        const float r = (static_cast<float>(i) + 30.0f) / 256.0f;
        boneTransparencyTable[i] = std::min(r * r, 1.0f);
    }
    uploadTable(boneTransparencyTexture, GL_LUMINANCE, boneTransparencyTable, nullptr);
}

void VolumeRenderer::alphaTableChanged() {
    RenderParams p = params_;
    p.segmentOpacity = paramsFromSettings(settings()).segmentOpacity;
    setParams(p);
    buildAlphaTable();
    clearDepthFlags();
}

void VolumeRenderer::colourTableChanged() {
    RenderParams p = params_;
    p.segmentColour = paramsFromSettings(settings()).segmentColour;
    setParams(p);
    buildColourTable();
    clearDepthFlags();
}

void VolumeRenderer::setParams(const RenderParams& next) {
    const RenderParams before = params_;
    params_ = next;
    if (next.segmentOpacity != before.segmentOpacity) {
        // what is empty and what is bone: every first hit and picture
        fillAlphaTable();
        alphaUploadDue_ = true;
        invalidateCaches();
    }
    if (next.segmentColour != before.segmentColour) {
        fillColourTable();
        colourUploadDue_ = true;
        invalidateCaches();
    }
    if (next.isoValue != before.isoValue || next.depthStep != before.depthStep) clearDepthFlags();
    if (next.focalLength != before.focalLength) invalidateCaches();  // both eyes' views moved
    if (next.globalOpacity != before.globalOpacity) {
        caches_.depthValid = false;
        clearSavedImageFlags();
    }
    if (next.rayStep != before.rayStep || next.shadowRayStep != before.shadowRayStep ||
        next.lighting != before.lighting || next.boneTransparency != before.boneTransparency ||
        !(next.background == before.background) || next.recastBoxes != before.recastBoxes)
        clearSavedImageFlags();
    if (next.emptySpaceSkipping != before.emptySpaceSkipping) occupancyDue_ = true;
}

void VolumeRenderer::uploadDueTables() {
    if (alphaUploadDue_) buildAlphaTable();
    if (colourUploadDue_) buildColourTable();
    if (occupancyDue_) {
        occupancyDue_ = false;
        buildOccupancy();
    }
}

void VolumeRenderer::startFade(bool toBackground) {
    transitionTime = 0.0f;
    fadeToVolume = !toBackground;
    fadeToBackground = toBackground;
}

bool VolumeRenderer::animating() const {
    return (fadeToVolume || fadeToBackground) && settings().tranisiton_time > transitionTime;
}

void VolumeRenderer::reloadShaders() {
    for (auto& p : programs)
        if (p) p->reload();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// ---------------------------------------------------------------- flags and small operations

void VolumeRenderer::clearSavedImageFlags() {
    caches_.savedImageValid = false;
    caches_.eye[0].savedImageValid = caches_.eye[1].savedImageValid = false;
    caches_.eye[0].finalMatchesSaved = caches_.eye[1].finalMatchesSaved = false;
}

void VolumeRenderer::clearDepthFlags() {
    caches_.depthValid = false;
    caches_.eye[0].surfaceDepthValid = caches_.eye[1].surfaceDepthValid = false;
}

void VolumeRenderer::invalidateCaches() {
    clearSavedImageFlags();
    clearDepthFlags();
}

void VolumeRenderer::resize(int width, int height) {
    viewWidth = width;
    viewHeight = height;
    caches_.eye[0].finalMatchesSaved = caches_.eye[1].finalMatchesSaved = false;
    if (markViewChanging_) markViewChanging_();
    clearDepthFlags();
}

void VolumeRenderer::updateClipPlane() {
    if (inputSource_) inputs = inputSource_();
    const Vector3 D = inputs.cameraDirection();
    const Vector3 P = inputs.cameraPosition();
    const float dist = settings().distance_to_camera_clipplane;
    if (std::fabs(clipDistance - dist) > 0.01f) {
        caches_.depthValid = false;
        clipDistance = dist;
        if (markViewChanging_) markViewChanging_();
    }
    clipPlanePoint = P - dist * D;
    clipPlaneNormal = D;
    proxy->cut(Plane(clipPlanePoint, clipPlaneNormal));
}

bool VolumeRenderer::useBackground() const {
    return backgroundOverride_.value_or(settings().use_background);
}

float VolumeRenderer::useLight() const {
    return (proxy->hasCap() || !params_.lighting) ? 0.0f : 1.0f;
}

// ---------------------------------------------------------------- drawing helpers

void VolumeRenderer::drawProxy() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMultMatrixf(viewMatrixGL);
    drawInPieces([this] {
        // only the entry side: every pixel runs its program once, and a pass that must write through the
        // depth test (the re-cast) cannot let a back face overwrite the entry
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        proxy->drawFaces();
        proxy->drawCap();  // leaves culling disabled
    });
    glPopMatrix();
}

void VolumeRenderer::drawInPieces(const std::function<void()>& draw) {
    if (pieces_.empty()) {
        draw();
        return;
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    for (const Piece& piece : pieces_) {
        // the whole reduced picture's viewport, moved so that this piece's pixels land in its cell
        glViewport(piece.cellX - piece.x, piece.cellY - piece.y, reducedEdge_, reducedEdge_);
        glScissor(piece.cellX - 1, piece.cellY - 1, piece.width + 2, piece.height + 2);
        draw();
    }
    glPopAttrib();
}

void VolumeRenderer::layOutPieces(int size) {
    pieces_.clear();
    if (!piecesAllowed()) return;
    // The rasteriser hands out tiles of 64 x 64 pixels, each to one thread: the reduced picture in one
    // corner covers a few tiles and keeps most threads idle. Each piece is centred on a corner where four
    // tiles meet, so that it is shared by four threads; few pieces, since every piece is one more draw
    // of each pass.
    constexpr int kTile = 64;
    const int across = std::clamp(size / (2 * kTile), 1, std::max(params_.movingPieces, 1));
    if (across < 2) return;
    const int edge = (reducedEdge_ + across - 1) / across;
    const int cell = edge + 2;  // the one-pixel apron that the enlargement filters across
    std::vector<int> corners;
    for (int i = 0; i < across; ++i) {
        const int centre = ((2 * i + 1) * size) / (2 * across);
        corners.push_back(std::clamp((centre + kTile / 2) / kTile * kTile, cell / 2, size - cell + cell / 2));
        if (i > 0 && corners[i] - corners[i - 1] < cell) return;  // pieces would overlap
    }
    for (int j = 0; j < across; ++j)
        for (int i = 0; i < across; ++i) {
            Piece piece;
            piece.x = i * edge;
            piece.y = j * edge;
            piece.width = std::min(edge, reducedEdge_ - piece.x);
            piece.height = std::min(edge, reducedEdge_ - piece.y);
            if (piece.width <= 0 || piece.height <= 0) continue;
            piece.cellX = corners[i] - cell / 2 + 1;
            piece.cellY = corners[j] - cell / 2 + 1;
            pieces_.push_back(piece);
        }
}

bool VolumeRenderer::piecesAllowed() const {
    // the scene layer is drawn once per piece: only while it holds no mesh (the drill, the light marker)
    const bool drill = inputs.drill != nullptr && (inputs.mode == Drill || inputs.mode == MoveLight);
    const bool marker = !settings().light_source_headmounted && static_cast<bool>(inputs.drawLightMarker);
    return !drill && !marker && !useBackground();
}

void VolumeRenderer::enlargePieces(GLuint texture, int size) {
    // each piece's quad over its share of the picture, its texels read one apron pixel beyond its edges:
    // filtering across the seams then reads the neighbouring rays, as in one unbroken picture
    const float edge = static_cast<float>(reducedEdge_);
    const float texel = 1.0f / static_cast<float>(size);
    std::vector<StereoCompositor::Quad> quads;
    quads.reserve(pieces_.size());
    for (const Piece& p : pieces_)
        quads.push_back({static_cast<float>(p.x) / edge, static_cast<float>(p.y) / edge,
                         static_cast<float>(p.x + p.width) / edge, static_cast<float>(p.y + p.height) / edge,
                         static_cast<float>(p.cellX) * texel, static_cast<float>(p.cellY) * texel,
                         static_cast<float>(p.cellX + p.width) * texel,
                         static_cast<float>(p.cellY + p.height) * texel});
    StereoCompositor::drawTexturedQuads(texture, quads.data(), quads.size());
}

void VolumeRenderer::drawSceneLayer(bool headShape) {
    if (!sceneLayer) return;
    const ParameterSettings& s = settings();
    SceneLayer::State state;
    std::memcpy(state.viewMatrixGL, viewMatrixGL, sizeof viewMatrixGL);
    state.useGrid = s.use_grid;
    state.pivot = s.initialPivotPosition;
    state.showLightMarker = !s.light_source_headmounted && static_cast<bool>(inputs.drawLightMarker);
    state.showDrill = inputs.drill != nullptr && (inputs.mode == Drill || inputs.mode == MoveLight);
    state.drillInVolumeFrame = s.use_stereo;
    state.useGoldDrill = s.use_gold_drill;
    state.useBackground = useBackground();
    if (inputs.drill) {
        const DrillingTool* drill = inputs.drill;
        state.sharpColour = Vector3(drill->sharpColour[0], drill->sharpColour[1], drill->sharpColour[2]);
        state.diamondColour =
            Vector3(drill->diamondColour[0], drill->diamondColour[1], drill->diamondColour[2]);
        if (headShape)
            state.drawHead = [drill](bool inVolume) { drill->drawHeadShape(inVolume); };
        else
            state.drawHead = [drill](bool inVolume) { drill->drawHead(inVolume); };
        state.drawHandle = [drill](bool inVolume) { drill->drawHandle(inVolume); };
    }
    state.lightPosition = inputs.lightPosition;
    state.lightPositionEye = transformPoint(inputs.viewMatrix, inputs.lightPosition);
    std::memcpy(state.lightViewProjection, lightProjection, sizeof lightProjection);
    state.shadowMap = targetTexture(kShadowMap + shadowReadIndex);
    state.meshCenter = s.mesh_center;
    state.meshScale = s.mesh_scale;
    state.drawLightMarker = inputs.drawLightMarker;
    drawInPieces([&] { sceneLayer->draw(state); });
}

void VolumeRenderer::sceneBufferPass() {
    RenderTarget& scene = target(kSceneBuffer);
    scene.bind();
    clearTarget();
    // behind the rays the head's shape stands for the fluted bur: a ray reaches it only inside the
    // flutes' outline, where the scene layer draws the flutes over the finished picture
    drawSceneLayer(true);
    scene.unbind();
}

void VolumeRenderer::setVolume(VolumeData* store) {
    volume = store;
    buildOccupancy();
}

void VolumeRenderer::buildOccupancy() {
    occupancyTexture.reset();
    std::vector<unsigned char> blocks{255};
    int bx = 1, by = 1, bz = 1;
    GLint dims[3] = {0, 0, 0};
    if (params_.emptySpaceSkipping && volume && volume->labelTexture() && volume->boneTexture()) {
        glBindTexture(GL_TEXTURE_3D, volume->labelTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &dims[0]);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &dims[1]);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &dims[2]);
    }
    const size_t voxels = static_cast<size_t>(dims[0]) * dims[1] * dims[2];
    if (voxels > 0) {
        // the textures are what the rays see (border already cleared); read them back once
        std::vector<unsigned char> labels(voxels), bone(voxels);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, labels.data());
        glBindTexture(GL_TEXTURE_3D, volume->boneTexture());
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, bone.data());
        const int b = kOccupancyBlock;
        bx = (dims[0] + b - 1) / b;
        by = (dims[1] + b - 1) / b;
        bz = (dims[2] + b - 1) / b;
        blocks.assign(static_cast<size_t>(bx) * by * bz, 0);
        for (int z = 0; z < dims[2]; ++z)
            for (int y = 0; y < dims[1]; ++y) {
                const size_t row = (static_cast<size_t>(z) * dims[1] + y) * dims[0];
                for (int x = 0; x < dims[0]; ++x) {
                    if (labels[row + x] == 0 && bone[row + x] == 0) continue;
                    // mark every block within one voxel: trilinear samples reach across the edge
                    for (int dz = -1; dz <= 1; dz += 2)
                        for (int dy = -1; dy <= 1; dy += 2)
                            for (int dx = -1; dx <= 1; dx += 2) {
                                const int cx = std::clamp(x + dx, 0, dims[0] - 1) / b;
                                const int cy = std::clamp(y + dy, 0, dims[1] - 1) / b;
                                const int cz = std::clamp(z + dz, 0, dims[2] - 1) / b;
                                blocks[(static_cast<size_t>(cz) * by + cy) * bx + cx] = 255;
                            }
                }
            }
    }
    GLuint occupancy = 0;
    glGenTextures(1, &occupancy);
    occupancyTexture.reset(occupancy);
    glBindTexture(GL_TEXTURE_3D, occupancy);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, bx, by, bz, 0, GL_RED, GL_UNSIGNED_BYTE, blocks.data());
    glBindTexture(GL_TEXTURE_3D, 0);
}

void VolumeRenderer::bindVolumeTextures(ShaderProgram& fragment) {
    const GLuint colour =
        (volume && volume->colourTexture()) ? volume->colourTexture() : whiteColourVolume.get();
    fragment.setTexture("volume_tex", colour);
    fragment.setTexture("seg_info_tex", volume ? volume->labelTexture() : 0);
    fragment.setTexture("bone_tex", volume ? volume->boneTexture() : 0);
    fragment.setTexture("other_tex", volume ? volume->otherTexture() : 0);
    fragment.setTexture("occupancy_tex", occupancyTexture.get());
}

void VolumeRenderer::setCommonRaycastParameters(ShaderProgram& f) {
    const Vector3 viewDir = inputs.cameraDirection();
    f.setTexture("alpha_table", alphaTableTexture.get());
    f.setTexture("color_table", colourTableTexture.get());
    f.setTexture("backface_tex", backFaceTarget->texture());
    bindVolumeTextures(f);
    f.setTexture("background_tex", targetTexture(kSceneBuffer));
    f.setFloats("view_dir", viewDir.e, 3);
    f.setFloats("lightpos", inputs.lightPosition.e, 3);
    f.setFloat("global_opacity_factor", params_.globalOpacity);
    f.setFloat("stepsize", params_.rayStep);
    f.setFloat("shadow_stepsize", params_.shadowRayStep);
    f.setFloat("use_light", useLight());
    f.setFloat("bone_opacity", params_.boneOpacity());
    // every ray caster classifies alike, so the saved image, the re-cast pixels and the moving view match
    f.setTexture("bone_transparency_tex", boneTransparencyTexture.get());
    f.setFloat("bone_transparency_offset", params_.boneTransparency);
}

void VolumeRenderer::setDrillRaycastParameters(ShaderProgram& f, float useStencil) {
    setCommonRaycastParameters(f);
    f.setTexture("depth_buffer0", targetTexture(kFirstHitDepth + eye));
    f.setTexture("shadow_map", targetTexture(kShadowMap + shadowReadIndex));
    f.setTexture("shadow_map_prev", targetTexture(kShadowMap + shadowWriteIndex));
    // the re-cast region is the union of the last two masks
    f.setTexture("tool_mask", targetTexture(kToolMask + eye + 2 * caches_.eye[eye].maskRead));
    f.setTexture("tool_mask_previous", targetTexture(kToolMask + eye + 2 * caches_.eye[eye].maskWrite));
    f.setFloats("light_proj_matrix", lightProjection, 16);
    f.setFloat("use_stencil", useStencil);
    f.setFloat("iso_value", params_.isoValue);
}

void VolumeRenderer::setDepthParameters(ShaderProgram& f) {
    f.setTexture("alpha_table", alphaTableTexture.get());
    bindVolumeTextures(f);
    f.setTexture("tex", backFaceTarget->texture());
    f.setFloat("iso_value", params_.isoValue);
    f.setFloat("stepsize", params_.depthStep);
    f.setFloat("bone_opacity", params_.boneOpacity());
}

// ---------------------------------------------------------------- ray-casting passes

void VolumeRenderer::backFacePass() {
    RenderTarget& back = *backFaceTarget;
    back.bind();
    drawExitPoints();
    back.unbind();
}

void VolumeRenderer::drawExitPoints() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clearTarget();
    setClearColour(params_.background);
    drawExitFaces();
    // a boxed clear reaches every tool surface too: the last one lay in the last mask, inside the box
    exitsHoldSurfaces_ = false;
}

void VolumeRenderer::drawExitFaces() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMultMatrixf(viewMatrixGL);
    drawInPieces([this] {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        proxy->drawFaces();
        glDisable(GL_CULL_FACE);
    });
    glPopMatrix();
}

void VolumeRenderer::drawProxyInto(RenderTarget& out) {
    out.bind();
    clearTarget();
    drawProxy();
    out.unbind();
}

void VolumeRenderer::plainRaycastPass(RenderTarget* into) {
    ScopedPass pass(program(RaycastVertex), program(RaycastFragment));
    ShaderProgram& f = pass.fragment;
    setCommonRaycastParameters(f);
    f.setTexture("depth_buffer", targetTexture(kFirstHitDepth + eye));
    f.setFloat("iso_value", params_.isoValue);
    caches_.eye[eye].finalMatchesSaved = false;
    drawProxyInto(into ? *into : target(kFinalImage + eye));
}

void VolumeRenderer::drillRaycastPass() {
    ScopedPass pass(program(RaycastDrillVertex), program(RaycastDrillFragment));
    ShaderProgram& f = pass.fragment;
    setDrillRaycastParameters(f, 0.0f);
    caches_.eye[eye].finalMatchesSaved = false;
    drawProxyInto(target(kSavedImage + eye));
    if (!settings().use_stereo)
        caches_.savedImageValid = true;
    else
        caches_.eye[eye].savedImageValid = true;
}

void VolumeRenderer::boneTransparencyRaycastPass() {
    ScopedPass pass(program(RaycastDrillVertex), program(RaycastDrillFragment));
    ShaderProgram& f = pass.fragment;
    setDrillRaycastParameters(f, 0.0f);
    caches_.eye[eye].finalMatchesSaved = false;
    drawProxyInto(target(kFinalImage + eye));
}

std::array<float, 6> VolumeRenderer::sceneOutsideDrill() const {
    const ParameterSettings& s = settings();
    return {s.use_grid ? 1.0f : 0.0f, s.light_source_headmounted ? 1.0f : 0.0f,
            inputs.lightPosition.x(), inputs.lightPosition.y(),
            inputs.lightPosition.z(), static_cast<float>(inputs.mode)};
}

bool VolumeRenderer::cachedUpdateBoxed() const {
    return params_.recastBoxes && caches_.eye[eye].finalMatchesSaved && !useBackground() &&
           sceneOutsideDrill() == caches_.eye[eye].lastSceneOutsideDrill;
}

VolumeRenderer::Silhouette VolumeRenderer::silhouetteBoxes() const {
    if (!inputs.drill) return {kNoPixels, kNoPixels};
    const DrillingTool& drill = *inputs.drill;
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // the frame the silhouette is drawn in: the view frame, or in stereo the eye's view of the volume
    const Matrix4 frame = settings().use_stereo ? viewMatrix * drill.viewInverse : Matrix4::identity();
    const Matrix4 toClip = Matrix4::fromGL(projection) * frame;
    struct Bounds {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        bool drawn = false;
    };
    auto addClipPoint = [&](Bounds& b, const float* c) {
        if (c[3] <= 1e-6f) return;
        for (int k = 0; k < 2; ++k) {
            const float window = static_cast<float>(viewport[k]) +
                                 (0.5f * c[k] / c[3] + 0.5f) * static_cast<float>(viewport[2 + k]);
            b.lo[k] = std::min(b.lo[k], window);
            b.hi[k] = std::max(b.hi[k], window);
        }
        b.drawn = true;
    };
    // each triangle clipped to the view volume (near and side planes, in clip space) as the rasteriser
    // clips it: the handle reaches past the eye, and what lies beyond the view would widen the box. A
    // vertex inside every plane counts as itself; only the triangles that cross a plane are clipped.
    using Vertex = std::array<float, 4>;
    // plane k: (sign * component + w >= 0)
    constexpr int kComponent[5] = {2, 0, 0, 1, 1};
    constexpr float kSign[5] = {1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
    std::vector<Vertex> clip;
    std::vector<unsigned char> outside;  // one bit per plane
    std::vector<unsigned char> used;     // a vertex of a triangle wholly inside the view volume
    auto add = [&](Bounds& b, const DrillMesh& mesh, const DrillingTool::GLMatrix& pose, float scale) {
        const Matrix4 m = toClip * Matrix4::fromGL(pose.data()) * Matrix4::scaling(scale, scale, scale);
        clip.resize(mesh.vertices.size());
        outside.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vector3& v = mesh.vertices[i];
            for (int r = 0; r < 4; ++r)
                clip[i][r] =
                    m.m[4 * r] * v.x() + m.m[4 * r + 1] * v.y() + m.m[4 * r + 2] * v.z() + m.m[4 * r + 3];
            unsigned char code = 0;
            for (int plane = 0; plane < 5; ++plane)
                if (kSign[plane] * clip[i][kComponent[plane]] + clip[i][3] < 0.0f) code |= 1u << plane;
            outside[i] = code;
        }
        used.assign(mesh.vertices.size(), 0);
        for (const std::array<int, 3>& face : mesh.faces) {
            if (std::max({face[0], face[1], face[2]}) >= static_cast<int>(clip.size()) ||
                std::min({face[0], face[1], face[2]}) < 0)
                continue;
            const unsigned char any = outside[face[0]] | outside[face[1]] | outside[face[2]];
            const unsigned char all = outside[face[0]] & outside[face[1]] & outside[face[2]];
            if (all) continue;  // wholly beyond one plane
            if (!any) {
                for (int k : face) used[static_cast<size_t>(k)] = 1;
                continue;
            }
            Vertex polygon[9], next[9];
            int count = 3;
            for (int k = 0; k < 3; ++k) polygon[k] = clip[face[k]];
            for (int plane = 0; plane < 5 && count > 0; ++plane) {
                if (!(any & (1u << plane))) continue;
                auto distance = [&](const Vertex& q) { return kSign[plane] * q[kComponent[plane]] + q[3]; };
                int n = 0;
                for (int k = 0; k < count; ++k) {
                    const Vertex& a = polygon[k];
                    const Vertex& c = polygon[(k + 1) % count];
                    const float da = distance(a), dc = distance(c);
                    if (da >= 0.0f) next[n++] = a;
                    if ((da >= 0.0f) != (dc >= 0.0f) && n < 9) {
                        const float f = da / (da - dc);
                        for (int r = 0; r < 4; ++r) next[n][r] = a[r] + f * (c[r] - a[r]);
                        ++n;
                    }
                }
                count = std::min(n, 9);
                std::copy(next, next + count, polygon);
            }
            for (int k = 0; k < count; ++k) addClipPoint(b, polygon[k].data());
        }
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i]) addClipPoint(b, clip[i].data());
    };
    Bounds head, handle;
    add(head, drill.outerHeadMesh, drill.glHandSpinQ, 1.25f * drill.size);
    add(handle, drill.handleMesh, drill.glHandQ, 1.0f);
    auto toBox = [&](const Bounds& b) {
        if (!b.drawn) return kNoPixels;
        // two pixels of margin for rasterisation rules and filtered reads at the edge
        PixelBox box;
        box.x0 = std::max(static_cast<int>(std::floor(std::max(b.lo[0], -1e6f))) - 2, viewport[0]);
        box.y0 = std::max(static_cast<int>(std::floor(std::max(b.lo[1], -1e6f))) - 2, viewport[1]);
        box.x1 =
            std::min(static_cast<int>(std::ceil(std::min(b.hi[0], 1e6f))) + 2, viewport[0] + viewport[2]);
        box.y1 =
            std::min(static_cast<int>(std::ceil(std::min(b.hi[1], 1e6f))) + 2, viewport[1] + viewport[3]);
        return box.empty() ? kNoPixels : box;
    };
    Bounds whole = head;
    if (handle.drawn) {
        for (int k = 0; k < 2; ++k) {
            whole.lo[k] = std::min(whole.lo[k], handle.lo[k]);
            whole.hi[k] = std::max(whole.hi[k], handle.hi[k]);
        }
        whole.drawn = true;
    }
    return {toBox(head), toBox(whole)};
}

void VolumeRenderer::copyBoxInto(GLuint texture, const PixelBox& box, int size) {
    const int x0 = std::clamp(box.x0, 0, size), y0 = std::clamp(box.y0, 0, size);
    const int x1 = std::clamp(box.x1, 0, size), y1 = std::clamp(box.y1, 0, size);
    if (x1 <= x0 || y1 <= y0) return;
    GLint bound = 0;  // the active unit may hold a program's sampler: put it back
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void VolumeRenderer::cachedDrillUpdate() {
    // with the final image equal to the saved one plus the scene layer, every step below changes pixels
    // inside the re-cast box only: leave the rest of both targets alone
    const bool boxed = cachedUpdateBoxed();
    if (boxed && caches_.eye[eye].recastBox.empty()) return;
    ScissorGuard scissor(caches_.eye[eye].recastBox, boxed);
    RenderTarget& out = target(kFinalImage + eye);
    RenderTarget& saved = target(kSavedImage + eye);
    out.bind();
    // the box too starts from the saved picture: the drill drawn there last frame (also beyond the proxy)
    // is in no saved pixel
    clearTarget();
    {
        ScopedPass copy(program(FboCopyVertex), program(FboCopyFragment));
        copy.fragment.setTexture("save_fbo", saved.texture());
        drawProxy();
    }

    {
        ScopedPass pass(program(RaycastDrillVertex), program(RaycastDrillFragment));
        setDrillRaycastParameters(pass.fragment, 1.0f);
        // depth test passes everything but still writes: the re-cast pixels carry the bone's depth, so
        // the drill drawn next is hidden inside the bone and not behind the proxy's front faces
        glDepthFunc(GL_ALWAYS);
        drawProxy();
        glDepthFunc(GL_LESS);
    }

    // the re-cast picture into the saved image before the scene layer: a drill drawn into it would stay
    // wherever the next re-cast region does not reach. A texel copy inside the box (the same pixels a
    // full-screen quad would write, without running them through the fragment pipeline).
    copyBoxInto(saved.texture(), boxed ? caches_.eye[eye].recastBox : PixelBox{}, out.size());
    if (useBackground()) clearTarget();
    drawSceneLayer();
    out.unbind();
    caches_.eye[eye].finalMatchesSaved = true;
    caches_.eye[eye].lastSceneOutsideDrill = sceneOutsideDrill();
}

// ---------------------------------------------------------------- depth, shadow and tool passes

void VolumeRenderer::entryDepthPass() {
    ScopedPass pass(program(DepthExpVertex), program(DepthExpFragment));
    ShaderProgram& f = pass.fragment;
    setDepthParameters(f);
    drawProxyInto(target(kFirstHitDepth + eye));
}

void VolumeRenderer::firstHitPass(RenderTarget& destination, bool clearColour, GLuint previousHits) {
    ScopedPass pass(program(DepthVertex), program(DepthFragment));
    ShaderProgram& f = pass.fragment;
    setDepthParameters(f);
    f.setTexture("previous_hits", previousHits ? previousHits : destination.texture());
    f.setFloat("from_previous", previousHits ? 1.0f : 0.0f);
    destination.bind();
    glClear(clearColour ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
    drawProxy();
    destination.unbind();
}

void VolumeRenderer::surfaceDepthPass() {
    firstHitPass(target(kFirstHitDepth + eye), true);
    caches_.eye[eye].removalBox = kNoPixels;
}

void VolumeRenderer::surfaceDepthUpdate() {
    // Bone went only where the drill's head has been since the last update (the union of its enlarged
    // silhouettes): the first hits are renewed there and kept elsewhere. A hit left stale is still a safe
    // start (removal only moves it deeper), it only costs the ray casters steps.
    EyeCache& c = caches_.eye[eye];
    const PixelBox box = params_.recastBoxes ? c.removalBox : PixelBox{};
    c.removalBox = kNoPixels;
    if (box.empty()) return;
    ScissorGuard scissor(box, params_.recastBoxes);
    // each ray's search starts at the hit it had: from a copy of the box, since a pass cannot read the
    // target it writes
    RenderTarget& hits = target(kFirstHitDepth + eye);
    RenderTarget& previous = target(kFirstHitCopy + eye);
    hits.bind();
    copyBoxInto(previous.texture(), box, hits.size());
    hits.unbind();
    firstHitPass(hits, false, previous.texture());
}

void VolumeRenderer::shadowMapPass(bool leaveOutBackground) {
    const ParameterSettings& s = settings();
    ScopedPass pass(program(ShadowMapVertex), program(ShadowMapFragment));
    RenderTarget& map = target(kShadowMap + shadowWriteIndex);
    map.bind();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    clearTarget();

    const Matrix4 fromLight = inputs.lightMatrix.inverse();
    float L[16];
    fromLight.toGL(L);
    // the drill programs compare with the projection this pass really draws with
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    (Matrix4::fromGL(projection) * fromLight).toGL(lightProjection);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (inputs.drill && (inputs.mode == Drill || inputs.mode == MoveLight)) {
        glMultMatrixf(L);
        inputs.drill->drawHeadShapeInVolume();  // the flutes change no shadow worth their triangles
        inputs.drill->drawHandleInVolume();
    }
    glPopMatrix();
    if (useBackground() && !leaveOutBackground) {
        float M[16];
        SceneLayer::meshTransform(s.mesh_center, s.mesh_scale).toGL(M);
        glPushMatrix();
        glLoadIdentity();
        glMultMatrixf(L);
        glMultMatrixf(M);
        if (earList) glCallList(earList.get());
        if (drapeList) glCallList(drapeList.get());
        glPopMatrix();
    }
    map.unbind();
    shadowReadIndex = shadowWriteIndex;
    shadowWriteIndex = 1 - shadowWriteIndex;
    setClearColour(params_.background);
}

void VolumeRenderer::toolDepthPass(bool withExitPoints) {
    const ParameterSettings& s = settings();
    RenderTarget& back = *backFaceTarget;
    back.bind();
    // the exit points drawn here, in the same binding, when no pass before needs them: one flush less
    if (withExitPoints) drawExitPoints();
    ScopedPass pass(program(ToolDepthVertex), program(ToolDepthFragment));
    ShaderProgram& v = pass.vertex;
    ShaderProgram& f = pass.fragment;
    f.setFloat("alpha", 1.0f);

    if (!withExitPoints) {
        // the shared depth buffer may hold another pass's depth: put the exit depth back so that only tool
        // surfaces in front of the exit point are written
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glClear(GL_DEPTH_BUFFER_BIT);
        drawExitFaces();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glMatrixMode(GL_MODELVIEW);

    if (inputs.mode == Drill && inputs.drill) {
        exitsHoldSurfaces_ = true;
        const DrillingTool& drill = *inputs.drill;
        // the drill's volume position does not depend on the eye: both paths take the navigation pose.
        // The rays stop at the head's outer shape; the flutes inside it come from the scene layer.
        if (!s.use_stereo) {
            v.setFloats("mat", drill.glVolumeHead.data(), 16);
            drill.drawHeadShape(false);
            v.setFloats("mat", drill.glVolumeHandQ.data(), 16);
            drill.drawHandle(false);
        } else {
            glPushMatrix();
            glLoadIdentity();
            glMultMatrixf(viewMatrixGL);
            v.setFloats("mat", drill.glVolumeHead.data(), 16);
            drill.drawHeadShape(true);
            v.setFloats("mat", drill.glVolumeHandQ.data(), 16);
            drill.drawHandle(true);
            glPopMatrix();
        }
    }
    if (useBackground()) {
        exitsHoldSurfaces_ = true;
        float M[16];
        SceneLayer::meshTransform(s.mesh_center, s.mesh_scale).toGL(M);
        glPushMatrix();
        glLoadIdentity();
        glMultMatrixf(viewMatrixGL);
        glMultMatrixf(M);
        v.setFloats("mat", M, 16);
        f.setFloat("alpha", 1.0f);
        if (earList) glCallList(earList.get());
        if (drapeList) glCallList(drapeList.get());
        glPopMatrix();
    }
    back.unbind();
}

void VolumeRenderer::drawDrillSilhouette() {
    if (!inputs.drill) return;
    const DrillingTool& drill = *inputs.drill;
    glColor3f(1.0f, 1.0f, 1.0f);
    if (settings().use_stereo) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glMultMatrixf(viewMatrixGL);
        drill.drawHeadEnlarged(true);
        drill.drawHandle(true);
        glPopMatrix();
        return;
    }
    drill.drawHeadEnlarged(false);
    drill.drawHandle(false);
}

void VolumeRenderer::toolMaskPass() {
    const bool drillMode = inputs.mode == Drill;
    PixelBox& written = caches_.eye[eye].maskBox[caches_.eye[eye].maskWrite];
    const PixelBox previous = caches_.eye[eye].maskBox[caches_.eye[eye].maskRead];
    // a target is black outside the box it held: clearing that box and the new one clears it all
    const PixelBox oldMask = written;
    const Silhouette silhouette = drillMode ? silhouetteBoxes() : Silhouette{};
    written = drillMode ? silhouette.whole : PixelBox{};
    // bone goes only where the head has been: the first hits the next update renews
    if (drillMode && inputs.drilling())
        caches_.eye[eye].removalBox = unite(caches_.eye[eye].removalBox, silhouette.head);
    caches_.eye[eye].recastBox = drillMode ? unite(written, previous) : PixelBox{};
    RenderTarget& mask = target(kToolMask + eye + 2 * caches_.eye[eye].maskWrite);
    mask.bind();
    if (drillMode) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        {
            ScissorGuard scissor(unite(oldMask, written), params_.recastBoxes);
            clearTarget();
        }
        drawDrillSilhouette();
    } else {
        glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
        clearTarget();
    }
    mask.unbind();

    caches_.eye[eye].maskRead = caches_.eye[eye].maskWrite;
    caches_.eye[eye].maskWrite = 1 - caches_.eye[eye].maskWrite;
    setClearColour(params_.background);
}

// ---------------------------------------------------------------- frames

void VolumeRenderer::takeNavigationView() {
    viewMatrix = inputs.viewMatrix;
    inverseViewMatrix = inputs.viewInverse;
    viewMatrix.toGL(viewMatrixGL);
}

void VolumeRenderer::renderFrame() {
    if (!backFaceTarget || !targets[kOutput] || !programs[CombineFragment]) return;  // not set up
    if (inputSource_) inputs = inputSource_();
    uploadDueTables();
    const ParameterSettings& s = settings();
    const float step = static_cast<float>(std::min(inputs.frameStep, 1.0));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    if (s.tranisiton_time > transitionTime) {
        transitionTime += step;
        if (fadeToVolume) {
            fadeFrame(true);
            return;
        }
        if (fadeToBackground) {
            fadeFrame(false);
            return;
        }
    } else {
        fadeToVolume = false;
        fadeToBackground = false;
    }
    if (s.use_stereo)
        stereoFrame();
    else
        monoFrame();
}

void VolumeRenderer::present(GLuint framebuffer, int width, int height) const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    StereoCompositor::drawTexturedQuad(displayTexture());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void VolumeRenderer::volumeRestored() {
    caches_.depthValid = false;
    caches_.savedImageValid = false;
}

void VolumeRenderer::drawSceneOver(RenderTarget& out, bool clear) {
    caches_.eye[0].finalMatchesSaved = caches_.eye[0].finalMatchesSaved && &out != targets[kFinalImage].get();
    caches_.eye[1].finalMatchesSaved =
        caches_.eye[1].finalMatchesSaved && &out != targets[kFinalImage + 1].get();
    out.bind();
    if (clear) clearTarget();
    drawSceneLayer();
    out.unbind();
}

// ---------------------------------------------------------------- plans

void VolumeRenderer::FramePlan::add(Pass pass, Clip clip) {
    if (count < static_cast<int>(steps.size())) steps[static_cast<std::size_t>(count++)] = {pass, clip};
}

bool VolumeRenderer::boxedUpdateAhead(bool stereo) const {
    // the frame ends with a cached drill update that stays in its re-cast box
    const EyeCache& c = caches_.eye[eye];
    const bool ready =
        stereo ? c.surfaceDepthValid && c.savedImageValid : caches_.depthValid && caches_.savedImageValid;
    return !useBackground() && !inputs.viewChanging && inputs.mode == Drill && ready && cachedUpdateBoxed();
}

void VolumeRenderer::runPlan(const FramePlan& plan) {
    for (int i = 0; i < plan.count; ++i) {
        const Step& step = plan.steps[static_cast<std::size_t>(i)];
        // the clip boxes are read when the step runs: the tool mask pass moves the re-cast box
        const bool clipped = step.clip != Clip::None && boxedUpdateAhead(plan.stereo);
        PixelBox box;
        if (clipped && step.clip == Clip::ToolBox)
            box = unite(silhouetteBoxes().whole, caches_.eye[eye].maskBox[caches_.eye[eye].maskRead]);
        else if (clipped && step.clip == Clip::RecastBox)
            box = caches_.eye[eye].recastBox;
        ScissorGuard scissor(box, clipped);
        runStep(step.pass, plan.stereo);
    }
}

void VolumeRenderer::runStep(Pass pass, bool stereo) {
    switch (pass) {
        case Pass::BackFace:
            backFacePass();
            break;
        case Pass::SurfaceDepth:
            surfaceDepthPass();
            (stereo ? caches_.eye[eye].surfaceDepthValid : caches_.depthValid) = true;
            break;
        case Pass::SurfaceDepthUpdate:
            surfaceDepthUpdate();
            break;
        case Pass::ToolMask:
            toolMaskPass();
            break;
        case Pass::ToolDepth:
            toolDepthPass();
            break;
        case Pass::ExitPointsAndToolDepth:
            toolDepthPass(true);
            break;
        case Pass::ShadowMap:
            shadowMapPass(false);
            break;
        case Pass::ShadowMapWithoutScene:
            shadowMapPass(true);
            break;
        case Pass::SceneBuffer:
            sceneBufferPass();
            break;
        case Pass::EntryDepth:
            entryDepthPass();
            break;
        case Pass::PlainRaycast:
            plainRaycastPass();
            break;
        case Pass::DrillRaycast:
            drillRaycastPass();
            break;
        case Pass::BoneTransparencyRaycast:
            boneTransparencyRaycastPass();
            break;
        case Pass::CachedDrillUpdate:
            cachedDrillUpdate();
            break;
        case Pass::SceneOver:
            drawSceneOver(target(kFinalImage + eye), useBackground());
            break;
        case Pass::SceneOverSaved:
            drawSceneOver(target(kSavedImage + eye), useBackground());
            break;
        case Pass::AsBackground:
            backgroundOverride_ = true;
            break;
        case Pass::AsVolume:
            backgroundOverride_ = false;
            break;
        case Pass::AsSetting:
            backgroundOverride_.reset();
            break;
        case Pass::ReducedViewport: {
            const int size = target(kFinalImage).size();
            reducedEdge_ = std::clamp(
                static_cast<int>(std::lround(params_.movingResolution * static_cast<float>(size))), 16, size);
            restViewport_ = {0, 0, size, size};
            glGetIntegerv(GL_VIEWPORT, restViewport_.data());
            glViewport(0, 0, reducedEdge_, reducedEdge_);
            layOutPieces(size);
            break;
        }
        case Pass::CoarseRaycast: {
            // a longer step inside the tissue (the opacity is corrected for the step length)
            const float restStep = params_.rayStep;
            params_.rayStep *= params_.movingStepFactor;
            plainRaycastPass(&target(kSavedImage));
            params_.rayStep = restStep;
            break;
        }
        case Pass::Enlarge: {
            RenderTarget& out = target(kFinalImage);
            glViewport(restViewport_[0], restViewport_[1], restViewport_[2], restViewport_[3]);
            out.bind();
            clearTarget();
            if (pieces_.empty())
                StereoCompositor::drawTexturedQuad(
                    target(kSavedImage).texture(),
                    static_cast<float>(reducedEdge_) / static_cast<float>(out.size()));
            else
                enlargePieces(target(kSavedImage).texture(), out.size());
            pieces_.clear();
            out.unbind();
            caches_.eye[0].finalMatchesSaved = false;
            break;
        }
        case Pass::EyeCamera: {
            const StereoEye camera =
                StereoCompositor::stereoEye(eye, inputs.cameraPosition(), inputs.cameraDirection(),
                                            inputs.cameraUp(), params_.focalLength, viewWidth, viewHeight);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            StereoCompositor::loadFrustum(camera);
            glMatrixMode(GL_MODELVIEW);
            viewMatrix = camera.view;
            inverseViewMatrix = camera.viewInverse;
            std::memcpy(viewMatrixGL, camera.viewGL, sizeof viewMatrixGL);
            break;
        }
        case Pass::RestoreCamera:
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            break;
    }
}

// ---------------------------------------------------------------- frames

VolumeRenderer::FramePlan VolumeRenderer::monoPlan() {
    FramePlan plan;
    if (inputs.viewChanging && inputs.mode != Drill && !useBackground() && params_.movingResolution < 1.0f) {
        // the rays are the cost of a frame: while the view moves they are cast over a corner of the
        // targets and enlarged into the final image; the first frame at rest draws the full picture again
        clearDepthFlags();
        clearSavedImageFlags();
        // Only what the plain ray caster and the scene layer read, each pass being a flush of the
        // rasteriser: no tool mask, shadow map or tool depth (no drill shadow, no tool surface outside
        // Drill), and the exit points only when a tool surface is left in them (the rays take the cube's
        // exit from its planes and read the target for tool surfaces alone).
        plan.add(Pass::ReducedViewport);
        if (exitsHoldSurfaces_) plan.add(Pass::BackFace);
        for (Pass p :
             {Pass::SceneBuffer, Pass::EntryDepth, Pass::CoarseRaycast, Pass::SceneOverSaved, Pass::Enlarge})
            plan.add(p);
        return plan;
    }
    bool depthValid = caches_.depthValid;
    std::optional<Pass> firstHits;
    if (inputs.viewChanging) {
        clearDepthFlags();
        depthValid = false;
    } else if (!depthValid) {
        firstHits = Pass::SurfaceDepth;
        depthValid = true;
    } else if (inputs.drilling() && drillTime > 0.05) {
        firstHits = Pass::SurfaceDepthUpdate;
        ++depthUpdateCount;
        drillTime = 0.0;
    }
    // a first-hit pass reads the exit points without the tool: drawn before it. Otherwise a cached drill
    // update draws them together with the tool depth.
    const bool exitsWithTool =
        !firstHits && !useBackground() && inputs.mode == Drill && depthValid && caches_.savedImageValid;
    // over an unchanged view a boxed cached update follows: outside the box the exit points (no tool
    // surface there) are those of the last frame
    if (!exitsWithTool) plan.add(Pass::BackFace, Clip::ToolBox);
    if (firstHits) plan.add(*firstHits);
    plan.add(Pass::ToolMask);
    // a cached update that stays in its box reads the tool depth and the scene buffer only there
    plan.add(exitsWithTool ? Pass::ExitPointsAndToolDepth : Pass::ToolDepth, Clip::RecastBox);
    plan.add(Pass::ShadowMap);
    plan.add(Pass::SceneBuffer, Clip::RecastBox);
    if (!useBackground()) {
        if (inputs.mode != Drill) {
            clearSavedImageFlags();
            if (depthValid) {
                plan.add(Pass::BoneTransparencyRaycast);
            } else {
                plan.add(Pass::EntryDepth);
                plan.add(Pass::PlainRaycast);
            }
        } else if (depthValid && caches_.savedImageValid) {
            plan.add(Pass::CachedDrillUpdate);
            return plan;
        } else if (depthValid) {
            plan.add(Pass::DrillRaycast);
        } else {
            clearSavedImageFlags();
            plan.add(Pass::PlainRaycast);
        }
    }
    plan.add(Pass::SceneOver);
    return plan;
}

VolumeRenderer::FramePlan VolumeRenderer::eyePlan(int e) {
    FramePlan plan;
    plan.stereo = true;
    EyeCache& c = caches_.eye[e];
    // one shadow map for both eyes, drawn under the projection of the view
    if (e == 0) plan.add(Pass::ShadowMap);
    plan.add(Pass::EyeCamera);
    plan.add(Pass::BackFace);
    if (inputs.viewChanging) {
        for (Pass p :
             {Pass::ToolDepth, Pass::SceneBuffer, Pass::EntryDepth, Pass::PlainRaycast, Pass::SceneOver})
            plan.add(p);
        c.surfaceDepthValid = false;
        c.savedImageValid = false;
    } else if (inputs.mode == Drill) {
        if (!c.surfaceDepthValid)
            plan.add(Pass::SurfaceDepth);
        else if (inputs.drilling())
            plan.add(Pass::SurfaceDepthUpdate);
        plan.add(Pass::ToolMask);
        plan.add(Pass::ToolDepth, Clip::RecastBox);
        plan.add(Pass::SceneBuffer, Clip::RecastBox);
        if (c.savedImageValid) {
            plan.add(Pass::CachedDrillUpdate);
        } else {
            plan.add(Pass::DrillRaycast);
            plan.add(Pass::SceneOver);
        }
    } else if (!c.surfaceDepthValid) {
        plan.add(Pass::SurfaceDepth);
    } else {
        for (Pass p : {Pass::ToolDepth, Pass::SceneBuffer, Pass::BoneTransparencyRaycast, Pass::SceneOver})
            plan.add(p);
    }
    plan.add(Pass::RestoreCamera);
    return plan;
}

VolumeRenderer::FramePlan VolumeRenderer::fadePlan() {
    // the two pictures blended: the skin-model view and the volume view, whatever the setting says (it
    // already holds where the fade ends)
    FramePlan plan;
    for (Pass p : {Pass::AsBackground, Pass::ShadowMap, Pass::SceneOverSaved, Pass::AsVolume,
                   Pass::ShadowMapWithoutScene, Pass::BackFace, Pass::ToolDepth, Pass::SceneBuffer,
                   Pass::EntryDepth, Pass::PlainRaycast, Pass::SceneOver, Pass::AsSetting})
        plan.add(p);
    return plan;
}

void VolumeRenderer::monoFrame() {
    eye = 0;
    drillTime += std::min(inputs.frameStep, 1.0);
    takeNavigationView();
    runPlan(monoPlan());
}

void VolumeRenderer::stereoFrame() {
    const int e = eyeToggle ? 0 : 1;
    eye = e;
    runPlan(eyePlan(e));
    eyeToggle = (e == 1);
    stereoCompositor->anaglyphCombine(target(kOutput), targetTexture(kFinalImage),
                                      targetTexture(kFinalImage + 1));
}

void VolumeRenderer::fadeFrame(bool toVolume) {
    const ParameterSettings& s = settings();
    if (s.use_stereo) return;
    eye = 0;
    takeNavigationView();
    runPlan(fadePlan());

    caches_.eye[0].surfaceDepthValid = false;
    caches_.eye[0].savedImageValid = false;
    // the saved image now holds the background view, not a drill picture
    caches_.savedImageValid = false;
    caches_.eye[0].finalMatchesSaved = false;

    const GLuint volumeView = targetTexture(kFinalImage);
    const GLuint backgroundView = targetTexture(kSavedImage);
    const float interpol = s.tranisiton_time > 0.0f ? transitionTime / s.tranisiton_time : 1.0f;
    stereoCompositor->fadeBlend(target(kOutput), toVolume ? backgroundView : volumeView,
                                toVolume ? volumeView : backgroundView, std::min(interpol, 1.0f));
    StereoCompositor::copyTexture(target(kFinalImage), targetTexture(kOutput), true);
}

}  // namespace tsr
