#pragma once

namespace tsr {
class MainGLWidget;
}

/// The drill: cutting strengths, warning level, haptics values, undo, the bur size keys and the tool menu.
namespace tsr::drill {

/// "warning_level" of a Warning Level slider position (65 off, 60 low, 30 medium, 10 high), or -1.
int warningLevelOfSlider(int position);
/// The slider position showing a "warning_level".
int sliderOfWarningLevel(int level);

void setSharpStrength(int v);
void setDiamondStrength(int v);
void setWarningLevel(int position);
void setHapticsDepthOffset(int sliderValue);
void setHapticsScale(double value);
void setToolActive(bool on);

/// Undoes the last removal batch; which caches it clears depends on the caller (key or button).
void undo(MainGLWidget& view, bool allCaches);
/// R or the Drill tab's button: the bur back on the surface under the pointer.
void bringBack(MainGLWidget& view);
/// Up (+1) or Down (-1) in Drill mode: the menu's bur choice within 0..7, then selectBur.
void stepBur(MainGLWidget& view, int step);
/// Carries out a tool menu item (-1 none, 0 sharp bur, 1 suction tool, 2 diamond bur, 3 empty).
void applyToolSelection(MainGLWidget& view, int selected);

}  // namespace tsr::drill
