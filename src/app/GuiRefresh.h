#pragma once

namespace tsr {
class MainGLWidget;
}

namespace tsr::gui {

/// Whole part of a setting shown on a slider; the small margin keeps 0.29 (stored as 0.28999999) at 29.
int wholePart(double value);
/// Sets every control of the form from the settings; each control's slot then passes the value on.
void refreshFromSettings(MainGLWidget& view);

}  // namespace tsr::gui
