/*
 * Draws the ordinary scene geometry with fixed-function matrices, display lists and callbacks.
 * draw() loads the view matrix and then runs the elements that the State switches on. The drill
 * and the background each bind their shader pair, set its parameters, draw and unbind, so their
 * programs do not stay bound for what is drawn next. The layer holds only non-owned programs and
 * GL names; what varies from draw to draw comes in through State.
 */
#include "render/SceneLayer.h"

#include "loaders/GlResource.h"
#include "render/ShaderProgram.h"

#include <numbers>

namespace tsr {

namespace {

// The half-size is seven spacings (7 * 0.1953125 = 1.3671875), so one line of each direction runs
// through the centre of the grid.
constexpr float gridHalfSize = 1.3671875f;
constexpr float gridSpacing = 0.1953125f;

void toGL(const Matrix4& m, float* out) {
    m.toGL(out);
}

}  // namespace

// Only the rotation part of meshTransform(). That is enough for normals because the mesh scale is
// the same on all three axes.
Matrix4 SceneLayer::meshNormalMatrix() {
    constexpr float quarter = static_cast<float>(std::numbers::pi / 2.0);
    return Matrix4::rotationX(-quarter) * Matrix4::rotationY(quarter);
}

// Read from right to left: the mesh is scaled about its own origin, turned, then moved, so center
// itself is neither scaled nor turned.
Matrix4 SceneLayer::meshTransform(const Vector3& center, float scale) {
    return Matrix4::translation(center) * meshNormalMatrix() * Matrix4::scaling(scale, scale, scale);
}

void SceneLayer::draw(const State& state) const {
    glMatrixMode(GL_MODELVIEW);
    GlMatrixGuard modelview(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(state.viewMatrixGL);
    if (state.useGrid) drawGrid(state);
    if (state.showLightMarker) drawLightMarker(state);
    if (state.showDrill) drawMetalDrill(state);
    if (state.useBackground) drawBackgroundScene(state);
}

void SceneLayer::drawGrid(const State& state) {
    GlMatrixGuard modelview(GL_MODELVIEW);
    glTranslatef(-state.pivot.x(), -0.1f, -state.pivot.z());
    glLineWidth(1.0f);
    glColor3f(0.5f, 0.5f, 0.5f);
    glBegin(GL_LINES);
    // both constants are exact binary fractions: the sum reaches +a exactly after 14 steps
    for (float f = -gridHalfSize; f <= gridHalfSize; f += gridSpacing) {
        glVertex3f(f, 0.0f, -gridHalfSize);
        glVertex3f(f, 0.0f, gridHalfSize);
        glVertex3f(-gridHalfSize, 0.0f, f);
        glVertex3f(gridHalfSize, 0.0f, f);
    }
    glEnd();
}

void SceneLayer::drawLightMarker(const State& state) const {
    if (state.drawLightMarker) state.drawLightMarker();
}

void SceneLayer::drawMetalDrill(const State& state) const {
    ShaderProgram* vertex = programs_.metalVertex;
    ShaderProgram* fragment = programs_.metalFragment;
    if (!vertex || !fragment) return;
    vertex->bind();
    fragment->bind();
    fragment->setFloats("lightpos", state.lightPositionEye.e, 3);
    fragment->setTexture("cubemap", resources_.cubeMap);
    const Vector3& head = state.useGoldDrill ? state.sharpColour : state.diamondColour;
    fragment->setFloats("drill_color", head.e, 3);
    if (state.drawHead) state.drawHead(state.drillInVolumeFrame);
    // The parameter keeps the head's colour until it is set again, so this call has to come before
    // the handle.
    fragment->setFloats("drill_color", state.diamondColour.e, 3);
    if (state.drawHandle) state.drawHandle(state.drillInVolumeFrame);
    vertex->unbind();
    fragment->unbind();
}

void SceneLayer::drawBackgroundScene(const State& state) const {
    ShaderProgram* vertex = programs_.sceneVertex;
    ShaderProgram* fragment = programs_.sceneFragment;
    if (!vertex || !fragment) return;
    float mesh[16];
    float normal[16];
    toGL(meshTransform(state.meshCenter, state.meshScale), mesh);
    toGL(meshNormalMatrix(), normal);

    vertex->bind();
    fragment->bind();
    vertex->setFloats("mat", mesh, 16);
    fragment->setFloats("normal_mat", normal, 16);
    fragment->setTexture("diffuse_tex", resources_.earDiffuse);
    fragment->setTexture("specular_tex", resources_.earSpecular);
    fragment->setTexture("normal_tex", resources_.earNormal);
    fragment->setFloats("lightpos", state.lightPosition.e, 3);
    fragment->setFloat("rock_on", 0.0f);
    fragment->setTexture("shadow_map", state.shadowMap);
    fragment->setFloats("light_proj_matrix", state.lightViewProjection, 16);
    {
        GlMatrixGuard modelview(GL_MODELVIEW);
        // The view matrix is loaded afresh, so the mesh matrix follows it directly whatever the
        // caller had on the stack.
        glLoadIdentity();
        glMultMatrixf(state.viewMatrixGL);
        glMultMatrixf(mesh);
        if (resources_.earList) glCallList(resources_.earList);
        // The drape changes only these two maps and rock_on; specular_tex, the light and the
        // shadow map stay as set for the ear.
        fragment->setTexture("diffuse_tex", resources_.drapeDiffuse);
        fragment->setTexture("normal_tex", resources_.drapeNormal);
        fragment->setFloat("rock_on", 1.0f);
        if (resources_.drapeList) glCallList(resources_.drapeList);
    }
    vertex->unbind();
    fragment->unbind();
}

}  // namespace tsr
