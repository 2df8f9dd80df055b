#pragma once

class QSlider;

namespace tsr {
class MainGLWidget;
}

namespace tsr::gui {

/// Whole part of a setting shown on a slider; the small margin keeps 0.29 (stored as 0.28999999) at 29.
int wholePart(double value);
/// The slider position that shows `position` (in slider units): its whole part within the slider's range.
int sliderPosition(const QSlider* slider, double position);
/// Whether the slider's range holds `position` (a setting outside it is clamped by a refresh).
bool sliderHolds(const QSlider* slider, double position);
/// Sets every control of the form from the settings and the renderer's values from the settings. A
/// setting keeps its value unless its slider cannot show it: then it takes the slider's nearest end, and
/// the label beside the slider shows the value the setting ends up with.
void refreshFromSettings(MainGLWidget& view);

}  // namespace tsr::gui
