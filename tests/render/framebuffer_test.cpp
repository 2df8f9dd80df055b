// Render targets and their pool on real GL: sharing, formats, completeness texts, failures, unbind.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "render/RenderTarget.h"
#include "render/ShaderContext.h"
#include "render/ShaderProgram.h"
#include "support/GLTestContext.h"
#include "shader_test_util.h"

#include <set>

namespace tsr {
namespace {

using test::pixelAt;
using test::Rgba;
using test::ScopedLog;

// Builds render targets of chosen sizes and formats against a pool, binds and draws into them, and
// checks the outcome through GL queries, pixel reads and the captured log. SetUp gives each test a
// new pool and a new log, so pool indices start at 0 and whole log contents can be compared. The
// targets are local to the test bodies, so they are gone before TearDown releases the pool they
// were built on. Failures are provoked on purpose: missing attachments, refused formats,
// impossible sizes and a GL error left pending.
class FramebufferTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        log = std::make_unique<ScopedLog>("framebuffer_test");
        pool = std::make_unique<FramebufferPool>();
    }
    // The pool goes first, so a line written during its release would still land in this test's
    // log.
    void TearDown() override {
        pool.reset();
        log.reset();
    }
    static GLint boundFramebuffer() {
        // Starts at -1, which is no framebuffer name: a failed query leaves it untouched and
        // cannot pass for the window's framebuffer 0.
        GLint fbo = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
        return fbo;
    }

    std::unique_ptr<ScopedLog> log;
    std::unique_ptr<FramebufferPool> pool;
};

TEST_F(FramebufferTest, TargetsOfOneSizeShareOneFramebufferAndDepthBufferAndOwnTheirTextures) {
    std::vector<std::unique_ptr<RenderTarget>> targets;
    for (int i = 0; i < 20; ++i) targets.push_back(std::make_unique<RenderTarget>(64, GL_RGBA16F_ARB, *pool));
    RenderTarget other(32, GL_RGBA16F_ARB, *pool);
    // Twenty targets of size 64 need one entry and the target of size 32 a second; entries are
    // numbered in the order they were made, so 64 is at 0 and 32 at 1.
    ASSERT_EQ(pool->entryCount(), 2);
    const FramebufferPool::Entry& e = pool->entry(0);
    EXPECT_EQ(e.size, 64);
    EXPECT_EQ(e.secondRenderbuffer, 0u);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_TRUE(glIsFramebuffer(e.framebuffer));
    EXPECT_TRUE(glIsRenderbuffer(e.depthRenderbuffer));
    std::set<GLuint> textures;
    for (auto& t : targets) {
        EXPECT_TRUE(t->isValid());
        EXPECT_EQ(t->poolIndex(), 0);
        EXPECT_EQ(t->status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        textures.insert(t->texture());
        // One framebuffer serves twenty textures, so bind() has to attach this target's own
        // texture; otherwise the query below would return the texture of whichever target was
        // attached last.
        t->bind();
        EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(e.framebuffer));
        GLint attached = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(static_cast<GLuint>(attached), t->texture());
    }
    // The set drops duplicates, so 20 remaining names mean that no two targets share a texture.
    EXPECT_EQ(textures.size(), 20u);
    EXPECT_EQ(other.poolIndex(), 1);
    other.bind();
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(pool->entry(1).framebuffer));
    other.unbind();
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(FramebufferTest, UnbindReturnsToTheViewsOwnFramebuffer) {
    RenderTarget view(16, GL_RGBA8, *pool);  // stands in for the widget's framebuffer object
    RenderTarget target(16, GL_RGBA16F_ARB, *pool);
    const GLuint viewFramebuffer = pool->entry(view.poolIndex()).framebuffer;
    target.bind();
    target.unbind();
    EXPECT_EQ(boundFramebuffer(), 0);  // by default: the window

    // a distinct framebuffer object, as QOpenGLWidget has one
    GLuint widgetFbo = 0;
    // This only reserves a name; the framebuffer object comes into being when unbind() below first
    // binds it.
    glGenFramebuffers(1, &widgetFbo);
    pool->setDefaultFramebuffer(widgetFbo);
    target.bind();
    EXPECT_NE(boundFramebuffer(), static_cast<GLint>(widgetFbo));
    target.unbind();
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(widgetFbo));
    RenderTarget late(8, GL_RGBA16F_ARB, *pool);  // creation ends there too
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(widgetFbo));
    // The pool must forget the name before it is deleted, or a later unbind() would go to a
    // framebuffer that no longer exists.
    pool->setDefaultFramebuffer(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &widgetFbo);
    EXPECT_NE(viewFramebuffer, 0u);
}

TEST_F(FramebufferTest, TheRenderersFormatsAreCompleteAndHoldWhatIsDrawn) {
    struct Case {
        GLenum format;
        Rgba clear;
        Rgba expected;  // luminance reads back as (L, 0, 0, 1) / (L, 0, 0, A)
    };
    // The -0.5 and 2.0 of the first case survive only in a float format; an 8-bit target would
    // clamp them to 0 and 1.
    const Case cases[] = {
        {GL_RGBA16F_ARB, {0.25f, -0.5f, 2.0f, 0.5f}, {0.25f, -0.5f, 2.0f, 0.5f}},
        {GL_LUMINANCE_ALPHA32F_ARB, {0.75f, 0.0f, 0.0f, 0.5f}, {0.75f, 0.0f, 0.0f, 0.5f}},
        {GL_LUMINANCE, {0.5f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        RenderTarget t(16, c.format, *pool);
        ASSERT_TRUE(t.isValid());
        EXPECT_EQ(t.status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(t.textureFormat(), c.format);
        t.bind();
        glClearColor(c.clear.r, c.clear.g, c.clear.b, c.clear.a);
        glClear(GL_COLOR_BUFFER_BIT);
        // Read before unbind(), which switches the framebuffer that reads come from.
        const Rgba p = pixelAt(3, 3);
        // The tolerance covers 8-bit storage: 0.5 is kept as 127 or 128 of 255, which reads back
        // as about 0.498 or 0.502.
        EXPECT_NEAR(p.r, c.expected.r, 0.01f);
        EXPECT_NEAR(p.g, c.expected.g, 0.01f);
        EXPECT_NEAR(p.b, c.expected.b, 0.01f);
        EXPECT_NEAR(p.a, c.expected.a, 0.01f);
        t.unbind();
    }
    // The clear colour belongs to the context, not to the target, so the last case's value would
    // otherwise stay set.
    glClearColor(0, 0, 0, 0);
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(FramebufferTest, TargetsOfOneSizeSeeTheDepthThePreviousPassLeft) {
    RenderTarget a(16, GL_RGBA16F_ARB, *pool);
    RenderTarget b(16, GL_RGBA16F_ARB, *pool);
    test::resetMatrices(16);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    a.bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    test::drawClipQuad(-0.5f);  // near
    b.bind();
    // Clearing the depth here as well would wipe what the pass into a left in the shared depth
    // buffer, which is the thing under test.
    glClear(GL_COLOR_BUFFER_BIT);  // colour only
    glColor4f(0, 1, 0, 1);
    test::drawClipQuad(0.5f);  // farther: hidden by A's depth
    EXPECT_FLOAT_EQ(pixelAt(8, 8).g, 0.0f);
    // The counter-check: with the depth cleared the same quad appears, so it was the stored depth
    // that hid it before and not its colour or position.
    glClear(GL_DEPTH_BUFFER_BIT);
    test::drawClipQuad(0.5f);
    EXPECT_FLOAT_EQ(pixelAt(8, 8).g, 1.0f);
    b.unbind();
    glDisable(GL_DEPTH_TEST);
}

TEST_F(FramebufferTest, AnIncompleteFramebufferWritesItsCompletenessText) {
    GLuint fbo = 0, tex = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A new framebuffer has no attachment at all, which is the first of the two incomplete states.
    EXPECT_EQ(RenderTarget::checkFramebufferStatus(),
              static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT));
    // a texture without storage: an incomplete attachment, which is reported too
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    EXPECT_EQ(RenderTarget::checkFramebufferStatus(),
              static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
    const float pixel[4] = {};
    // Giving the attached texture an image is enough to complete the framebuffer; the attachment
    // refers to the texture object, so it need not be attached again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, pixel);
    EXPECT_EQ(RenderTarget::checkFramebufferStatus(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    // Three checks but two lines: a complete framebuffer writes nothing.
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"Frame buffer incomplete, missing attachment",
                                                      "Frame buffer incomplete, incomplete attachment"}));
    // the texts of the statuses this driver does not produce
    EXPECT_EQ(RenderTarget::statusText(GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT),
              "Frame buffer incomplete, attached images must have same dimensions");
    EXPECT_EQ(RenderTarget::statusText(GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT),
              "Frame buffer incomplete, attached images must have same format");
    EXPECT_EQ(RenderTarget::statusText(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT),
              "Frame buffer incomplete, missing draw buffer");
    EXPECT_EQ(RenderTarget::statusText(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT),
              "Frame buffer incomplete, missing read buffer");
    EXPECT_EQ(RenderTarget::statusText(GL_FRAMEBUFFER_UNSUPPORTED_EXT), "Unsupported framebuffer format");
}

TEST_F(FramebufferTest, ARefusedLuminanceTargetFallsBackToTheFormatWithTheSameMeaning) {
    // the programs sample the targets: read them back through one
    test::writeShaderFile("../Shaders/sample.cg",
                          "uniform sampler2D tex;\n"
                          "void fragment_main() { gl_FragColor = texture(tex, vec2(0.5)); }\n",
                          1);
    // The fixture's log is closed while the shader context is made, so that the context's lines go
    // to a log of their own. The exact comparison at the end then sees only what is written from
    // the new log onwards.
    log.reset();
    std::unique_ptr<ShaderContext> context;
    {
        ScopedLog capabilities("framebuffer_caps");
        context = std::make_unique<ShaderContext>();
    }
    log = std::make_unique<ScopedLog>("framebuffer_test");
    ShaderProgram sample("../Shaders/sample.cg", ShaderStage::Fragment, *context);
    ASSERT_TRUE(sample.isCompiled());
    // Has to be set before the targets in the loop are constructed, because the format is settled
    // during construction.
    pool->setRefuseLuminanceForTesting(true);
    struct Case {
        GLenum format;
        GLenum fallback;
        // A luminance-alpha texture keeps red and alpha, its RG replacement red and green. Writing
        // the second value to both channels lets the same output serve either format.
        Rgba written;  // the writer puts the second value into .g and .a
        Rgba sampled;  // as the luminance texture would sample
    };
    // R8 stores just the 0.5, which a plain sample would return as (0.5, 0, 0, 1); the expected
    // (0.5, 0.5, 0.5, 1) needs red repeated in green and blue. For RG32F the stored green, 0.25,
    // has to come back as alpha.
    const Case cases[] = {
        {GL_LUMINANCE, GL_R8, {0.5f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
        {GL_LUMINANCE_ALPHA32F_ARB, GL_RG32F, {0.75f, 0.25f, 0.0f, 0.25f}, {0.75f, 0.75f, 0.75f, 0.25f}},
    };
    RenderTarget reader(8, GL_RGBA32F, *pool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        RenderTarget t(8, c.format, *pool);
        ASSERT_TRUE(t.isValid());
        // textureFormat() tells what was really allocated, internalFormat() what the caller asked
        // for; they differ only after a fallback here.
        EXPECT_EQ(t.textureFormat(), c.fallback);
        EXPECT_EQ(t.internalFormat(), c.format);
        EXPECT_EQ(t.status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        t.bind();
        glClearColor(c.written.r, c.written.g, c.written.b, c.written.a);
        glClear(GL_COLOR_BUFFER_BIT);
        t.unbind();
        // The reader has the same size and so shares the framebuffer with t. Binding it replaces
        // t's texture as the attachment, which must happen before that texture is sampled: reading
        // a texture while drawing into it is undefined in GL.
        reader.bind();
        test::resetMatrices(8);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        sample.bind();
        sample.setTexture("tex", t.texture());
        test::drawClipQuad();
        sample.unbind();
        const Rgba p = pixelAt(4, 4);
        reader.unbind();
        EXPECT_NEAR(p.r, c.sampled.r, 0.01f);
        EXPECT_NEAR(p.g, c.sampled.g, 0.01f);
        EXPECT_NEAR(p.b, c.sampled.b, 0.01f);
        EXPECT_NEAR(p.a, c.sampled.a, 0.01f);
    }
    // One line for each refused target, although status() above is already that of the working
    // fallback.
    EXPECT_EQ(log->lines(),
              (std::vector<std::string>{"Unsupported framebuffer format", "Unsupported framebuffer format"}));
    RenderTarget rgba(8, GL_RGBA16F_ARB, *pool);  // other formats are not affected
    EXPECT_EQ(rgba.textureFormat(), static_cast<GLenum>(GL_RGBA16F_ARB));
}

TEST_F(FramebufferTest, ATargetThatCannotBeMadeIsInvalidWithTheGlErrorAsTheLastLogLine) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    // One more than the largest renderbuffer size makes GL raise GL_INVALID_VALUE, whatever the
    // driver's limit is.
    RenderTarget huge(maxSize + 1, GL_RGBA16F_ARB, *pool);
    EXPECT_FALSE(huge.isValid());
    EXPECT_EQ(huge.error(), "invalid value");
    EXPECT_EQ(pool->entryCount(), 0);  // a failed entry is not kept for the next target of that size
    // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
    ASSERT_FALSE(log->lines().empty());
    EXPECT_EQ(log->lines().back(), "invalid value");
    // The constructor has to collect the error it caused, or the next glGetError() elsewhere would
    // report it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Size 0 is turned down with a message of its own instead of a GL error text.
    RenderTarget none(0, GL_RGBA16F_ARB, *pool);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(log->lines().back(), "invalid render target size 0");

    // an error left by someone else before the target is not blamed on it
    glBindTexture(GL_TEXTURE_2D, 0xFFFFu);
    // An unknown capability raises GL_INVALID_ENUM, which stays pending until somebody reads it.
    // If the constructor took a pending error for its own, the target below would come out
    // invalid.
    glEnable(0x1234);
    RenderTarget fine(16, GL_RGBA16F_ARB, *pool);
    EXPECT_TRUE(fine.isValid());
}

}  // namespace
}  // namespace tsr
