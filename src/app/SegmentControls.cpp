/*
 * Keeps the per-segment opacity sliders, colour switches and colour pickers in step with the
 * shared ParameterSettings instance, then has the renderer synchronised with it. Two tables of
 * member pointers, kOpacities and kColours, tie each control to its setting, so the functions loop
 * over rows instead of naming widgets. Data flows both ways: slider and switch changes are copied
 * into the settings, while a refresh fills the controls from the settings with their signals
 * blocked, since a signal let through midway would copy controls not yet filled back over stored
 * values.
 */
#include <GL/glew.h>

#include "app/SegmentControls.h"

#include "app/GuiRefresh.h"
#include "app/MainGLWidget.h"
#include "app/RenderControls.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace tsr::segments {

namespace {

ParameterSettings& settings() {
    return ParameterSettings::instance();
}

/// One opacity slider and its setting, in the order the defaults are restored.
struct OpacityEntry {
    QSlider* MainWindowForm::*slider;
    // Points into ParameterValues but is applied to the ParameterSettings object, which the
    // language allows because that class derives from ParameterValues.
    float ParameterValues::*opacity;
    // In slider units, so 20 stands for an opacity of 0.2.
    int restoreValue;
};

// A row added here is picked up by reading, refreshing and restoring alike, but its number label
// needs a row of its own in slidersFromOpacities. The bone has an opacity and no colour of its
// own, so rows here do not line up with kColours or the Colour enum.
constexpr OpacityEntry kOpacities[] = {
    {&MainWindowForm::BONEslider, &ParameterValues::seg_bone_value, 100},
    {&MainWindowForm::DRUMslider, &ParameterValues::seg_drum_value, 100},
    {&MainWindowForm::DURAslider, &ParameterValues::seg_dura_value, 20},
    {&MainWindowForm::FACIALISslider, &ParameterValues::seg_facialis_value, 100},
    {&MainWindowForm::SINUSslider, &ParameterValues::seg_sinus_value, 100},
    {&MainWindowForm::StapesSlider, &ParameterValues::seg_stapes_value, 100},
    {&MainWindowForm::MalleusSlider, &ParameterValues::seg_mallues_value, 100},
    {&MainWindowForm::INCUSlSlider, &ParameterValues::seg_incus_value, 100},
    {&MainWindowForm::CAROTIS_slider, &ParameterValues::seg_carotis_value, 100},
    {&MainWindowForm::TRIGEMINUS_slider, &ParameterValues::seg_trigeminus_value, 100},
    {&MainWindowForm::VERTEBRALslider, &ParameterValues::seg_vertebral_value, 100},
    {&MainWindowForm::TUBAslider, &ParameterValues::seg_tuba_value, 100},
    {&MainWindowForm::CNSslider, &ParameterValues::seg_cns_value, 100},
    {&MainWindowForm::PLS_slider, &ParameterValues::seg_pls_value, 100},
};

/// One segment colour: its picker, switch, settings and default, indexed by Colour.
struct ColourEntry {
    QPushButton* MainWindowForm::*picker;
    QRadioButton* MainWindowForm::*colourSwitch;
    Vector3 ParameterValues::*colour;
    bool ParameterValues::*useColour;
    // Components from 0 to 255; restoreDefaults stores them divided by 255, so 85 becomes about
    // 0.333.
    int red, green, blue;
};

// The row order must match the Colour enum, because selectColour uses the enum value as an index:
// Colour::Cns is 3 and finds the fourth row. Two rows swapped would still compile, but a picker
// would then edit another segment's colour.
constexpr ColourEntry kColours[] = {
    {&MainWindowForm::DuraColorpickerButton, &MainWindowForm::DuraColor, &ParameterValues::seg_dura_color,
     &ParameterValues::use_seg_dura_color, 237, 255, 233},
    {&MainWindowForm::SinusColorpickerButton, &MainWindowForm::SinusColor, &ParameterValues::seg_sinus_color,
     &ParameterValues::use_seg_sinus_color, 0, 0, 127},
    {&MainWindowForm::FacialisColorpickerButton, &MainWindowForm::FacialisColor,
     &ParameterValues::seg_facialis_color, &ParameterValues::use_seg_facialis_color, 238, 255, 235},
    {&MainWindowForm::CnsColorpickerButton, &MainWindowForm::CNSColor, &ParameterValues::seg_cns_color,
     &ParameterValues::use_seg_cns_color, 0, 0, 127},
    {&MainWindowForm::PlsColorpickerButton, &MainWindowForm::PlsColor, &ParameterValues::seg_pls_color,
     &ParameterValues::use_seg_pls_color, 0, 85, 255},
    {&MainWindowForm::DrumColorpickerButton, &MainWindowForm::DrumColor, &ParameterValues::seg_drum_color,
     &ParameterValues::use_seg_drum_color, 166, 226, 255},
    {&MainWindowForm::StapesColorpickerButton, &MainWindowForm::StapesColor,
     &ParameterValues::seg_stapes_color, &ParameterValues::use_seg_stapes_color, 255, 255, 127},
    {&MainWindowForm::MalleusColorpickerButton, &MainWindowForm::MalleusColor,
     &ParameterValues::seg_mallues_color, &ParameterValues::use_seg_mallues_color, 255, 255, 127},
    {&MainWindowForm::IncusColorpickerButton, &MainWindowForm::IncusColor, &ParameterValues::seg_incus_color,
     &ParameterValues::use_seg_incus_color, 255, 255, 127},
    {&MainWindowForm::CarotisColorpickerButton, &MainWindowForm::CAROTISColor,
     &ParameterValues::seg_carotis_color, &ParameterValues::use_seg_carotis_color, 170, 0, 0},
    {&MainWindowForm::TrigeminusColorpickerButton, &MainWindowForm::TRIGEMINUSColor,
     &ParameterValues::seg_trigeminus_color, &ParameterValues::use_seg_trigeminus_color, 255, 255, 255},
    {&MainWindowForm::VertebralColorpickerButton, &MainWindowForm::VERTEBRALcolor,
     &ParameterValues::seg_vertebral_color, &ParameterValues::use_seg_vertebral_color, 170, 0, 0},
    {&MainWindowForm::TubaColorpickerButton, &MainWindowForm::TUBAcolor, &ParameterValues::seg_tuba_color,
     &ParameterValues::use_seg_tuba_color, 255, 255, 255},
};

// Inverse of fromComponents. Rounding to the nearest step lets a component survive the trip
// through float: 85 is stored as about 0.3333 and comes back as 85, where cutting off the fraction
// could give 84. Values outside the range are clamped, so 1.2 gives 306 and then 255.
QColor toQColor(const Vector3& c) {
    auto channel = [](float v) { return std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255); };
    return QColor(channel(c.x()), channel(c.y()), channel(c.z()));
}

Vector3 fromComponents(int r, int g, int b) {
    return Vector3(r / 255.0f, g / 255.0f, b / 255.0f);
}

void coloursChanged(MainGLWidget& view) {
    rendering::syncRenderer(view);
}

}  // namespace

void paintButton(QPushButton* button, const QColor& colour) {
    // Only the button brush of a palette copy is replaced, so the text and the other roles keep
    // their colours. QPalette::All covers the inactive and disabled groups too, so the colour
    // stays when the window loses focus.
    QPalette palette = button->palette();
    palette.setBrush(QPalette::All, QPalette::Button, QBrush(colour, Qt::SolidPattern));
    button->setPalette(palette);
}

namespace {

// Slider positions are percentages, so 35 gives 0.35; a negative position counts as 0.
float opacityOfSlider(int v) {
    return static_cast<float>(std::max(v, 0)) / 100.0f;  // 20 stores 0.2f, not 0.19999999
}

/// The slider position that shows an opacity (see gui::sliderPosition).
int positionOfOpacity(const QSlider* slider, float opacity) {
    // slidersFromOpacities passes the same product, computed in double, to gui::sliderHolds, so
    // the position and the range test judge the same number.
    return gui::sliderPosition(slider, 100.0 * static_cast<double>(opacity));
}

/// Each "Include" switch shows whether its segment is drawn at all; its signal would move the slider.
void includeSwitchesFromOpacities(MainGLWidget& view) {
    const ParameterSettings& s = settings();
    const std::pair<QAbstractButton*, float> switches[] = {
        {view.form->MalluesButton, s.seg_mallues_value},
        {view.form->IncusButton, s.seg_incus_value},
        {view.form->StapesButton, s.seg_drum_value},  // reads "Include Drum Segment"
        {view.form->InnerEarSpacesButton, s.seg_pls_value},
    };
    // The blocker lives for one pass of the loop, so each button's signals are back on as soon as
    // its state is set.
    for (auto [button, opacity] : switches) {
        const QSignalBlocker blocker(button);
        // Any opacity above zero counts as included, even one too small for the slider to show:
        // 0.005 leaves the slider at 0 but the switch on.
        button->setChecked(opacity > 0.0f);
    }
}

// Common last step after opacities were read from or written to the sliders. Without a renderer
// only the Include switches are refreshed, and the input manager is not touched.
void opacitiesChanged(MainGLWidget& view) {
    includeSwitchesFromOpacities(view);
    if (!view.renderer) return;
    view.inputManager->markViewChanging();
    rendering::syncRenderer(view);
}

}  // namespace

// Reads every slider, whichever one moved, and recognises the moved one by comparing its position
// with the one its setting would give.
void opacitiesFromSliders(MainGLWidget& view) {
    if (!view.form) return;
    ParameterSettings& s = settings();
    // only a slider that moved away from its setting writes it: the others keep values like 0.295
    for (const OpacityEntry& e : kOpacities) {
        const QSlider* slider = view.form->*e.slider;
        // With 0.295 stored the slider stands at 29, so the comparison is equal and 0.295
        // survives. Once the user drags it to 40, the positions differ and 0.4 is stored.
        if (slider->value() != positionOfOpacity(slider, s.*e.opacity))
            s.*e.opacity = opacityOfSlider(slider->value());
    }
    opacitiesChanged(view);
}

void slidersFromOpacities(MainGLWidget& view) {
    ParameterSettings& s = settings();
    {
        // set all first: each slider's signal reads every slider, and the later ones are not set yet
        std::vector<QSignalBlocker> blockers;
        for (const OpacityEntry& e : kOpacities) {
            QSlider* slider = view.form->*e.slider;
            blockers.emplace_back(slider);
            const float opacity = s.*e.opacity;
            // An opacity of 1.5 puts the slider at its end, 100, and the setting is then brought
            // back to 1.0 below, so that setting and slider agree.
            slider->setValue(positionOfOpacity(slider, opacity));
            // a value the slider cannot show takes the slider's end; every other one is kept exactly
            if (!gui::sliderHolds(slider, 100.0 * static_cast<double>(opacity)))
                s.*e.opacity = opacityOfSlider(slider->value());
        }
    }
    // the form's number labels follow valueChanged, which was blocked above
    const std::pair<float ParameterValues::*, QLabel*> labels[] = {
        {&ParameterValues::seg_bone_value, view.form->BONElabe},
        {&ParameterValues::seg_dura_value, view.form->DURAlabel},
        {&ParameterValues::seg_sinus_value, view.form->SINUSlabel},
        {&ParameterValues::seg_facialis_value, view.form->FACIALISlabel},
        {&ParameterValues::seg_cns_value, view.form->CNSlabel},
        {&ParameterValues::seg_pls_value, view.form->BORDERBONElabel},
        {&ParameterValues::seg_carotis_value, view.form->CAROTISlabel},
        {&ParameterValues::seg_drum_value, view.form->DRUMlabel},
        {&ParameterValues::seg_stapes_value, view.form->STAPESlabel},
        {&ParameterValues::seg_mallues_value, view.form->MALLUESlabel},
        {&ParameterValues::seg_incus_value, view.form->INCUSlabel},
        {&ParameterValues::seg_trigeminus_value, view.form->TRIGlabel},
        {&ParameterValues::seg_vertebral_value, view.form->VERTEBRALlabel},
        {&ParameterValues::seg_tuba_value, view.form->TUBAlabel},
    };
    // six significant digits: 0.29 (stored as 0.28999999) shows as 29
    for (auto [opacity, label] : labels) label->setNum(100.0 * static_cast<double>(s.*opacity));
    // Runs after the loop above may have pulled settings into range, so the switches and the
    // renderer see the corrected opacities.
    opacitiesChanged(view);
}

void colourSwitchesChanged(MainGLWidget& view) {
    // Until the first refresh has filled the controls, the switches hold the form's initial
    // states, and copying those would overwrite the stored settings.
    if (!view.guiSynced || !view.form) return;
    Log::instance().line() << "update segment color";
    ParameterSettings& s = settings();
    for (const ColourEntry& e : kColours) s.*e.useColour = (view.form->*e.colourSwitch)->isChecked();
    coloursChanged(view);
}

// Fills the switches silently, then calls colourSwitchesChanged once by hand in place of the
// blocked signals.
void switchesFromSettings(MainGLWidget& view) {
    const ParameterSettings& s = settings();
    {
        // all at once: each switch's signal copies every switch into the settings
        std::vector<QSignalBlocker> blockers;
        for (const ColourEntry& e : kColours) {
            QRadioButton* sw = view.form->*e.colourSwitch;
            blockers.emplace_back(sw);
            // a click cannot switch a colour off, but the settings can
            QButtonGroup* group = sw->group();
            // An exclusive group refuses to uncheck its checked button, so setChecked(false) would
            // have no effect there. Exclusivity is lifted for the one call and put back at once,
            // so clicks behave as before. A switch outside any group needs none of this.
            if (group) group->setExclusive(false);
            sw->setChecked(s.*e.useColour);
            if (group) group->setExclusive(true);
        }
    }
    colourSwitchesChanged(view);
}

void selectColour(MainGLWidget& view, Colour segment) {
    // The enum value is the row number, so no range check is made: the caller must pass one of the
    // named segments.
    const ColourEntry& e = kColours[static_cast<int>(segment)];
    const QColor c = view.dialogs.getColour(toQColor(settings().*e.colour));
    if (!c.isValid()) return;  // cancelled: the colour stays
    // Stored even without a form; only the picker's repainting depends on it. The alpha of the
    // chosen colour is dropped.
    settings().*e.colour = fromComponents(c.red(), c.green(), c.blue());
    if (view.form) paintButton(view.form->*e.picker, QColor(c.red(), c.green(), c.blue()));
    coloursChanged(view);
}

void paintPickers(MainGLWidget& view) {
    const ParameterSettings& s = settings();
    for (const ColourEntry& e : kColours) paintButton(view.form->*e.picker, toQColor(s.*e.colour));
}

// Moves only the slider; the opacity follows from the slider's own signal. Segments other than the
// four listed have no Include switch and are ignored.
void include(MainGLWidget& view, Colour segment, bool on) {
    if (!view.form) return;
    QSlider* slider = nullptr;
    switch (segment) {
        case Colour::Malleus:
            slider = view.form->MalleusSlider;
            break;
        case Colour::Drum:
            slider = view.form->DRUMslider;
            break;
        case Colour::Incus:
            slider = view.form->INCUSlSlider;
            break;
        case Colour::Pls:
            slider = view.form->PLS_slider;
            break;
        default:
            return;
    }
    slider->setValue(on ? 100 : 0);
    // Draws the slider at once instead of waiting for the event loop to get to it.
    slider->repaint();
}

void restoreDefaults(MainGLWidget& view) {
    if (!view.form) return;
    ParameterSettings& s = settings();
    for (const OpacityEntry& e : kOpacities) {
        (view.form->*e.slider)->setValue(e.restoreValue);
        // Written directly as well, because setValue sends no signal when the slider already
        // stands there: with 0.205 stored the slider shows 20, and restoring 20 would otherwise
        // leave 0.205 in place.
        s.*e.opacity = opacityOfSlider(e.restoreValue);
    }
    includeSwitchesFromOpacities(view);
    for (const ColourEntry& e : kColours) {
        s.*e.colour = fromComponents(e.red, e.green, e.blue);
        paintButton(view.form->*e.picker, QColor(e.red, e.green, e.blue));
    }
    // One renderer update at the end covers the restored opacities and colours together.
    coloursChanged(view);
}

}  // namespace tsr::segments
