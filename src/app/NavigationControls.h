#pragma once

namespace tsr {
class MainGLWidget;
}

/// The navigation sliders (relative controls), the view reset and the navigation modes.
namespace tsr::navigation {

enum class Axis { Rotation, Elevation, X, Y, Z };

/// Hands the camera the slider's change since the value last applied.
void sliderMoved(MainGLWidget& view, Axis axis, int value);
/// Applied values := rest values, then the sliders spring back without moving the camera; a slider held
/// by the pointer is left alone until its release (which resynchronises at once).
void resync(MainGLWidget& view);
/// Takes the rest values from the sliders as they stand (settings refresh).
void takeRestValues(MainGLWidget& view);

void resetView(MainGLWidget& view);
void navigate(MainGLWidget& view);
void drill(MainGLWidget& view);
void moveLight(MainGLWidget& view);

}  // namespace tsr::navigation
