#pragma once

namespace tsr {
class MainGLWidget;
}

/// The rendering settings: each control sets its setting and hands the renderer its new parameters.
/// Skipped while there is no renderer yet.
namespace tsr::rendering {

/// Clip distance from the slider: 0.02 * v + 0.25, the float nearest that decimal (so that 10 stores 0.45).
float clipDistanceOfSlider(int v);
/// The slider position of a clip distance (the inverse of clipDistanceOfSlider, not rounded).
double sliderOfClipDistance(float distance);
/// Renderer ray step of the stepsize setting (v / 1536) and shadow-ray step (v / 256).
float rayStepOfSlider(float v);
float shadowRayStepOfSlider(float v);

/// The renderer's parameters from the settings as they are (the lighting switch, which is no setting,
/// kept); the renderer clears the caches that depend on what changed.
void syncRenderer(MainGLWidget& view);
/// The renderer's values from the settings as they are (a refresh: the settings are not rewritten).
void applyIsoLevel(MainGLWidget& view);
void applyStepsize(MainGLWidget& view);
void applyShadowStepsize(MainGLWidget& view);
void applyBoneTransparency(MainGLWidget& view);

void setFrontClipDistance(MainGLWidget& view, int v);
void setIsoLevel(MainGLWidget& view, int v);
void setTransparencyLevel(MainGLWidget& view, int v);
void setStepsize(MainGLWidget& view, int v);
void setShadowStepsize(MainGLWidget& view, int v);
void setBoneTransparency(MainGLWidget& view, int v);
void toggleGrid(MainGLWidget& view);
void toggleGraphics(MainGLWidget& view);
void toggleStereo(MainGLWidget& view);
void setHeadmounted(MainGLWidget& view, bool on);
void setLighting(MainGLWidget& view, bool on);
void selectBackgroundColour(MainGLWidget& view);
/// Starts the fade between the skin-model graphics and the volume (toBackground: the graphics fade in).
void startBackgroundFade(MainGLWidget& view, bool toBackground);

}  // namespace tsr::rendering
