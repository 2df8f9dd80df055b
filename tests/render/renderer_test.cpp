// The volume renderer on a small phantom with real GL: tables, ray casting, caches and the tool passes.
#include <GL/glew.h>

#include "../../tools/render/RenderHarness.h"
#include "support/GLTestContext.h"

#include "drilling/DrillingTool.h"
#include "render/ProxyGeometry.h"
#include "render/RenderTarget.h"
#include "render/SceneLayer.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace tsr {
namespace {

constexpr int kSize = 128;
constexpr int kDim = 64;

int countOccurrences(const std::string& file, const std::string& text) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    const std::string s = all.str();
    int n = 0;
    for (size_t pos = s.find(text); pos != std::string::npos; pos = s.find(text, pos + 1)) ++n;
    return n;
}

using Image = std::vector<unsigned char>;

struct Pixel {
    int r, g, b;
};

Pixel at(const Image& image, int x, int y) {
    const size_t i = 4 * (static_cast<size_t>(y) * kSize + x);
    return {image[i], image[i + 1], image[i + 2]};
}

double meanDifference(const Image& a, const Image& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(a[i + c]) - int(b[i + c]));
    return sum / (3.0 * kSize * kSize);
}

class RendererTest : public test::GLTest {
protected:
    static void SetUpTestSuite() {
        test::GLTest::SetUpTestSuite();
        ASSERT_TRUE(harness::copyDirectory(std::string(TSR_SOURCE_DIR) + "/shaders", "../Shaders"));
    }

    void SetUp() override {
        test::GLTest::SetUp();
        harness::fillSettings(settings, kSize);
        ParameterSettings::setInstanceForTesting(&settings);
        harness::setViewProjection(kSize);
        volume = harness::makePhantom(kDim);
        drill = std::make_unique<DrillingTool>();
        harness::installSimpleDrillMeshes(*drill);
        scene.drill = drill.get();
        std::string error;
        ASSERT_TRUE(scene.setUp(volume.get(), &error)) << error;
        setEye(Vector3(0.5f, 0.5f, 2.0f));
        scene.inputs.lightMatrix = harness::lightMatrix(0.3f, 0.3f, 2.0f, Vector3(-0.5f, -0.5f, -0.5f));
        scene.inputs.lightPosition = transformPoint(scene.inputs.lightMatrix, Vector3());
        scene.inputs.mode = Navigate;
    }

    void TearDown() override {
        scene.renderer.reset();
        ParameterSettings::setInstanceForTesting(nullptr);
    }

    void setEye(const Vector3& eye) {
        scene.setView(harness::lookAtView(eye, Vector3(0.5f, 0.5f, 0.5f)));
        scene.renderer->updateClipPlane();
    }

    // One resting Navigate picture (depth recomputed).
    Image restingPicture() {
        scene.inputs.viewChanging = false;
        scene.renderer->invalidateCaches();
        scene.frame();
        return final();
    }
    Image movingPicture() {
        scene.inputs.viewChanging = true;
        scene.frame();
        return final();
    }
    Image final() { return read(VolumeRenderer::kFinalImage); }
    // A change of the renderer's parameters, as the application hands them over.
    void tune(const std::function<void(RenderParams&)>& change) {
        RenderParams p = scene.renderer->params();
        change(p);
        scene.renderer->setParams(p);
    }
    Image read(int target) { return harness::readTextureRGBA8(scene.renderer->targetTexture(target), kSize); }
    // Where a cached update casts again: the union of the two tool masks.
    Image recastRegion() {
        Image a = read(VolumeRenderer::kToolMask), b = read(VolumeRenderer::kToolMask + 2);
        for (size_t i = 0; i < a.size(); ++i) a[i] = std::max(a[i], b[i]);
        return a;
    }

    bool isBackground(const Pixel& p) const {
        const Vector3& c = settings.background_color;
        return std::abs(p.r - int(c.x() * 255)) <= 2 && std::abs(p.g - int(c.y() * 255)) <= 2 &&
               std::abs(p.b - int(c.z() * 255)) <= 2;
    }
    int countNonBackground(const Image& image) const {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += isBackground(at(image, x, y)) ? 0 : 1;
        return n;
    }

    // Window pixel of a volume point under the current camera.
    std::pair<int, int> project(const Vector3& p) const {
        float projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        const Matrix4 m = Matrix4::fromGL(projection) * scene.inputs.viewMatrix;
        const float* e = m.m;
        const float x = e[0] * p.x() + e[1] * p.y() + e[2] * p.z() + e[3];
        const float y = e[4] * p.x() + e[5] * p.y() + e[6] * p.z() + e[7];
        const float w = e[12] * p.x() + e[13] * p.y() + e[14] * p.z() + e[15];
        return {int((x / w * 0.5f + 0.5f) * kSize), int((y / w * 0.5f + 0.5f) * kSize)};
    }

    // A 1 x 1 RGBA8 texture of one colour.
    static GLuint solidTexture(float r, float g, float b) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        const float texel[4] = {r, g, b, 1.0f};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return tex;
    }

    ParameterSettings settings;
    std::unique_ptr<VolumeData> volume;
    std::unique_ptr<DrillingTool> drill;
    harness::Scene scene;
};

TEST_F(RendererTest, TransferTablesHoldTheSettingsAndLogEachRebuild) {
    VolumeRenderer& r = *scene.renderer;
    settings.use_seg_dura_color = false;
    settings.seg_dura_blend_value = 0.7f;
    settings.seg_dura_value = 0.25f;
    const int alphaLines = countOccurrences("logfile.txt", "release alpha_table_texture");
    const int colourLines = countOccurrences("logfile.txt", "segment color table released");
    VolumeRenderer::Caches& staged = r.cachesForTesting();
    staged.depthValid = staged.eye[0].surfaceDepthValid = staged.eye[1].surfaceDepthValid = true;

    r.alphaTableChanged();
    r.colourTableChanged();
    EXPECT_EQ(countOccurrences("logfile.txt", "release alpha_table_texture"), alphaLines + 1);
    EXPECT_EQ(countOccurrences("logfile.txt", "segment color table released"), colourLines + 1);
    EXPECT_FALSE(r.caches().depthValid || r.caches().eye[0].surfaceDepthValid ||
                 r.caches().eye[1].surfaceDepthValid);

    // what the shaders read back, through the 8-bit tables
    float alpha[256], colour[256 * 4], ramp[256];
    glBindTexture(GL_TEXTURE_1D, r.alphaTableName());
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_FLOAT, alpha);
    glBindTexture(GL_TEXTURE_1D, r.colourTableName());
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, colour);
    glBindTexture(GL_TEXTURE_1D, r.boneTransparencyTableName());
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_FLOAT, ramp);
    glBindTexture(GL_TEXTURE_1D, 0);
    const float tol = 1.0f / 255.0f;
    EXPECT_NEAR(alpha[2], 0.25f, tol);
    EXPECT_NEAR(alpha[15], 0.5f, tol);
    EXPECT_NEAR(alpha[16], 0.0f, tol);
    EXPECT_NEAR(colour[4 * 2 + 3], 0.0f, tol) << "dura colour switch off";
    EXPECT_NEAR(colour[4 * 1 + 3], 0.075f, tol);
    EXPECT_NEAR(colour[4 * 15 + 0], 1.0f, tol);
    EXPECT_NEAR(colour[4 * 15 + 2], 0.0f, tol);
    EXPECT_NEAR(colour[4 * 5 + 2], settings.seg_sinus_color.z(), tol);
    EXPECT_NEAR(colour[4 * 5 + 3], settings.seg_sinus_blend_value, tol);
    EXPECT_NEAR(ramp[0], (30.0f / 256) * (30.0f / 256), tol);
    EXPECT_NEAR(ramp[100], (130.0f / 256) * (130.0f / 256), tol);
    EXPECT_NEAR(ramp[226], 1.0f, tol);
    EXPECT_NEAR(ramp[255], 1.0f, tol);
}

TEST_F(RendererTest, RayCastingShowsBoneWhereItIsAndBackgroundElsewhere) {
    const Image moving = movingPicture();
    const Image resting = restingPicture();
    const auto [cx, cy] = project(Vector3(0.5f, 0.5f, 0.8f));
    for (const Image* image : {&moving, &resting}) {
        const Pixel bone = at(*image, cx, cy);
        EXPECT_FALSE(isBackground(bone));
        EXPECT_GT(bone.r, bone.b) << "ivory bone";
        EXPECT_TRUE(isBackground(at(*image, 2, 2)));
        EXPECT_TRUE(isBackground(at(*image, kSize - 3, kSize / 2)));
    }
    // the ball covers about pi * (0.3 / 1.5 / tan 25 deg)^2 / 4 of the picture
    const double covered = double(countNonBackground(resting)) / (kSize * kSize);
    EXPECT_GT(covered, 0.10);
    EXPECT_LT(covered, 0.20);
    // the entry-depth start (moving) and the cached first hit (resting) give the same picture
    EXPECT_LT(meanDifference(moving, resting), 2.0);
    // and so does marching every empty block instead of skipping it
    tune([](RenderParams& p) { p.emptySpaceSkipping = false; });
    scene.renderer->setVolume(volume.get());
    EXPECT_LT(meanDifference(movingPicture(), moving), 0.5);
    EXPECT_LT(meanDifference(restingPicture(), resting), 0.5);
    harness::writePng("/tmp/renderer_test_resting.png", resting, kSize);
}

TEST_F(RendererTest, OpacityZeroRemovesASegment) {
    settings.seg_bone_value = 0.0f;
    scene.renderer->alphaTableChanged();
    const auto [sx, sy] = project(Vector3(0.42f, 0.5f, 0.71f));
    const Pixel sinus = at(restingPicture(), sx, sy);
    EXPECT_GT(sinus.b, sinus.r + 20) << "the blue sinus shows once the bone is gone";
    harness::writePng("/tmp/renderer_test_sinus.png", restingPicture(), kSize);

    settings.seg_sinus_value = 0.0f;
    scene.renderer->alphaTableChanged();
    const Image without = restingPicture();
    const Pixel behind = at(without, sx, sy);
    EXPECT_LT(behind.b, sinus.b - 10);
    harness::writePng("/tmp/renderer_test_segments.png", without, kSize);
    EXPECT_EQ(countNonBackground(without) > 0, true) << "the nerve stays";
}

TEST_F(RendererTest, IsoValueShrinksTheSurfaceAndStepSizeKeepsTheLook) {
    const Image base = restingPicture();
    tune([](RenderParams& p) { p.isoValue = 0.95f; });
    const Image thin = restingPicture();
    EXPECT_LT(countNonBackground(thin), countNonBackground(base) * 95 / 100);
    EXPECT_GT(countNonBackground(thin), countNonBackground(base) / 2);

    // opacity is corrected for the step: a four times coarser ray looks nearly the same
    tune([&](RenderParams& p) { p.isoValue = settings.iso_initial_value; });
    settings.seg_bone_value = 0.3f;
    scene.renderer->alphaTableChanged();
    const Image fine = restingPicture();
    tune([](RenderParams& p) { p.rayStep *= 4.0f; });
    const Image coarse = restingPicture();
    EXPECT_GT(meanDifference(fine, coarse), 0.0);
    EXPECT_LT(meanDifference(fine, coarse), 4.0);
}

TEST_F(RendererTest, DrillFramesCacheTheImageAndRecastOnlyAroundTheDrill) {
    VolumeRenderer& r = *scene.renderer;
    drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.55f, 0.5f, 0.85f));
    scene.updateDrill();
    restingPicture();
    const Image before = final();

    scene.inputs.mode = Drill;
    r.invalidateCaches();
    scene.frame();  // depth, then the drill pass into the saved image
    EXPECT_TRUE(r.caches().savedImageValid);
    // the first Drill frame keeps the last picture; only the drill is drawn over it
    const Image first = final();
    const Image silhouette = read(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead);
    int kept = 0;
    for (size_t i = 0; i < first.size(); i += 4) {
        if (silhouette[i] > 128) continue;
        ASSERT_EQ(first[i], before[i]);
        ++kept;
    }
    EXPECT_GT(kept, kSize * kSize / 2);

    scene.frame();  // first cached update
    const Image saved = read(VolumeRenderer::kSavedImage);
    drill->position += Vector3(0.03f, 0.02f, 0.0f);
    scene.updateDrill();
    scene.frame();
    const Image updated = final();
    const Image region = recastRegion();
    int inside = 0, changedInside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * kSize + x);
            const bool same =
                updated[i] == saved[i] && updated[i + 1] == saved[i + 1] && updated[i + 2] == saved[i + 2];
            if (region[i] < 128) {
                ASSERT_TRUE(same) << "pixel " << x << "," << y << " outside the re-cast region changed";
                continue;
            }
            ++inside;
            changedInside += same ? 0 : 1;
        }
    EXPECT_GT(inside, 20);
    EXPECT_GT(changedInside, 10) << "the drill moved inside the region";
    // the saved image follows the finished picture wherever the next update may keep it: outside the
    // drill (inside, the rays stop at the head's shape and the next update casts them again)
    const Image savedAfter = read(VolumeRenderer::kSavedImage);
    const Image drillNow = read(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead);
    for (size_t i = 0; i < updated.size(); i += 4) {
        if (drillNow[i] > 128) continue;
        ASSERT_EQ(savedAfter[i], updated[i]) << "the saved image follows the finished picture at " << i / 4;
    }
    harness::writePng("/tmp/renderer_test_drill.png", updated, kSize);
}

// The box only saves time: updates inside it give the pictures of whole-target updates, it holds every
// pixel of the re-cast region, and it leaves most of the target out.
TEST_F(RendererTest, CachedUpdatesInsideTheBoxEqualWholeTargetUpdates) {
    VolumeRenderer& r = *scene.renderer;
    scene.inputs.mode = Drill;
    auto drillPictures = [&](bool boxes) {
        tune([boxes](RenderParams& p) { p.recastBoxes = boxes; });
        drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.55f, 0.5f, 0.85f));
        scene.updateDrill();
        r.invalidateCaches();
        std::vector<Image> pictures;
        for (int i = 0; i < 5; ++i) {
            scene.frame();
            pictures.push_back(final());
            drill->position += Vector3(0.02f, 0.01f, 0.0f);
            scene.updateDrill();
        }
        return pictures;
    };
    const std::vector<Image> whole = drillPictures(false);
    const std::vector<Image> boxed = drillPictures(true);
    // the first Drill frame keeps whatever target 0 held; the cached updates follow
    for (size_t i = 1; i < whole.size(); ++i) EXPECT_EQ(boxed[i], whole[i]) << "frame " << i;

    const VolumeRenderer::PixelBox box = r.caches().eye[0].recastBox;
    const Image region = recastRegion();
    int white = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (region[4 * (static_cast<size_t>(y) * kSize + x)] < 128) continue;
            ++white;
            ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) << x << "," << y;
        }
    EXPECT_GT(white, 20);
    EXPECT_LT((box.x1 - box.x0) * (box.y1 - box.y0), kSize * kSize / 2);

    // outside Drill the region is everywhere, and so is the box
    scene.inputs.mode = Navigate;
    scene.frame();
    EXPECT_GE(r.caches().eye[0].recastBox.x1 - r.caches().eye[0].recastBox.x0, kSize);
}

// Where the drill (head, shaft and handle) has been, cached updates must give back the bone: what a full
// recompute at the last pose shows, with a small tolerance for the re-cast seams.
TEST_F(RendererTest, CachedUpdatesLeaveNoTraceWhereTheDrillWas) {
    VolumeRenderer& r = *scene.renderer;
    scene.inputs.mode = Drill;
    drill->orientation = Matrix4::rotationZ(-0.6f) * Matrix4::rotationX(-0.9f);  // the handle over the bone
    // light from the lower right: the shaft's shadow falls beside it, on bone it has just left
    scene.inputs.lightMatrix = harness::lightMatrix(0.6f, -0.6f, 2.0f, Vector3(-0.5f, -0.5f, -0.5f));
    scene.inputs.lightPosition = transformPoint(scene.inputs.lightMatrix, Vector3());
    for (const bool boxes : {true, false}) {
        SCOPED_TRACE(boxes ? "boxed" : "whole targets");
        tune([boxes](RenderParams& p) { p.recastBoxes = boxes; });
        // the bur just under the bone surface, the shaft entering the bone
        drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.3f, 0.45f, 0.7f));
        drill->drilling = false;
        scene.updateDrill();
        r.invalidateCaches();
        for (int i = 0; i < 8; ++i) {
            scene.frame();
            drill->position += Vector3(0.02f, 0.005f, 0.0f);
            drill->drilling = i >= 2;  // cached depth updates too
            scene.updateDrill();
        }
        scene.frame();
        const Image cached = final();
        drill->drilling = false;
        r.invalidateCaches();
        scene.frame();  // fresh saved image
        scene.frame();  // a whole-target update from it
        const Image full = final();
        ASSERT_EQ(cached.size(), full.size());
        Image difference(full.size(), 0);
        int stale = 0;
        for (size_t i = 0; i < full.size(); i += 4) {
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(cached[i + c]) - int(full[i + c])));
            difference[i] = difference[i + 1] = difference[i + 2] =
                static_cast<unsigned char>(std::min(worst * 8, 255));
            difference[i + 3] = 255;
            stale += worst > 12 ? 1 : 0;
        }
        harness::writePng(std::string("/tmp/renderer_test_trace_") + (boxes ? "boxed" : "whole") + ".png",
                          cached, kSize);
        harness::writePng(
            std::string("/tmp/renderer_test_trace_diff_") + (boxes ? "boxed" : "whole") + ".png", difference,
            kSize);
        EXPECT_LE(stale, 4) << "pixels that differ from the full recompute";
        EXPECT_LT(meanDifference(cached, full), 0.5);
    }
}

TEST_F(RendererTest, NoLightWithTheNearPlaneInsideTheCubeOrLightingOff) {
    VolumeRenderer& r = *scene.renderer;
    EXPECT_FALSE(r.proxyGeometry().hasCap());
    EXPECT_EQ(r.useLight(), 1.0f);
    const Image lit = restingPicture();
    tune([](RenderParams& p) { p.lighting = false; });
    EXPECT_EQ(r.useLight(), 0.0f);
    EXPECT_GT(meanDifference(lit, restingPicture()), 1.0);
    tune([](RenderParams& p) { p.lighting = true; });

    setEye(Vector3(0.5f, 0.5f, 0.95f));  // the near plane cuts the cube
    EXPECT_TRUE(r.proxyGeometry().hasCap());
    EXPECT_EQ(r.useLight(), 0.0f);
    const Image inside = restingPicture();
    EXPECT_GT(countNonBackground(inside), kSize * kSize / 2)
        << "the bone fills the view from inside the cube";
}

TEST_F(RendererTest, ShadowMapsAndToolMasksSwapAsWritten) {
    VolumeRenderer& r = *scene.renderer;
    ASSERT_EQ(r.shadowMapWritten(), 0);
    VolumeRendererPasses{r}.shadowMapPass(false);
    EXPECT_EQ(r.shadowMapRead(), 0);
    EXPECT_EQ(r.shadowMapWritten(), 1);
    VolumeRendererPasses{r}.shadowMapPass(false);
    EXPECT_EQ(r.shadowMapRead(), 1);
    EXPECT_EQ(r.shadowMapWritten(), 0);

    // outside Drill the mask is white everywhere
    VolumeRendererPasses{r}.toolMaskPass();
    EXPECT_EQ(r.caches().eye[0].maskRead, 0);
    EXPECT_EQ(r.caches().eye[0].maskWrite, 1);
    const Image everywhere = read(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead);
    for (size_t i = 0; i < everywhere.size(); i += 4) ASSERT_GT(everywhere[i], 250);

    // in Drill: the mask holds the drill, the region the drill and the previous (white) mask
    scene.inputs.mode = Drill;
    drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.5f, 0.5f, 0.9f));
    scene.updateDrill();
    r.setInputsForTesting(scene.inputs);
    VolumeRendererPasses{r}.toolMaskPass();
    EXPECT_EQ(r.caches().eye[0].maskRead, 1);
    const Image mask = read(VolumeRenderer::kToolMask + 2 * r.caches().eye[0].maskRead);
    const auto [dx, dy] = project(Vector3(0.5f, 0.5f, 0.9f));
    EXPECT_GT(mask[4 * (static_cast<size_t>(dy) * kSize + dx)], 250) << "drill head in the mask";
    EXPECT_LT(mask[0], 5) << "nothing at the corner";
    VolumeRendererPasses{r}.toolMaskPass();
    const Image region = recastRegion();
    for (size_t i = 0; i < mask.size(); i += 4) {
        if (mask[i] <= 128) continue;
        ASSERT_GT(region[i], 128) << "the region covers the previous mask";
    }
    EXPECT_LT(region[0], 5);
}

// The shadow pass writes what the scene program reads, through the renderer's own passes. With the light
// close to the meshes (every light distance under 1) a lit face must not shadow itself; with it far away
// (every distance over 1) the drape must still shadow the ear beneath it.
TEST_F(RendererTest, TheEarAndDrapeCompareTheDistanceTheShadowPassWrote) {
    VolumeRenderer& r = *scene.renderer;
    settings.use_background = true;
    const Matrix4 inverse = SceneLayer::meshTransform(settings.mesh_center, settings.mesh_scale).inverse();
    const Vector3 up = rotateVector(SceneLayer::meshNormalMatrix().inverse(), {0, 0, 1});
    // a square facing +z in the volume frame, given in mesh coordinates
    const auto square = [&](const Vector3& centre, float half) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBegin(GL_QUADS);
        glNormal3f(up.x(), up.y(), up.z());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            glTexCoord2f(c[0], c[1]);
            const Vector3 p = transformPoint(inverse, centre + Vector3(c[0] * half, c[1] * half, 0.0f));
            glVertex3f(p.x(), p.y(), p.z());
        }
        glEnd();
        glEndList();
        return list;
    };
    const auto solid = solidTexture;
    const float albedo = 0.8f;
    const float plane = 0.5f, drapeHeight = 0.15f, drapeHalf = 0.04f;
    const GLuint flatNormal = solid(0.5f, 0.5f, 1.0f);  // the geometric normal
    SceneLayer::Resources resources = r.scene().resources();
    // the renderer owns the lists the shadow pass draws: the test's replace (and free) its own
    r.setSceneListsForTesting(GlDisplayList(square({0.5f, 0.5f, plane}, 1.0f)),
                              GlDisplayList(square({0.5f, 0.5f, plane + drapeHeight}, drapeHalf)));
    resources.earList = r.earListName();
    resources.drapeList = r.drapeListName();
    resources.earDiffuse = resources.drapeDiffuse = solid(albedo, albedo, albedo);
    resources.earSpecular = solid(0.0f, 0.0f, 0.0f);
    resources.earNormal = resources.drapeNormal = flatNormal;
    r.sceneForTesting().setResources(resources);

    struct Case {
        const char* name;
        float lightDistance;
        float elevation;  // from the ear's normal
    };
    // a grazing light needs the slope bias: a constant one lets the ear shadow itself in stripes
    for (const Case& c : {Case{"near", 0.6f, 0.6f}, Case{"far", 3.0f, 0.6f}, Case{"grazing", 3.0f, 1.2f}}) {
        SCOPED_TRACE(c.name);
        scene.inputs.lightMatrix =
            harness::lightMatrix(c.elevation, 0.0f, c.lightDistance, Vector3(-0.5f, -0.5f, -0.5f));
        const Vector3 light = transformPoint(scene.inputs.lightMatrix, Vector3());
        scene.inputs.lightPosition = light;
        scene.frame();
        const std::vector<float> picture =
            harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFinalImage), kSize);
        harness::writePng(std::string("/tmp/renderer_test_shadow_") + c.name + ".png", final(), kSize);

        // the ear's shade at a point: ambient 0.25, diffuse 0.75 halved in a shadow
        const auto expected = [&](const Vector3& p, float shadow) {
            const Vector3 l = (light - p).normalised();
            return albedo * (0.25f + 0.75f * std::max(l.z(), 0.0f) * shadow);
        };
        const auto shade = [&](const Vector3& p) {
            const auto [x, y] = project(p);
            return picture[4 * (static_cast<size_t>(y) * kSize + x)];
        };
        // the drape's centre cast onto the ear
        const Vector3 drapeCentre(0.5f, 0.5f, plane + drapeHeight);
        const float t = (light.z() - plane) / (light.z() - drapeCentre.z());
        const Vector3 shadowCentre = light + t * (drapeCentre - light);
        // a line of the ear clear of the drape and its shadow, across the stripes of a face shadowing itself
        int selfShadowed = 0;
        for (float y = 0.05f; y < 0.96f; y += 0.01f) {
            const Vector3 lit(0.3f, y, plane);
            selfShadowed += std::fabs(shade(lit) - expected(lit, 1.0f)) > 0.02f ? 1 : 0;
        }
        EXPECT_EQ(selfShadowed, 0) << "points of a lit face in its own shadow";
        EXPECT_NEAR(shade(shadowCentre), expected(shadowCentre, 0.5f), 0.02f) << "the drape casts no shadow";
        // cloth wraps its diffuse term: (n.l + 0.3) / 1.3
        const float wrapped = ((light - drapeCentre).normalised().z() + 0.3f) / 1.3f;
        EXPECT_NEAR(shade(drapeCentre), albedo * (0.25f + 0.75f * wrapped), 0.02f)
            << "the drape, nearest to the light, is lit";
    }
    const GLuint textures[3] = {resources.earDiffuse, resources.earSpecular, flatNormal};
    glDeleteTextures(3, textures);
    r.setSceneListsForTesting({}, {});
}

// The ear and drape lists are built from the mesh files by setUp: they must carry the files' normals, or
// the scene program lights them with whatever normal the GL state last held (an ear in its ambient only).
TEST_F(RendererTest, TheEarFromItsFileIsLitByItsOwnNormals) {
    const Matrix4 inverse = SceneLayer::meshTransform(settings.mesh_center, settings.mesh_scale).inverse();
    const Matrix4 toMesh = SceneLayer::meshNormalMatrix().inverse();
    const Vector3 up = rotateVector(toMesh, {0, 0, 1});
    const float plane = 0.5f;
    {
        // a square facing +z in the volume frame, written in mesh coordinates
        std::ofstream obj("../Data/Ear_From_ZBrush_jvq.OBJ");
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            const Vector3 p = transformPoint(inverse, Vector3(0.5f + c[0], 0.5f + c[1], plane));
            obj << "v " << p.x() << ' ' << p.y() << ' ' << p.z() << "\nvt " << c[0] << ' ' << c[1] << '\n';
        }
        obj << "vn " << up.x() << ' ' << up.y() << ' ' << up.z() << '\n';
        obj << "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
    }
    std::string error;
    ASSERT_TRUE(scene.setUp(volume.get(), &error)) << error;
    std::remove("../Data/Ear_From_ZBrush_jvq.OBJ");
    VolumeRenderer& r = *scene.renderer;
    ASSERT_NE(r.earListName(), 0u);
    settings.use_background = true;

    const float albedo = 0.8f;
    const GLuint diffuse = solidTexture(albedo, albedo, albedo), black = solidTexture(0, 0, 0),
                 flatNormal = solidTexture(0.5f, 0.5f, 1.0f);
    SceneLayer::Resources resources = r.scene().resources();
    resources.earDiffuse = diffuse;
    resources.earSpecular = black;
    resources.earNormal = flatNormal;
    resources.drapeList = 0;
    r.sceneForTesting().setResources(resources);

    scene.inputs.lightMatrix = harness::lightMatrix(0.6f, 0.0f, 3.0f, Vector3(-0.5f, -0.5f, -0.5f));
    const Vector3 light = transformPoint(scene.inputs.lightMatrix, Vector3());
    scene.inputs.lightPosition = light;
    // the normal left in the GL state faces away from the light
    const Vector3 away = rotateVector(toMesh, {0, 0, -1});
    glNormal3f(away.x(), away.y(), away.z());
    scene.frame();
    const std::vector<float> picture =
        harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFinalImage), kSize);
    for (const Vector3& p :
         {Vector3(0.5f, 0.5f, plane), Vector3(0.3f, 0.7f, plane), Vector3(0.7f, 0.35f, plane)}) {
        const auto [x, y] = project(p);
        const float lit = albedo * (0.25f + 0.75f * std::max((light - p).normalised().z(), 0.0f));
        EXPECT_NEAR(picture[4 * (static_cast<size_t>(y) * kSize + x)], lit, 0.02f)
            << "the ear at (" << p.x() << ", " << p.y() << ") is not lit by its normal";
    }
    const GLuint textures[3] = {diffuse, black, flatNormal};
    glDeleteTextures(3, textures);
}

TEST_F(RendererTest, IncrementalDepthUpdateRenewsTheFirstHitsInsideTheBoxOnly) {
    VolumeRenderer& r = *scene.renderer;
    restingPicture();
    const std::vector<float> full =
        harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), kSize);
    int hits = 0;
    for (size_t i = 3; i < full.size(); i += 4) hits += full[i] > 0.5f ? 1 : 0;
    ASSERT_GT(hits, kSize * kSize / 10);
    r.setInputsForTesting(scene.inputs);
    // a marker in the target: the update must overwrite it inside the box (region white outside Drill)
    // and leave it alone outside
    r.target(VolumeRenderer::kFirstHitDepth).bind();
    glClearColor(0.25f, 0.5f, 0.75f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    r.target(VolumeRenderer::kFirstHitDepth).unbind();
    // where the head has been while drilling
    r.cachesForTesting().eye[0].removalBox = {0, 0, kSize / 2, kSize};
    VolumeRendererPasses{r}.surfaceDepthUpdate();
    const std::vector<float> updated =
        harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * kSize + x);
            if (x >= kSize / 2) {
                ASSERT_FLOAT_EQ(updated[i], 0.25f) << "outside the box at " << x << ", " << y;
                continue;
            }
            if (full[i + 3] <= 0.5f) continue;
            ASSERT_NEAR(updated[i + 2], full[i + 2], 2e-3) << "same surface at " << x << ", " << y;
        }
    EXPECT_TRUE(r.caches().eye[0].removalBox.empty()) << "consumed by the update";
}

TEST_F(RendererTest, IncrementalDepthUpdateSearchesOnFromTheHitsItHad) {
    // removal only moves a surface deeper: the update starts each ray at its stored hit. Stored hits a
    // little deeper inside the bone than the surface stay there, where a search from the entry would find
    // the surface again.
    VolumeRenderer& r = *scene.renderer;
    restingPicture();
    std::vector<float> hits =
        harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), kSize);
    const Vector3 eye = scene.inputs.cameraPosition();
    int staged = 0;
    for (size_t i = 0; i < hits.size(); i += 4) {
        if (hits[i + 3] <= 0.5f) continue;
        const Vector3 p(hits[i], hits[i + 1], hits[i + 2]);
        const Vector3 deeper = p + 0.03f * (p - eye).normalised();
        for (int k = 0; k < 3; ++k) hits[i + k] = deeper.e[k];
        ++staged;
    }
    ASSERT_GT(staged, kSize * kSize / 10);
    glBindTexture(GL_TEXTURE_2D, r.targetTexture(VolumeRenderer::kFirstHitDepth));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, hits.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    r.setInputsForTesting(scene.inputs);
    r.cachesForTesting().eye[0].removalBox = {0, 0, kSize, kSize};
    VolumeRendererPasses{r}.surfaceDepthUpdate();
    const std::vector<float> updated =
        harness::readTextureRGBA32F(r.targetTexture(VolumeRenderer::kFirstHitDepth), kSize);
    int kept = 0;
    for (size_t i = 0; i < hits.size(); i += 4) {
        if (hits[i + 3] <= 0.5f) continue;
        const Vector3 before(hits[i], hits[i + 1], hits[i + 2]),
            after(updated[i], updated[i + 1], updated[i + 2]);
        kept += (after - before).length() < 0.01f ? 1 : 0;
    }
    EXPECT_GT(kept, staged * 9 / 10);
}

TEST_F(RendererTest, DrillTimeGatesDepthUpdates) {
    VolumeRenderer& r = *scene.renderer;
    scene.inputs.mode = Drill;
    scene.inputs.frameStep = 0.02;
    drill->drilling = true;
    r.invalidateCaches();
    scene.frame();  // full depth
    ASSERT_TRUE(r.caches().depthValid);
    r.resetDepthUpdatesForTesting();
    scene.frame();
    scene.frame();
    EXPECT_EQ(r.depthUpdates(), 0) << "0.04 s gathered: no update yet";
    scene.frame();
    EXPECT_EQ(r.depthUpdates(), 1);
    EXPECT_EQ(r.drillClock(), 0.0);
    EXPECT_TRUE(r.caches().depthValid);
}

TEST_F(RendererTest, FadesRunForTheTransitionTimeAndRestoreTheBackgroundSwitch) {
    VolumeRenderer& r = *scene.renderer;
    settings.tranisiton_time = 0.0f;
    r.startFade(true);
    scene.frame();
    EXPECT_FALSE(r.fadingToBackground()) << "a zero transition time never fades";

    settings.tranisiton_time = 1.0f;
    settings.use_background = true;
    r.startFade(true);
    EXPECT_TRUE(r.animating());
    scene.inputs.frameStep = 3.0;  // counts as 1 s at most
    scene.frame();
    EXPECT_FLOAT_EQ(r.fadeTime(), 1.0f);
    EXPECT_TRUE(settings.use_background) << "fade to the background leaves the switch on";
    EXPECT_TRUE(r.fadingToBackground());
    scene.frame();
    EXPECT_FALSE(r.fadingToBackground()) << "over once the transition time is reached";

    r.startFade(false);
    settings.use_background = false;
    scene.inputs.frameStep = 0.5;
    scene.frame();
    EXPECT_FALSE(settings.use_background) << "fade to the volume leaves the switch off";
    // half-way: the final image lies between the background view and the volume view
    const Image half = final();
    EXPECT_FALSE(isBackground(at(half, kSize / 2, kSize / 2)));
}

TEST_F(RendererTest, StereoFramesRenderOneEyeEachAndKeepTheSeparation) {
    VolumeRenderer& r = *scene.renderer;
    settings.use_stereo = true;
    settings.eye_separation = 7.0f;
    RenderParams p = r.params();
    p.focalLength = 3.0f;
    r.setParams(p);
    EXPECT_FLOAT_EQ(r.params().eyeSeparation(), 0.1f);
    scene.inputs.viewChanging = true;
    const bool toggle = r.eyeToggled();
    scene.frame();
    EXPECT_FLOAT_EQ(settings.eye_separation, 7.0f) << "a frame writes no setting";
    EXPECT_NE(r.eyeToggled(), toggle);
    EXPECT_EQ(r.currentEye(), toggle ? 0 : 1);
    scene.frame();
    EXPECT_EQ(r.eyeToggled(), toggle);
    EXPECT_EQ(r.displayTexture(), r.targetTexture(VolumeRenderer::kOutput));
    const Image eye0 = read(VolumeRenderer::kFinalImage);
    const Image eye1 = read(VolumeRenderer::kFinalImage + 1);
    EXPECT_GT(meanDifference(eye0, eye1), 0.0) << "two different eyes";
    EXPECT_LT(meanDifference(eye0, eye1), 10.0);
    settings.use_stereo = false;
}

// Every frame runs its passes through guards: whatever plan it took, the overlay drawn after it finds no
// program, scissor, framebuffer, viewport or matrix of the renderer's.
TEST_F(RendererTest, EveryKindOfFrameLeavesTheGlStateAsItFoundIt) {
    VolumeRenderer& r = *scene.renderer;
    drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.55f, 0.5f, 0.85f));
    drill->drilling = true;
    scene.updateDrill();
    settings.tranisiton_time = 1.0f;
    struct State {
        GLint pipeline, program, framebuffer, modelviewDepth, projectionDepth, matrixMode;
        GLint viewport[4];
        GLboolean scissor;
        bool operator==(const State& o) const {
            return pipeline == o.pipeline && program == o.program && framebuffer == o.framebuffer &&
                   modelviewDepth == o.modelviewDepth && projectionDepth == o.projectionDepth &&
                   matrixMode == o.matrixMode && std::equal(viewport, viewport + 4, o.viewport) &&
                   scissor == o.scissor;
        }
    };
    const auto state = [] {
        State st{};
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &st.pipeline);
        glGetIntegerv(GL_CURRENT_PROGRAM, &st.program);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &st.framebuffer);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &st.modelviewDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &st.projectionDepth);
        glGetIntegerv(GL_MATRIX_MODE, &st.matrixMode);
        glGetIntegerv(GL_VIEWPORT, st.viewport);
        st.scissor = glIsEnabled(GL_SCISSOR_TEST);
        return st;
    };
    struct Case {
        const char* name;
        int mode;
        bool moving, stereo, fade;
        int frames;
    };
    const Case cases[] = {
        {"moving view, reduced", Navigate, true, false, false, 1},
        {"view at rest", Navigate, false, false, false, 2},
        {"drill: first frame and boxed cached updates", Drill, false, false, false, 4},
        {"drill while the view moves", Drill, true, false, false, 1},
        {"stereo, moving", Navigate, true, true, false, 2},
        {"stereo at rest", Navigate, false, true, false, 4},
        {"stereo drill", Drill, false, true, false, 6},
        {"fade", Navigate, false, false, true, 2},
    };
    for (const Case& c : cases) {
        scene.inputs.mode = c.mode;
        scene.inputs.viewChanging = c.moving;
        settings.use_stereo = c.stereo;
        if (c.fade) r.startFade(true);
        const State before = state();
        for (int i = 0; i < c.frames; ++i) {
            scene.frame();
            EXPECT_TRUE(state() == before) << c.name << ", frame " << i;
        }
    }
    EXPECT_GT(r.caches().eye[0].recastBox.x1, 0) << "the drill frames ran";
    settings.use_stereo = false;
    drill->drilling = false;
}

TEST_F(RendererTest, BoneTransparencyLetsTheSinusShowThroughThinBone) {
    // look at the sinus from above its thin plate
    setEye(Vector3(0.42f, 0.5f, 2.0f));
    const auto [sx, sy] = project(Vector3(0.42f, 0.5f, 0.71f));
    auto blueness = [&] {
        const Pixel p = at(restingPicture(), sx, sy);
        return p.b - (p.r + p.g) / 2;
    };
    tune([](RenderParams& p) { p.boneTransparency = 0.0f; });
    const int opaque = blueness();
    tune([](RenderParams& p) { p.boneTransparency = 50.0f; });
    const int transparent = blueness();
    EXPECT_GT(transparent, opaque + 10);
    // at the opaque end thick bone elsewhere is bone-coloured
    tune([](RenderParams& p) { p.boneTransparency = 0.0f; });
    const auto [bx, by] = project(Vector3(0.55f, 0.4f, 0.76f));
    const Pixel bone = at(restingPicture(), bx, by);
    EXPECT_GT(bone.r, bone.b);
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

// Every GL name alive in the context, by kind (the names the implementation hands out are small).
struct LiveNames {
    std::vector<std::pair<const char*, GLuint>> names;
    static LiveNames now() {
        LiveNames live;
        for (GLuint n = 1; n < 8192; ++n) {
            if (glIsTexture(n)) live.names.emplace_back("texture", n);
            if (glIsBuffer(n)) live.names.emplace_back("buffer", n);
            if (glIsList(n)) live.names.emplace_back("display list", n);
            if (glIsRenderbuffer(n)) live.names.emplace_back("renderbuffer", n);
            if (glIsProgram(n)) live.names.emplace_back("program", n);
            if (glIsProgramPipeline(n)) live.names.emplace_back("pipeline", n);
        }
        return live;
    }
    bool has(const std::pair<const char*, GLuint>& name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(RendererTest, NoGlNameOutlivesTheRenderer) {
    // every frame path once with the fixture's renderer: what process-wide pools make stays made
    scene.frame();
    const LiveNames before = LiveNames::now();
    int made = 0;
    {
        harness::Scene second;
        second.drill = drill.get();
        std::string error;
        ASSERT_TRUE(second.setUp(volume.get(), &error)) << error;
        second.inputs = scene.inputs;
        second.frame();
        second.inputs.viewChanging = true;
        second.frame();
        second.inputs.viewChanging = false;
        second.inputs.mode = Drill;
        second.updateDrill();
        second.frame();
        second.frame();
        second.renderer->startFade(true);
        second.frame();
        settings.use_stereo = true;
        second.frame();
        second.frame();
        settings.use_stereo = false;
        second.renderer->buildAlphaTable();  // a rebuilt table replaces its texture
        for (const auto& name : LiveNames::now().names) made += before.has(name) ? 0 : 1;
        glFinish();
    }
    EXPECT_GT(made, 10) << "the renderer's own targets, tables, textures and lists";
    const LiveNames after = LiveNames::now();
    for (const auto& name : after.names)
        EXPECT_TRUE(before.has(name)) << name.first << " " << name.second << " outlived its renderer";
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

TEST_F(RendererTest, NewParametersClearExactlyTheCachesThatDependOnThem) {
    VolumeRenderer& r = *scene.renderer;
    enum Clears { Nothing, SavedImages, Depth, Both, FirstHitsAndSavedImages };
    const struct {
        const char* what;
        std::function<void(RenderParams&)> change;
        Clears clears;
    } cases[] = {
        {"nothing", [](RenderParams&) {}, Nothing},
        {"moving resolution", [](RenderParams& p) { p.movingResolution = 0.25f; }, Nothing},
        {"moving pieces", [](RenderParams& p) { p.movingPieces = 1; }, Nothing},
        {"iso value", [](RenderParams& p) { p.isoValue += 0.1f; }, Depth},
        {"depth step", [](RenderParams& p) { p.depthStep *= 2.0f; }, Depth},
        {"ray step", [](RenderParams& p) { p.rayStep *= 2.0f; }, SavedImages},
        {"shadow step", [](RenderParams& p) { p.shadowRayStep *= 2.0f; }, SavedImages},
        {"lighting", [](RenderParams& p) { p.lighting = !p.lighting; }, SavedImages},
        {"bone transparency", [](RenderParams& p) { p.boneTransparency = 30.0f; }, SavedImages},
        {"background", [](RenderParams& p) { p.background = Vector3(1.0f, 0.0f, 0.0f); }, SavedImages},
        {"opacity", [](RenderParams& p) { p.globalOpacity += 5.0f; }, FirstHitsAndSavedImages},
        {"segment opacity", [](RenderParams& p) { p.segmentOpacity[5] = 0.0f; }, Both},
        {"segment colour", [](RenderParams& p) { p.segmentColour[4 * 4] = 0.0f; }, Both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restingPicture();
        VolumeRenderer::Caches& staged = r.cachesForTesting();
        staged.depthValid = staged.savedImageValid = true;
        staged.eye[0].surfaceDepthValid = staged.eye[1].surfaceDepthValid = true;
        staged.eye[0].savedImageValid = staged.eye[1].savedImageValid = true;
        const RenderParams before = r.params();
        tune(c.change);
        const bool savedCleared =
            c.clears == SavedImages || c.clears == Both || c.clears == FirstHitsAndSavedImages;
        const bool depthCleared = c.clears == Depth || c.clears == Both;
        EXPECT_EQ(r.caches().savedImageValid, !savedCleared);
        EXPECT_EQ(r.caches().eye[1].savedImageValid, !savedCleared);
        EXPECT_EQ(r.caches().depthValid, !depthCleared && c.clears != FirstHitsAndSavedImages);
        EXPECT_EQ(r.caches().eye[1].surfaceDepthValid, !depthCleared);
        r.setParams(before);
    }
    // a table change reaches the texture with the next frame
    tune([](RenderParams& p) { p.segmentOpacity[1] = 0.0f; });
    scene.frame();
    float uploaded[256] = {};
    glBindTexture(GL_TEXTURE_1D, r.alphaTableName());
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_FLOAT, uploaded);
    glBindTexture(GL_TEXTURE_1D, 0);
    EXPECT_EQ(uploaded[1], 0.0f);
    EXPECT_EQ(r.alphaTableValues()[1], 0.0f);
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

// The moving view cut into pieces over the rasteriser's tiles gives the picture of the reduced view
// cast whole in one corner: no seam where the pieces meet (their aprons are filtered across).
TEST_F(RendererTest, MovingViewInPiecesMatchesTheWholeReducedView) {
    constexpr int kLarge = 512;  // pieces need tiles to spread over
    scene.renderer.reset();
    settings.fbo_size = kLarge;
    harness::setViewProjection(kLarge);
    std::string error;
    ASSERT_TRUE(scene.setUp(volume.get(), &error)) << error;
    setEye(Vector3(0.5f, 0.5f, 2.0f));
    scene.inputs.mode = Navigate;
    auto moving = [&](int pieces) {
        tune([pieces](RenderParams& p) {
            p.movingResolution = 0.3f;
            p.movingPieces = pieces;
        });
        scene.inputs.viewChanging = true;
        scene.frame();
        return harness::readTextureRGBA8(scene.renderer->targetTexture(VolumeRenderer::kFinalImage), kLarge);
    };
    const Image whole = moving(1);
    const Image pieces = moving(3);
    ASSERT_EQ(whole.size(), pieces.size());
    // the outermost pixels: the corner layout filtered them with texels beyond its picture (the pieces'
    // aprons hold the rays there)
    constexpr int kEdge = 4;
    const int inner = kLarge - 2 * kEdge;
    double sum = 0.0;
    int large = 0, covered = 0;
    for (int y = kEdge; y < kLarge - kEdge; ++y)
        for (int x = kEdge; x < kLarge - kEdge; ++x) {
            const size_t i = 4 * (static_cast<size_t>(y) * kLarge + x);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(whole[i + c]) - int(pieces[i + c])));
            sum += d;
            large += d > 8 ? 1 : 0;
            covered += whole[i] != pieces[i] || whole[i] > 100 ? 1 : 0;
        }
    EXPECT_GT(covered, inner * inner / 20) << "the ball is in the picture";
    EXPECT_LT(sum / (double(inner) * inner), 0.2);
    EXPECT_LT(large, inner * inner / 1000) << "a seam or a misplaced piece";
    harness::writePng("/tmp/renderer_test_moving_pieces.png", pieces, kLarge);
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

// A moving view leaves out the exit-point pass while no tool surface is left in that target: right after
// Drill frames (the drill's surface in it, where rays stop) it must draw it, or the moving picture shows
// a hole where the drill was.
TEST_F(RendererTest, MovingViewAfterDrillFramesShowsNoHoleWhereTheDrillWas) {
    tune([](RenderParams& p) { p.movingResolution = 1.0f - 1e-6f; });  // every pixel cast, none enlarged
    const Image clean = movingPicture();
    drill->position = transformPoint(scene.inputs.viewMatrix, Vector3(0.5f, 0.5f, 0.95f));
    scene.updateDrill();
    scene.inputs.mode = Drill;
    scene.inputs.viewChanging = false;
    scene.renderer->invalidateCaches();
    for (int i = 0; i < 3; ++i) scene.frame();
    scene.inputs.mode = Navigate;
    const Image afterDrill = movingPicture();
    EXPECT_LT(meanDifference(afterDrill, clean), 0.05);
    // and once the target is clean, the moving frames may leave it out: the same picture again
    EXPECT_LT(meanDifference(movingPicture(), clean), 0.05);
}

}  // namespace
}  // namespace tsr
