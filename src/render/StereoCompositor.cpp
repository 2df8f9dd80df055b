/*
 * Computes the off-axis camera of each eye and draws images over a render target as textured
 * rectangles. The drawing passes all end in drawQuads, which sets its own unit-square projection:
 * the shader passes reach it through drawFullScreenQuad, the plain copy through drawTexturedQuads.
 * The only member state is the set of program pointers, which the two shader passes check before
 * they touch their target.
 */
#include "render/StereoCompositor.h"

#include "loaders/GlResource.h"
#include "render/RenderTarget.h"
#include "render/ShaderProgram.h"

#include <GL/glu.h>

#include <cmath>

namespace tsr {

StereoEye StereoCompositor::stereoEye(int eye, const Vector3& P, const Vector3& D, const Vector3& U,
                                      float focalLength, int viewWidth, int viewHeight) {
    StereoEye e;
    // With focalLength 30 and a square view: separation 1, near 3, top 3 * tan(25 deg) = 1.399,
    // delta 1 * (3 / 30) / 2 = 0.05, so eye 0 spans -1.449 to 1.349 and eye 1 the mirror image.
    e.eyeSeparation = static_cast<float>(focalLength * 0.03333333333333333);
    const Vector3 s = D.cross(U).normalised() * (e.eyeSeparation * 0.5f);
    e.nearPlane = focalLength * 0.1f;
    // A zero height falls back to a square view instead of dividing by zero.
    const float aspect =
        viewHeight > 0 ? static_cast<float>(viewWidth) / static_cast<float>(viewHeight) : 1.0f;
    e.top = static_cast<float>(e.nearPlane * std::tan(0.4363323152065277));
    e.halfWidth = e.top * aspect;
    e.delta = e.eyeSeparation * (e.nearPlane / focalLength) * 0.5f;
    e.bottom = -e.top;
    if (eye == 0) {
        e.left = -e.halfWidth - e.delta;
        e.right = e.halfWidth - e.delta;
        e.position = P - s;
    } else {
        e.left = -e.halfWidth + e.delta;
        e.right = e.halfWidth + e.delta;
        e.position = P + s;
    }
    e.centre = e.position + focalLength * D;
    e.view = Matrix4::lookAt(e.position, e.centre, U);
    e.viewInverse = e.view.inverse();
    e.view.toGL(e.viewGL);
    return e;
}

void StereoCompositor::loadFrustum(const StereoEye& eye) {
    // The caller's matrix mode is put back at the end, but the projection itself is overwritten.
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(eye.left, eye.right, eye.bottom, eye.top, eye.nearPlane, eye.farPlane);
    glMatrixMode(static_cast<GLenum>(mode));
}

void StereoCompositor::anaglyphCombine(RenderTarget& output, GLuint eye0Image, GLuint eye1Image) const {
    ShaderProgram* vertex = programs_.anaglyphVertex;
    ShaderProgram* fragment = programs_.anaglyphFragment;
    // Returning before the bind leaves the previous contents of the output in place.
    if (!vertex || !fragment) return;
    output.bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vertex->bind();
    fragment->bind();
    fragment->setTexture("left_buffer", eye1Image);
    fragment->setTexture("right_buffer", eye0Image);
    drawFullScreenQuad();
    output.unbind();
    vertex->unbind();
    fragment->unbind();
}

// No vertex program is bound, so the fixed-function stage passes on the quad's position and
// texture coordinates. The output must be neither input, since a pass cannot sample the texture it
// writes; fadeFrame therefore blends into a third target and copies back.
void StereoCompositor::fadeBlend(RenderTarget& output, GLuint source, GLuint dest, float interpol) const {
    ShaderProgram* fragment = programs_.combineFragment;
    if (!fragment) return;
    fragment->bind();
    output.bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fragment->setTexture("source", source);
    fragment->setTexture("dest", dest);
    fragment->setFloat("interpol", interpol);
    drawFullScreenQuad();
    output.unbind();
    fragment->unbind();
}

void StereoCompositor::copyTexture(RenderTarget& destination, GLuint texture, bool clear) {
    destination.bind();
    if (clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTexturedQuad(texture);
    destination.unbind();
}

void StereoCompositor::drawQuads(const Quad* quads, std::size_t count) {
    GlMatrixGuard projection(GL_PROJECTION);
    GlMatrixGuard modelview(GL_MODELVIEW);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Turning the test off also stops depth writes, so the target's depth buffer stays as it was.
    GlCapabilityGuard depthTest(GL_DEPTH_TEST, false);
    glBegin(GL_QUADS);
    for (std::size_t i = 0; i < count; ++i) {
        const Quad& q = quads[i];
        glTexCoord2f(q.s0, q.t0);
        glVertex2f(q.x0, q.y0);
        glTexCoord2f(q.s1, q.t0);
        glVertex2f(q.x1, q.y0);
        glTexCoord2f(q.s1, q.t1);
        glVertex2f(q.x1, q.y1);
        glTexCoord2f(q.s0, q.t1);
        glVertex2f(q.x0, q.y1);
    }
    glEnd();
    glMatrixMode(static_cast<GLenum>(mode));
}

void StereoCompositor::drawFullScreenQuad(float extent) {
    // An extent of 0.5 stretches the lower-left quarter of the texture over the whole viewport.
    const Quad quad{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, extent, extent};
    drawQuads(&quad, 1);
}

void StereoCompositor::drawTexturedQuads(GLuint texture, const Quad* quads, std::size_t count) {
    // This is fixed-function texturing, which a fragment program still bound would override. Unit
    // 0 stays active with the texture bound to it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);  // under GL_MODULATE the texture shows unchanged
    drawQuads(quads, count);
    glDisable(GL_TEXTURE_2D);
}

void StereoCompositor::drawTexturedQuad(GLuint texture, float extent) {
    const Quad quad{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, extent, extent};
    drawTexturedQuads(texture, &quad, 1);
}

}  // namespace tsr
