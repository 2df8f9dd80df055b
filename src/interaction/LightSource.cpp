/*
 * Places a light on a sphere about the negated pivot, from two angles and a distance, and derives
 * the matrices for projecting from it. Angles, distance and pivot are inputs; position and the
 * matrices are results, so whoever changes an input has to call recompute() before using them. One
 * shared object serves the process unless a test puts another in its place.
 */
#include <GL/glew.h>

#include "interaction/LightSource.h"

#include <GL/freeglut.h>
#include <QOpenGLContext>

#include <algorithm>

#include "settings/ParameterSettings.h"

namespace tsr {

namespace {
LightSource* testInstance = nullptr;
}

LightSource& LightSource::instance() {
    if (testInstance) return *testInstance;
    static LightSource* light = new LightSource();  // lives until the process ends
    return *light;
}

void LightSource::setInstanceForTesting(LightSource* replacement) {
    // Not owned: the replacement must outlive its use, and nullptr brings the shared light back.
    testInstance = replacement;
}

LightSource::LightSource() {
    const auto& s = ParameterSettings::instance();
    position = s.light_source_initial_position;
    colour = s.light_source_initial_color;
    pivot = s.initialPivotPosition;
    recompute();
}

void LightSource::followHead(double cameraElevation, double cameraRotation) {
    elevation = -cameraElevation;
    rotation = -cameraRotation;
    distance = 2.0;
    recompute();
}

void LightSource::recompute() {
    const bool headMounted = ParameterSettings::instance().light_source_headmounted;
    const Matrix4 ry = Matrix4::eulerRotation(0.0f, static_cast<float>(rotation), 0.0f);
    const Matrix4 rx = Matrix4::eulerRotation(static_cast<float>(elevation), 0.0f, 0.0f);
    const Matrix4 tp = Matrix4::translation(-pivot.x(), -pivot.y(), -pivot.z());
    const Matrix4 td = Matrix4::translation(0.0f, headMounted ? 0.3f : 0.0f, static_cast<float>(distance));
    // Read from right to left: step out along z, tilt, turn, then shift by -pivot. With zero
    // angles, zero pivot, distance 2 and no head mounting the light lands at (0, 0, 2).
    lightMatrix = tp * ry * rx * td;
    lightMatrixInverse = lightMatrix.inverse();

    // the projection of the current GL state; without a context (tests) the last one stays
    if (QOpenGLContext::currentContext()) {
        float gl[16];
        glGetFloatv(GL_PROJECTION_MATRIX, gl);
        Matrix4 columnMajor;
        std::copy(gl, gl + 16, columnMajor.m);
        // GL returns column-major values, while Matrix4 is row-major.
        projection = columnMajor.transposed();
    }
    lightViewProjection = projection * lightMatrixInverse;
    const Matrix4 forGl = lightViewProjection.transposed();
    std::copy(forGl.m, forGl.m + 16, lightViewProjectionArray);
    position = transformPoint(lightMatrix, Vector3(0.0f, 0.0f, 0.0f));
}

void LightSource::drawMarker() const {
    glPushMatrix();
    glTranslatef(position.x(), position.y(), position.z());
    glColor3f(colour.x(), colour.y(), colour.z());
    glutSolidSphere(0.015, 12, 12);
    glPopMatrix();
}

}  // namespace tsr
