// The anaglyph combine, the fade blend and the full-screen copies on real GL with the real programs.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "render/RenderTarget.h"
#include "render/ShaderContext.h"
#include "render/ShaderProgram.h"
#include "render/StereoCompositor.h"
#include "support/GLTestContext.h"
#include "shader_test_util.h"

namespace tsr {
namespace {

using test::pixelAt;
using test::Rgba;

// Targets are kSize square. fill() splits them at x = 16, so the anaglyph test's probes at x = 4
// and x = 28 lie well inside the halves.
constexpr int kSize = 32;

std::string shaderPath(const char* file) {
    return std::string(TSR_SOURCE_DIR) + "/shaders/" + file;
}

class StereoCompositorTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // The context has to come before the log. makeShaderContext installs a ScopedLog of its
        // own, whose destructor sets the Log instance to null; in the other order the test's log
        // would be uninstalled and the later checks for empty lines would prove nothing.
        context = test::makeShaderContext();
        log = std::make_unique<test::ScopedLog>("stereo_compositor");
        // One .cg file holds both anaglyph stages, so it is loaded twice, once for each stage.
        anaglyphVertex = std::make_unique<ShaderProgram>(shaderPath("StereoAnaglyphCombineShader.cg"),
                                                         ShaderStage::Vertex, *context);
        anaglyphFragment = std::make_unique<ShaderProgram>(shaderPath("StereoAnaglyphCombineShader.cg"),
                                                           ShaderStage::Fragment, *context);
        combine =
            std::make_unique<ShaderProgram>(shaderPath("CombineShader.cg"), ShaderStage::Fragment, *context);
        // A fatal failure here makes gtest skip the test body but still run TearDown, where
        // resetting the empty target pointers does no harm.
        ASSERT_TRUE(anaglyphVertex->isCompiled() && anaglyphFragment->isCompiled() && combine->isCompiled());
        // The compositor gets raw pointers; the fixture keeps ownership, so the programs have to
        // stay alive as long as the compositor draws.
        compositor.setPrograms({anaglyphVertex.get(), anaglyphFragment.get(), combine.get()});
        // Half-float targets hold 0.25 exactly, and values outside 0 to 1 are stored as they are
        // instead of being clamped on write.
        for (auto& t : targets) t = std::make_unique<RenderTarget>(kSize, GL_RGBA16F_ARB, pool);
        test::resetMatrices(kSize);
    }
    void TearDown() override {
        // Targets and programs go before the context the programs were made with. The log goes
        // last, so it is still installed while the others are destroyed.
        for (auto& t : targets) t.reset();
        anaglyphVertex.reset();
        anaglyphFragment.reset();
        combine.reset();
        context.reset();
        log.reset();
    }

    // Clears a target to a colour; the left half gets `left` when given.
    void fill(RenderTarget& t, Rgba colour, const Rgba* left = nullptr) {
        t.bind();
        glClearColor(colour.r, colour.g, colour.b, colour.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (left) {
            // glClear obeys the scissor box, so this second clear changes x = 0 to 15 only. The
            // scissor test is switched off again, or it would cut off later draws too.
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, kSize / 2, kSize);
            glClearColor(left->r, left->g, left->b, left->a);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        glClearColor(0, 0, 0, 0);
        t.unbind();
    }
    // pixelAt reads whichever framebuffer is bound, so the target is bound just for the read.
    Rgba read(RenderTarget& t, int x, int y) {
        t.bind();
        const Rgba c = pixelAt(x, y);
        t.unbind();
        return c;
    }
    // Alpha is left out of the comparison; a test that cares about it checks it separately.
    static void expectColour(const Rgba& c, float r, float g, float b, float tolerance = 0.01f) {
        EXPECT_NEAR(c.r, r, tolerance);
        EXPECT_NEAR(c.g, g, tolerance);
        EXPECT_NEAR(c.b, b, tolerance);
    }

    // Declared before the targets that are built with it, so that it is destroyed after them.
    FramebufferPool pool;
    std::unique_ptr<test::ScopedLog> log;
    std::unique_ptr<ShaderContext> context;
    std::unique_ptr<ShaderProgram> anaglyphVertex, anaglyphFragment, combine;
    StereoCompositor compositor;
    std::unique_ptr<RenderTarget> targets[4];
};

TEST_F(StereoCompositorTest, AnaglyphPutsEyeZeroIntoTheRightBufferAndBlueChannel) {
    RenderTarget& eye0 = *targets[0];
    RenderTarget& eye1 = *targets[1];
    RenderTarget& output = *targets[2];
    const Rgba white{1, 1, 1, 1};
    fill(eye0, {0, 0, 0, 1}, &white);  // eye 0 sees something on the left only
    // A grey that differs from both the black and the white of eye 0 shows which eye each output
    // channel came from.
    fill(eye1, {0.25f, 0.25f, 0.25f, 1});
    compositor.anaglyphCombine(output, eye0.texture(), eye1.texture());
    output.bind();
    test::savePng("/tmp/render_base_anaglyph.png", kSize, kSize);
    output.unbind();
    // On the left, red is eye 1's 0.25 and blue is eye 0's 1.0. On the right eye 0 is black, so
    // blue falls to 0 while red stays 0.25. Green is 0 on both sides.
    const Rgba left = read(output, 4, kSize / 2);
    const Rgba right = read(output, kSize - 4, kSize / 2);
    expectColour(left, 0.25f, 0.0f, 1.0f);  // red: the left eye (eye 1); blue: the right eye (eye 0)
    expectColour(right, 0.25f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(left.a, 1.0f);
    // The combine has to release both stages, or later fixed-function drawing would still run
    // through its programs.
    EXPECT_EQ(context->boundProgram(ShaderStage::Vertex), 0u);
    EXPECT_EQ(context->boundProgram(ShaderStage::Fragment), 0u);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(StereoCompositorTest, FadeGivesSourceAtZeroAndDestAtOne) {
    RenderTarget& source = *targets[0];
    RenderTarget& dest = *targets[1];
    RenderTarget& output = *targets[2];
    RenderTarget& final = *targets[3];
    fill(source, {1, 0, 0, 1});
    fill(dest, {0, 1, 0, 1});
    struct Case {
        float interpol;
        float r, g;
    };
    // At 0.25 the blend is 0.75 of the red source plus 0.25 of the green destination. At 1.5 the
    // result must equal that at 1.0: without a clamp it would be red -0.5 and green 1.5, which the
    // float target would keep.
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, Case{0.25f, 0.75f, 0.25f}, Case{1.0f, 0.0f, 1.0f},
                          Case{1.5f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.interpol);
        compositor.fadeBlend(output, source.texture(), dest.texture(), c.interpol);
        expectColour(read(output, kSize / 2, kSize / 2), c.r, c.g, 0.0f);
        // the last step of a fade frame: the blend becomes the final image
        fill(final, {0, 0, 1, 1});
        // The final image was just filled with blue, so a copy that draws nothing fails. The probe
        // at (1, 30) sits near a corner, which a quad that is too small would miss.
        StereoCompositor::copyTexture(final, output.texture());
        expectColour(read(final, 1, kSize - 2), c.r, c.g, 0.0f);
    }
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(StereoCompositorTest, TheFullScreenQuadLeavesMatricesAndDepthTestAsItFoundThem) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With these matrices a quad from -1 to 1 would only span -0.25 to 0.75 in x and leave the
    // corners bare, so the corner probes below also show that the copy ignores the caller's
    // matrices.
    glOrtho(-2, 2, -2, 2, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

    fill(*targets[0], {0.5f, 0.5f, 0.5f, 1});
    fill(*targets[1], {0, 0, 0, 1});
    targets[1]->bind();
    glClearDepth(0.0);  // a depth test would reject everything: the copy draws regardless
    glClear(GL_DEPTH_BUFFER_BIT);
    // The clear depth is global state; 1.0 is the GL default that fill() relies on.
    glClearDepth(1.0);
    StereoCompositor::drawTexturedQuad(targets[0]->texture());
    targets[1]->unbind();
    expectColour(read(*targets[1], 0, 0), 0.5f, 0.5f, 0.5f);
    expectColour(read(*targets[1], kSize - 1, kSize - 1), 0.5f, 0.5f, 0.5f);

    GLfloat after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    // Exact comparison is right here: a restored matrix is the same floats, not a recomputed one.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], projection[i]);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], modelview[i]);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDisable(GL_DEPTH_TEST);
}

}  // namespace
}  // namespace tsr
