// The scene layer on real GL with the real metal and scene programs: grid, drill, ear and drape.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "render/RenderTarget.h"
#include "render/SceneLayer.h"
#include "render/ShaderContext.h"
#include "render/ShaderProgram.h"
#include "support/GLTestContext.h"
#include "shader_test_util.h"

#include <GL/glu.h>

#include <cmath>

namespace tsr {
namespace {

using test::Rgba;

constexpr int kSize = 128;

std::string shaderPath(const char* file) {
    return std::string(TSR_SOURCE_DIR) + "/shaders/" + file;
}

// Fills each 2x2 image with one colour, so a lookup in it gives that colour whatever the
// coordinates or the filter. The caller owns the returned name; the tests pass it through keep()
// to have it deleted.
GLuint solidTexture(GLenum target, float r, float g, float b) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(target, tex);
    const float texel[4 * 4] = {r, g, b, 1, r, g, b, 1, r, g, b, 1, r, g, b, 1};
    if (target == GL_TEXTURE_CUBE_MAP) {
        for (int f = 0; f < 6; ++f) {
            // a brighter sky above: the reflection varies over the sphere
            const float s = f == 2 ? 1.0f : 0.6f;
            // Face 2 is GL_TEXTURE_CUBE_MAP_POSITIVE_Y: a grey of 0.8 stays 0.8 there and becomes
            // 0.48 on the five others. Alpha is not scaled.
            const float face[16] = {r * s, g * s, b * s, 1, r * s, g * s, b * s, 1,
                                    r * s, g * s, b * s, 1, r * s, g * s, b * s, 1};
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_FLOAT, face);
        }
    } else {
        glTexImage2D(target, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_FLOAT, texel);
    }
    // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this line
    // the texture would be incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(target, 0);
    return tex;
}

// Compiles the metal and scene programs for every test, hands them to one SceneLayer and draws
// that layer into an off-screen float target. A test fills a SceneLayer::State, calls drawLayer(),
// then reads single points with at() or scans `pixels`. Both show the last drawLayer() call, so
// values of an earlier picture must be copied out before the next one.
class SceneLayerTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        context = test::makeShaderContext();
        log = std::make_unique<test::ScopedLog>("scene_layer");
        const auto make = [&](const char* file, ShaderStage stage) {
            // The program is built on *context, and a failed one prints its listing from log, so
            // both have to exist before the first call.
            auto p = std::make_unique<ShaderProgram>(shaderPath(file), stage, *context);
            EXPECT_TRUE(p->isCompiled()) << log->shaderText();
            return p;
        };
        metalVertex = make("metalShader.cg", ShaderStage::Vertex);
        metalFragment = make("metalShader.cg", ShaderStage::Fragment);
        sceneVertex = make("sceneShader.cg", ShaderStage::Vertex);
        sceneFragment = make("sceneShader.cg", ShaderStage::Fragment);
        target = std::make_unique<RenderTarget>(kSize, GL_RGBA16F_ARB, pool);
        // The layer gets raw pointers, metal before scene and vertex before fragment; the fixture
        // stays their owner.
        layer.setPrograms({metalVertex.get(), metalFragment.get(), sceneVertex.get(), sceneFragment.get()});
    }
    // Textures and lists are bare GL names that no destructor frees, hence the loops. The programs
    // go before the context they were built on.
    void TearDown() override {
        for (GLuint t : textures) glDeleteTextures(1, &t);
        for (GLuint l : lists) glDeleteLists(l, 1);
        target.reset();
        metalVertex.reset();
        metalFragment.reset();
        sceneVertex.reset();
        sceneFragment.reset();
        log.reset();
        context.reset();
    }

    GLuint keep(GLuint texture) {
        textures.push_back(texture);
        return texture;
    }

    // Orthographic -extent..extent; the layer multiplies state.viewMatrixGL itself.
    void drawLayer(const SceneLayer::State& state, float extent = 1.0f) {
        target->bind();
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-extent, extent, -extent, extent, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Pixels the layer does not touch stay 0 in all four channels, alpha included; the tests
        // recognise "nothing drawn here" by that.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        layer.draw(state);
        glDisable(GL_DEPTH_TEST);
        // The read takes the framebuffer that is bound, so it has to come before unbind().
        pixels = test::readFloats(0, 0, kSize, kSize);
        target->unbind();
    }
    // Turns a world position into a pixel of the last picture: x = -0.4 at extent 1 gives (-0.2 +
    // 0.5) * 128 = 38.4, so column 38. The extent must be the one given to drawLayer(), and x and
    // y must stay below it, as x = extent would give column 128, one past the end.
    Rgba at(float x, float y, float extent = 1.0f) const {
        const int px = static_cast<int>((x / extent * 0.5f + 0.5f) * kSize);
        const int py = static_cast<int>((y / extent * 0.5f + 0.5f) * kSize);
        const float* p = &pixels[(static_cast<size_t>(py) * kSize + px) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Binds the target again because drawLayer() leaves it unbound. The picture is for looking at;
    // the checks use `pixels`.
    void save(const char* path) {
        target->bind();
        test::savePng(path, kSize, kSize);
        target->unbind();
    }

    // Declared before the target that is built on it, so it is destroyed after it.
    FramebufferPool pool;
    std::unique_ptr<ShaderContext> context;
    std::unique_ptr<test::ScopedLog> log;
    std::unique_ptr<ShaderProgram> metalVertex, metalFragment, sceneVertex, sceneFragment;
    std::unique_ptr<RenderTarget> target;
    SceneLayer layer;
    std::vector<float> pixels;
    std::vector<GLuint> textures;
    std::vector<GLuint> lists;
};

TEST_F(SceneLayerTest, TheGridHasFifteenLinesEachWayAroundThePivot) {
    SceneLayer::State state;
    state.useGrid = true;
    state.pivot = {0.5f, 7.0f, 0.25f};
    // seen from above: x to the right, -z up the picture
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 5, 0, 0, 0, 0, 0, 0, -1);
    // The view has to be copied into the state here, since drawLayer() resets the modelview matrix
    // to the identity.
    glGetFloatv(GL_MODELVIEW_MATRIX, state.viewMatrixGL);
    const float extent = 2.0f;
    drawLayer(state, extent);
    save("/tmp/render_base_grid.png");
    const auto pixelOf = [&](float world) { return (world / extent * 0.5f + 0.5f) * kSize; };
    // scan between two lines: half a spacing off the middle one
    const int betweenColumns = static_cast<int>(pixelOf(-0.5f + 0.5f * 0.1953125f));
    // The middle line lies at z = -0.25, which is 0.25 up the picture or pixel 72, and the next
    // one at 78.25. Half a spacing on is 75.1, so the scan crosses the lines of the other
    // direction and never runs along one.
    const int betweenRows = static_cast<int>(pixelOf(0.25f + 0.5f * 0.1953125f));
    // Collects the first pixel of each grey run along one row or column. A line that covers two
    // neighbouring pixels is one run and counts once.
    const auto runs = [&](bool alongX) {
        std::vector<int> starts;
        bool inside = false;
        for (int i = 0; i < kSize; ++i) {
            const int x = alongX ? i : betweenColumns;
            const int y = alongX ? betweenRows : i;
            const float* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
            const bool grey = std::fabs(p[0] - 0.5f) < 0.02f && p[0] == p[1] && p[1] == p[2];
            if (grey && !inside) starts.push_back(i);
            inside = grey;
        }
        return starts;
    };
    const std::vector<int> columns = runs(true);
    const std::vector<int> rows = runs(false);
    // Fatal, because front() and back() below need filled vectors.
    ASSERT_EQ(columns.size(), 15u);
    ASSERT_EQ(rows.size(), 15u);
    // outermost lines at +-1.3671875, moved by -pivot.x (x) and -pivot.z (z)
    EXPECT_NEAR(columns.front(), pixelOf(-1.3671875f - 0.5f), 1.0f);
    // 1.3671875 is 7 * 0.1953125: seven lines on each side of the middle one make 15. The columns
    // are expected from pixel 4.25 to 91.75, which is 14 spacings of 6.25.
    EXPECT_NEAR(columns.back(), pixelOf(1.3671875f - 0.5f), 1.0f);
    // lines at z = f - 0.25; -z is up the picture
    EXPECT_NEAR(rows.front(), pixelOf(-(1.3671875f - 0.25f)), 1.0f);
    // The picture's y is -z, so f = -1.3671875 gives z = -1.6171875 and the topmost line, at pixel
    // 115.75. The lowest one, from f = +1.3671875, is at 28.25.
    EXPECT_NEAR(rows.back(), pixelOf(1.3671875f + 0.25f), 1.0f);
}

TEST_F(SceneLayerTest, WithEverySwitchOffTheLayerDrawsNothing) {
    SceneLayer::State state;  // no grid, light carried with the head, Navigate, no background
    bool called = false;
    state.drawLightMarker = nullptr;
    state.drawHead = nullptr;
    state.drawHandle = [&](bool) { called = true; };
    drawLayer(state);
    // Fatal on the first stray value; otherwise one wrong draw could report up to 128 * 128 * 4 =
    // 65536 failures.
    for (float v : pixels) ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(called);
    state.showLightMarker = true;
    state.drawLightMarker = [] {
        glColor3f(1, 1, 0);
        glBegin(GL_QUADS);
        glVertex2f(-0.1f, -0.1f);
        glVertex2f(0.1f, -0.1f);
        glVertex2f(0.1f, 0.1f);
        glVertex2f(-0.1f, 0.1f);
        glEnd();
    };
    drawLayer(state);
    EXPECT_FLOAT_EQ(at(0, 0).g, 1.0f);
    EXPECT_FLOAT_EQ(at(0.5f, 0.5f).g, 0.0f);
}

TEST_F(SceneLayerTest, TheMetalDrillTakesTheGoldColourOnTheHeadOnlyAndShinesWithTheCubeMap) {
    SceneLayer::Resources resources;
    resources.cubeMap = keep(solidTexture(GL_TEXTURE_CUBE_MAP, 0.8f, 0.8f, 0.8f));
    layer.setResources(resources);
    GLUquadric* quadric = gluNewQuadric();
    gluQuadricNormals(quadric, GLU_SMOOTH);
    SceneLayer::State state;
    state.showDrill = true;
    state.lightPositionEye = {0.5f, 1.5f, 0.0f};
    state.sharpColour = {188.0f / 255.0f, 146.0f / 255.0f, 8.0f / 255.0f};
    state.diamondColour = {0.75f, 0.75f, 0.75f};
    // Both start as true and the first draw has to pass false, so a callback that is not called
    // shows up; the second draw then has to turn them back to true.
    bool frames[2] = {true, true};
    state.drawHead = [&](bool inVolumeFrame) {
        frames[0] = inVolumeFrame;
        glPushMatrix();
        glTranslatef(-0.45f, 0.0f, -3.0f);  // in front of the eye
        gluSphere(quadric, 0.35, 32, 32);
        glPopMatrix();
    };
    state.drawHandle = [&](bool inVolumeFrame) {
        frames[1] = inVolumeFrame;
        glPushMatrix();
        glTranslatef(0.2f, 0.0f, -3.0f);
        // gluCylinder() builds along +z; the turn about y lays it along +x, from 0.2 to 0.9. Its
        // middle, 0.55, is the handle's probe below.
        glRotatef(90.0f, 0, 1, 0);
        gluCylinder(quadric, 0.2, 0.2, 0.7, 32, 1);
        glPopMatrix();
    };
    const float head = -0.45f, handle = 0.55f;

    state.useGoldDrill = true;
    drawLayer(state);
    save("/tmp/render_base_metal_gold.png");
    // Copied now, because the second drawLayer() replaces the pixels that at() reads.
    const Rgba goldHead = at(head, 0.1f), goldHandle = at(handle, 0.05f);
    EXPECT_FALSE(frames[0]);
    EXPECT_FALSE(frames[1]);

    state.useGoldDrill = false;
    state.drillInVolumeFrame = true;
    drawLayer(state);
    save("/tmp/render_base_metal_diamond.png");
    const Rgba diamondHead = at(head, 0.1f), diamondHandle = at(handle, 0.05f);
    EXPECT_TRUE(frames[0]);
    EXPECT_TRUE(frames[1]);
    gluDeleteQuadric(quadric);

    // The added 0.1 keeps a nearly black pixel from passing on its ratio alone.
    EXPECT_GT(goldHead.r, 1.5f * goldHead.b + 0.1f);  // gold
    EXPECT_GT(goldHead.g, goldHead.b);
    EXPECT_NEAR(diamondHead.r, diamondHead.b, 0.02f);  // silver-grey
    EXPECT_GT(diamondHead.r, 0.2f);                    // lit, not black
    EXPECT_FLOAT_EQ(goldHead.a, 1.0f);
    // the handle keeps the diamond colour either way
    EXPECT_NEAR(goldHandle.r, goldHandle.b, 0.02f);
    EXPECT_NEAR(goldHandle.r, diamondHandle.r, 0.01f);
    EXPECT_GT(goldHandle.r, 0.2f);
    // lit from above and in front: the top of the sphere is brighter than its bottom
    EXPECT_GT(at(head, 0.25f).r, at(head, -0.25f).r);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(SceneLayerTest, TheBackgroundShowsEarAndDrapeWithTheirMapsAndTheShadowMap) {
    const Vector3 center(0.1f, -0.2f, 0.3f);
    const float scale = 0.5f;
    const Matrix4 M = SceneLayer::meshTransform(center, scale);
    const Matrix4 inverse = M.inverse();
    const Matrix4 normalInverse = SceneLayer::meshNormalMatrix().inverse();
    // quads facing the camera in the volume frame, given to the layer in mesh coordinates
    const auto quadList = [&](float x0, float x1) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBegin(GL_QUADS);
        // The normal is turned back by the inverse of the layer's normal matrix, so that it points
        // along +z, towards the camera and the light, once the layer has applied that matrix.
        const Vector3 n = rotateVector(normalInverse, {0, 0, 1});
        glNormal3f(n.x(), n.y(), n.z());
        const float corners[4][2] = {{x0, -0.6f}, {x1, -0.6f}, {x1, 0.6f}, {x0, 0.6f}};
        for (const auto& c : corners) {
            glTexCoord2f(c[0], c[1]);
            const Vector3 p = transformPoint(inverse, {c[0], c[1], 0.0f});
            glVertex3f(p.x(), p.y(), p.z());
        }
        glEnd();
        glEndList();
        lists.push_back(list);
        return list;
    };
    SceneLayer::Resources r;
    // The ear fills the left and the drape the right, with a gap between x = -0.1 and 0.1 and
    // nothing above y = 0.6; the `outside` probe at (0, 0.9) hits neither.
    r.earList = quadList(-0.9f, -0.1f);
    r.drapeList = quadList(0.1f, 0.9f);
    r.earDiffuse = keep(solidTexture(GL_TEXTURE_2D, 0.9f, 0.3f, 0.3f));
    r.earSpecular = keep(solidTexture(GL_TEXTURE_2D, 0.0f, 0.0f, 0.0f));
    // With the usual 2c - 1 decoding this colour is the vector (0, 0, 1), which leaves the surface
    // normal as it is.
    r.earNormal = keep(solidTexture(GL_TEXTURE_2D, 0.5f, 0.5f, 1.0f));
    r.drapeDiffuse = keep(solidTexture(GL_TEXTURE_2D, 0.2f, 0.4f, 0.9f));
    r.drapeNormal = keep(solidTexture(GL_TEXTURE_2D, 0.5f, 0.5f, 1.0f));
    layer.setResources(r);

    // shadow map with the light's projection the identity (clip w 1): a caster at distance 0 covers the ear's
    // far left (x < -0.6); renderer_test checks the map the real shadow pass writes
    RenderTarget shadow(64, GL_LUMINANCE_ALPHA32F_ARB, pool);
    shadow.bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // 13 of 64 columns reach x = 13/64 * 2 - 1 = -0.594. The probe at -0.8 falls in column 6,
    // inside the strip, and the one at -0.4 in column 19, outside it.
    glScissor(0, 0, 13, 64);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear() obeys the scissor box: left on, it would limit the clear in drawLayer() to this
    // strip.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    shadow.unbind();

    SceneLayer::State state;
    state.useBackground = true;
    state.meshCenter = center;
    state.meshScale = scale;
    state.lightPosition = {0.0f, 0.0f, 4.0f};
    state.shadowMap = shadow.texture();
    drawLayer(state);
    save("/tmp/render_base_background.png");
    const Rgba ear = at(-0.4f, 0.0f), earShadow = at(-0.8f, 0.0f), drape = at(0.5f, 0.0f),
               outside = at(0, 0.9f);
    EXPECT_GT(ear.r, 2.0f * ear.g);  // the ear's diffuse map
    EXPECT_GT(ear.r, 0.6f);          // lit face on
    EXPECT_GT(drape.b, 2.0f * drape.r);
    EXPECT_LT(earShadow.r, 0.75f * ear.r);  // in the drill's shadow
    EXPECT_FLOAT_EQ(outside.a, 0.0f);
    EXPECT_FLOAT_EQ(ear.a, 1.0f);
    EXPECT_TRUE(log->lines().empty()) << log->lines().front();

    // the mesh transform: T(center) * Rx(-90) * Ry(90) * S(scale)
    const Vector3 p = transformPoint(M, {1, 0, 0});
    // Traced with the numbers: (1, 0, 0) is scaled to (0.5, 0, 0), turned to (0, 0, -0.5) and then
    // to (0, -0.5, 0), and ends at (0.1, -0.7, 0.3).
    EXPECT_NEAR(p.x(), center.x(), 1e-6f);
    EXPECT_NEAR(p.y(), center.y() - scale, 1e-6f);  // Ry turns x to -z, Rx(-90) turns -z to -y
    EXPECT_NEAR(p.z(), center.z(), 1e-6f);
}

}  // namespace
}  // namespace tsr
