/*
 * Builds an offscreen Qt surface and OpenGL context, loads the GL entry points through GLEW, and
 * shares the result within a test suite. Suite set-up creates the context, each test's set-up
 * requires it to be valid and makes it current, and suite tear-down deletes it.
 */
#include "support/GLTestContext.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <vector>

namespace tsr::test {

GLTestContext::GLTestContext() {
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(QSurfaceFormat::defaultFormat());
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(QSurfaceFormat::defaultFormat());
    // Returning here leaves the valid flag false, which the fixture's set-up reports as a failure.
    if (!context_->create() || !context_->makeCurrent(surface_.get())) return;
    glewExperimental = GL_TRUE;
    const GLenum err = glewInit();
    // GLEW_ERROR_NO_GLX_DISPLAY under EGL: the entry points are loaded all the same
    valid_ = (err == GLEW_OK || err == 4) && glCreateShader != nullptr;
    // Drains errors left by the initialisation, so a test's own error check starts from none.
    while (glGetError() != GL_NO_ERROR) {
    }
}

GLTestContext::~GLTestContext() {
    if (context_) context_->doneCurrent();
}

void GLTestContext::makeCurrent() { context_->makeCurrent(surface_.get()); }

GLTestContext* GLTest::shared_ = nullptr;

void GLTest::SetUpTestSuite() {
    if (!shared_) shared_ = new GLTestContext();
}

void GLTest::TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
}

void GLTest::SetUp() {
    ASSERT_TRUE(shared_ && shared_->valid()) << "no OpenGL compatibility context (is Xvfb running?)";
    shared_->makeCurrent();
}

GLTestContext* GLTest::gl() { return shared_; }

std::vector<unsigned char> readPixelsRGBA(int x, int y, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace tsr::test
