/*
 * Writes the values of the rendering controls into the shared ParameterSettings and hands them on
 * to the view's VolumeRenderer. Most setters store their setting first and then reach
 * syncRenderer, which builds a complete parameter set from the settings, so the order matters. A
 * value set before the renderer exists stays in the settings and reaches it with a later sync.
 * Lighting goes the other way: it lives in the renderer's parameters alone.
 */
#include <GL/glew.h>

#include "app/RenderControls.h"

#include "app/MainGLWidget.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/ParameterSettings.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace tsr::rendering {

namespace {
ParameterSettings& settings() {
    return ParameterSettings::instance();
}

QColor toQColor(const Vector3& c) {
    // Rounds to the nearest step and keeps the result in QColor's range: 0.5 becomes 127.5 and
    // then 128, while 1.2 is held at 255.
    auto channel = [](float v) { return std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255); };
    return QColor(channel(c.x()), channel(c.y()), channel(c.z()));
}
}  // namespace

float clipDistanceOfSlider(int v) {
    // v + 12.5 is exact and the one division rounds once: 0.02f * v + 0.25f rounds twice
    return (static_cast<float>(v) + 12.5f) / 50.0f;
}
double sliderOfClipDistance(float distance) {
    // 0.45f lies just below 0.45 and comes back as about 9.9999994, so a caller that wants a
    // slider tick must round, not truncate.
    return 50.0 * static_cast<double>(distance) - 12.5;
}
float rayStepOfSlider(float v) {
    return v * 0.5f * 0.0013020834f;
}
float shadowRayStepOfSlider(float v) {
    // Both factors are powers of two, so scaling adds no rounding error: 4 gives exactly 0.015625.
    return v * 0.5f * 0.0078125f;
}

void setFrontClipDistance(MainGLWidget&, int v) {
    // the renderer rebuilds its clip plane on the next tick
    settings().distance_to_camera_clipplane = clipDistanceOfSlider(v);
}

void syncRenderer(MainGLWidget& view) {
    if (view.renderer) view.renderer->setParams(paramsFromSettings(settings(), view.renderer->params()));
}

void applyIsoLevel(MainGLWidget& view) {
    if (!view.renderer) return;
    view.inputManager->markViewChanging();
    syncRenderer(view);
}

void setIsoLevel(MainGLWidget& view, int v) {
    settings().iso_initial_value = static_cast<float>(v) / 100.0f;  // 20 stores 0.2f, not 0.19999999
    applyIsoLevel(view);
}

void setTransparencyLevel(MainGLWidget& view, int v) {
    settings().opacity_initial_value = static_cast<float>(v);
    syncRenderer(view);
}

void applyStepsize(MainGLWidget& view) {
    syncRenderer(view);
}

void setStepsize(MainGLWidget& view, int v) {
    settings().ray_initial_stepsize = static_cast<float>(v);
    applyStepsize(view);
}

void applyShadowStepsize(MainGLWidget& view) {
    syncRenderer(view);
}

void setShadowStepsize(MainGLWidget& view, int v) {
    settings().shadowray_initial_stepsize = static_cast<float>(v);
    applyShadowStepsize(view);
}

void applyBoneTransparency(MainGLWidget& view) {
    syncRenderer(view);
}

void setBoneTransparency(MainGLWidget& view, int v) {
    // The scale runs backwards and is halved: 100 stores 0, 40 stores 30 and 0 stores 50.
    settings().bone_transparency_offset = static_cast<float>(100 - v) * 0.5f;
    applyBoneTransparency(view);
}

void toggleGrid(MainGLWidget&) {
    settings().use_grid = !settings().use_grid;
}

void startBackgroundFade(MainGLWidget& view, bool toBackground) {
    if (view.renderer) view.renderer->startFade(toBackground);
}

void toggleGraphics(MainGLWidget& view) {
    InputManager& input = *view.inputManager;
    input.markViewChanging();
    // a bur hidden under the skin must not cut; a paused overview stays paused, or Start Surgery would pause
    if (input.mode == Drill || input.mode == MoveLight) input.setMode(Navigate);
    settings().use_background = !settings().use_background;
    // The setting is flipped by now, so the fade runs towards the new state.
    startBackgroundFade(view, settings().use_background);
}

void toggleStereo(MainGLWidget& view) {
    // the view pauses on the next paint while the render targets change their use
    settings().use_stereo = !settings().use_stereo;
    view.inputManager->markViewChanging();
    if (view.renderer) view.renderer->invalidateCaches();
}

void setHeadmounted(MainGLWidget&, bool on) {
    settings().light_source_headmounted = on;
}

void setLighting(MainGLWidget& view, bool on) {
    if (!view.renderer) return;
    // Works on a copy of the current parameters so that the others survive; a later syncRenderer
    // keeps this flag.
    RenderParams p = view.renderer->params();
    p.lighting = on;
    view.renderer->setParams(p);
}

void selectBackgroundColour(MainGLWidget& view) {
    const QColor c = view.dialogs.getColour(toQColor(settings().background_color));
    if (!c.isValid()) return;  // cancelled: the background stays
    // Back to the 0 to 1 range in steps of 1/255: a stored 0.5 is offered as 128 and, if accepted
    // unchanged, returns as about 0.502.
    settings().background_color = Vector3(c.red() / 255.0f, c.green() / 255.0f, c.blue() / 255.0f);
}

}  // namespace tsr::rendering
