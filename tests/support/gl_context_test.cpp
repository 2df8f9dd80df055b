/*
 * Draws a quad through a display list into an 8 x 8 renderbuffer and reads the pixels back, which
 * proves that legacy OpenGL calls work in the shared test context.
 */
#include "support/GLTestContext.h"

namespace {

class GLContextTest : public tsr::test::GLTest {};

// The fixture must give a compatibility context: legacy calls and display lists work.
TEST_F(GLContextTest, CompatibilityContextDrawsLegacyGeometry) {
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLuint list = glGenLists(1);
    // Compile mode only records the commands; nothing is drawn until the list is called below.
    glNewList(list, GL_COMPILE);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glEndList();
    // With both matrices at identity, vertex coordinates are clip coordinates: x from -1 to 0
    // covers pixel columns 0 to 3 of 8.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glCallList(list);
    const auto px = tsr::test::readPixelsRGBA(0, 0, 8, 8);
    EXPECT_EQ(px[0], 255);         // left half red
    // Four bytes per pixel, so index 28 is the red byte of column 7 in the bottom row.
    EXPECT_EQ(px[(7 * 4)], 0);     // right half still black
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteLists(list, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
}

}  // namespace
