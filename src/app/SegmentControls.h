#pragma once

#include <QColor>

class QPushButton;

namespace tsr {
class MainGLWidget;
}

/// The per-segment opacity sliders, colour switches and colour pickers.
namespace tsr::segments {

/// Segments with a colour of their own (all but the bone), in the order of the colour slots.
enum class Colour {
    Dura,
    Sinus,
    Facialis,
    Cns,
    Pls,
    Drum,
    Stapes,
    Malleus,
    Incus,
    Carotis,
    Trigeminus,
    Vertebral,
    Tuba
};

/// A slider moved: each opacity whose slider no longer shows it := slider / 100; the Include switches
/// follow and the renderer's alpha table is rebuilt.
void opacitiesFromSliders(MainGLWidget& view);
/// The opacity sliders and labels from their settings (whole part of 100 x opacity); a setting keeps its
/// value unless it lies outside [0, 1], where it takes the slider's end. Each Include switch shows whether
/// its opacity is above zero.
void slidersFromOpacities(MainGLWidget& view);
/// Each own-colour setting := its switch, once the controls have been filled from the settings.
void colourSwitchesChanged(MainGLWidget& view);
/// The switches from their settings (refresh); passed on to the settings only after the first refresh.
void switchesFromSettings(MainGLWidget& view);
/// Opens the colour dialog for one segment; a cancelled dialog changes nothing.
void selectColour(MainGLWidget& view, Colour segment);
/// Paints every picker in its segment's colour.
void paintPickers(MainGLWidget& view);
/// An "Include" button: its slider to 100 (on) or 0 (off).
void include(MainGLWidget& view, Colour segment, bool on);
/// Opacities and colours back to their defaults; the switches stay.
void restoreDefaults(MainGLWidget& view);

/// Fills a button with a colour (palette button role, every colour group).
void paintButton(QPushButton* button, const QColor& colour);

}  // namespace tsr::segments
