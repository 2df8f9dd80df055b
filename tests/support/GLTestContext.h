#pragma once
// An offscreen OpenGL compatibility context for GL tests (Mesa llvmpipe under Xvfb).
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace tsr::test {

/// One current compatibility-profile context with GLEW initialised; GLUT is initialised by the test main.
class GLTestContext {
public:
    GLTestContext();
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool valid() const { return valid_; }
    void makeCurrent();
    QOpenGLContext* context() const { return context_.get(); }

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    bool valid_ = false;
};

/// Fixture base: one context shared by every test of the suite, current in each test.
class GLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static GLTestContext* gl();

private:
    static GLTestContext* shared_;
};

/// Reads back an RGBA8 image of the currently bound read framebuffer.
std::vector<unsigned char> readPixelsRGBA(int x, int y, int width, int height);

}  // namespace tsr::test
