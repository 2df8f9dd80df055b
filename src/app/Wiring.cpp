/*
 * Joins the controls of the main window's form to the view and counts each connection that Qt
 * accepts. One Connector carries the view and the running count through wireMainWindow; the few
 * connections made without it add to the same count by hand. The order matters: the view must
 * already hold its form, the opacity sliders take their values before they are connected, and the
 * timer is started near the end, so its ticks arrive as soon as events are processed. glew.h
 * stands first because it must come before other OpenGL headers.
 */
#include <GL/glew.h>

#include "app/Wiring.h"

#include "app/DrillControls.h"
#include "app/MainGLWidget.h"
#include "app/ReplayControls.h"
#include "app/SessionControls.h"
#include "overlay/Overlay.h"
#include "settings/ParameterSettings.h"

#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace tsr {

namespace {

// At most 200 ticks a second. Qt does not queue missed timeouts, so a slow update lowers the rate
// instead of building a backlog.
constexpr int kUpdateIntervalMs = 5;

/// Counts the connections so that a missing one shows in the tests.
struct Connector {
    MainGLWidget& view;
    int count = 0;

    template <class Sender, class Signal, class Slot>
    void operator()(Sender* sender, Signal signal, Slot slot) {
        // A signal and slot whose arguments do not match fail to compile. What remains for run
        // time, such as a null sender, gives a connection that converts to false and leaves the
        // count unchanged.
        if (QObject::connect(sender, signal, &view, slot)) ++count;
    }
};

}  // namespace

int wireMainWindow(MainGLWidget& view, QMainWindow& window) {
    // The form pointer is dereferenced unchecked, so setForm() has to run first, as it does in
    // main.
    MainWindowForm& f = *view.form;
    const ParameterSettings& s = ParameterSettings::instance();
    Connector c{view};
    using V = MainGLWidget;

    // valueChanged also fires when code calls setValue() with a new value, so moving these sliders
    // from the program runs their slots too, unless signals are blocked.
    c(f.front_clipplane_slider, &QSlider::valueChanged, &V::setFrontClipDist);
    c(f.rotation_slider, &QSlider::valueChanged, &V::updateRotation);
    c(f.elevation_slider, &QSlider::valueChanged, &V::updateElevation);
    c(f.position_slider_X, &QSlider::valueChanged, &V::updateXpos);
    c(f.position_slider_Y, &QSlider::valueChanged, &V::updateYpos);
    c(f.position_slider_Z, &QSlider::valueChanged, &V::updateZpos);
    // a released navigation slider springs back at once, not at the next periodic resynchronisation
    for (QSlider* slider : {f.rotation_slider, f.elevation_slider, f.position_slider_X, f.position_slider_Y,
                            f.position_slider_Z})
        c(slider, &QSlider::sliderReleased, &V::resyncNavigationSliders);
    c(f.resetNavigation_button, &QPushButton::clicked, &V::resetNavigation);
    c(f.toggle_navigation_button_3, &QPushButton::clicked, &V::toggleNavigationLight);
    c(f.toggle_pause_button, &QPushButton::clicked, &V::togglePause);
    c(f.UndoButton, &QPushButton::clicked, &V::undoDrilling);
    c(f.Iso_value_slider, &QSlider::valueChanged, &V::updateIsoLevel);
    c(f.stepsize_slider, &QSlider::valueChanged, &V::updateStepsize);
    c(f.shadow_stepsize_slide, &QSlider::valueChanged, &V::updateShadowStepsize);
    c(f.Bone_transparency_slider, &QSlider::valueChanged, &V::updateBoneTransparency);
    c(f.togglegrid_button, &QPushButton::clicked, &V::toggleRenderGrid);
    c(f.togglegraphics_button, &QPushButton::clicked, &V::toggleGraphics);
    c(f.toggle_stereo, &QPushButton::clicked, &V::toggleStereo);
    c(f.ChangeDir_pushButton, &QPushButton::clicked, &V::changeScreenDumpDir);
    c(f.light_headmount_checkbox, &QCheckBox::toggled, &V::toggleHeadmount);
    c(f.uselight_checkbox, &QCheckBox::toggled, &V::toggleLight);

    // the opacity sliders show their settings before their signals reach the view
    const std::pair<QSlider*, float> opacities[] = {
        {f.BONEslider, s.seg_bone_value},
        {f.DRUMslider, s.seg_drum_value},
        {f.DURAslider, s.seg_dura_value},
        {f.FACIALISslider, s.seg_facialis_value},
        {f.SINUSslider, s.seg_sinus_value},
        {f.StapesSlider, s.seg_stapes_value},
        {f.MalleusSlider, s.seg_mallues_value},
        {f.INCUSlSlider, s.seg_incus_value},
        {f.CAROTIS_slider, s.seg_carotis_value},
        {f.TRIGEMINUS_slider, s.seg_trigeminus_value},
        {f.VERTEBRALslider, s.seg_vertebral_value},
        {f.TUBAslider, s.seg_tuba_value},
        {f.CNSslider, s.seg_cns_value},
        {f.PLS_slider, s.seg_pls_value},
    };
    // The small term offsets float rounding before the floor: 0.29f times 100 is about 28.9999992,
    // which would show as 28, but with 1e-4 added it gives 29.
    for (auto [slider, opacity] : opacities)
        slider->setValue(static_cast<int>(std::floor(100.0 * opacity + 1e-4)));

    c(f.MalluesButton, &QCheckBox::toggled, &V::toggleMalleus);
    c(f.IncusButton, &QCheckBox::toggled, &V::toggleIncus);
    c(f.StapesButton, &QCheckBox::toggled, &V::toggleStapes);
    c(f.InnerEarSpacesButton, &QCheckBox::toggled, &V::toggleInnerEarSpaces);
    c(f.SharpDrill_slider, &QSlider::valueChanged, &V::updateSharpDrillStrength);
    c(f.DiamondDrill_slider, &QSlider::valueChanged, &V::updateDiamondDrillStrength);
    c(f.WarningLevelSlider, &QSlider::valueChanged, &V::updateWarningLevel);
    for (QSlider* slider : opacitySliders(f))
        c(slider, &QSlider::valueChanged, &V::updateIndividualTransparencyLevels);
    // In an exclusive group the button switched off toggles as well as the one switched on, so one
    // choice can run this slot twice.
    for (QRadioButton* sw : colourSwitches(f)) c(sw, &QRadioButton::toggled, &V::updateSegmentColorInfo);
    void (V::*const pickerSlots[])() = {
        &V::selectDuraColor,  &V::selectSinusColor,   &V::selectFacialisColor,   &V::selectCnsColor,
        &V::selectPlsColor,   &V::selectDrumColor,    &V::selectStapesColor,     &V::selectMalleusColor,
        &V::selectIncusColor, &V::selectCarotisColor, &V::selectTrigeminusColor, &V::selectVertebralColor,
        &V::selectTubaColor,
    };
    // Buttons and slots are paired by index alone: colourPickers() must keep the order of
    // pickerSlots and return no more than its 13 entries, or the loop reads past the array.
    const auto pickers = colourPickers(f);
    for (std::size_t i = 0; i < pickers.size(); ++i) c(pickers[i], &QPushButton::clicked, pickerSlots[i]);
    c(f.Restore_visual_settings, &QPushButton::clicked, &V::restoreVisualSettings);
    c(f.BACKCOLOR_pushButton, &QPushButton::clicked, &V::selectBackgroundColor);

    // A disabled button ignores the mouse, so the connections made above for these three stay idle
    // until the buttons are enabled.
    f.toggle_navigation_button_3->setEnabled(false);
    f.resetNavigation_button->setEnabled(false);
    f.UndoButton->setEnabled(false);

    // The view is the timer's parent and deletes it. Ticks can reach updateOpenGL before exec(),
    // since main processes events for the splash after this function returns.
    view.updateTimer = new QTimer(&view);
    c(view.updateTimer, &QTimer::timeout, &V::updateOpenGL);
    view.updateTimer->start(kUpdateIntervalMs);

    // The receiver here is the window, while Connector is bound to the view, so the count is
    // raised by hand.
    if (QObject::connect(f.actionExit, &QAction::triggered, &window, &QMainWindow::close)) ++c.count;
    c(f.actionActionReset, &QAction::triggered, &V::resetSession);
    c(f.actionSave, &QAction::triggered, &V::saveSession);
    c(f.actionLoad, &QAction::triggered, &V::loadSession);
    c(f.actionHelp, &QAction::triggered, &V::showHelp);
    // Passing the view as context ends the connection when the view is destroyed, so the captured
    // reference is not used after that.
    if (QObject::connect(f.actionReplay, &QAction::triggered, &view, [&view] { replay::openReplay(view); }))
        ++c.count;
    if (QObject::connect(f.classic_steering_checkbox, &QCheckBox::toggled, &view,
                         [&view](bool on) { view.classicSteering = on; }))
        ++c.count;
    if (QObject::connect(f.bring_drill_back_button, &QPushButton::clicked, &view,
                         [&view] { drill::bringBack(view); }))
        ++c.count;
    // the Haptics bar tunes the simulation itself: offered only when asked for
    Overlay::showExpertPanel(f.expert_haptics_checkbox->isChecked());
    if (QObject::connect(f.expert_haptics_checkbox, &QCheckBox::toggled, &view,
                         [](bool on) { Overlay::showExpertPanel(on); }))
        ++c.count;

    // without a window manager showMaximized() keeps the form's size: fill the screen here
    if (const QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());

    sessions::showStatus(view, "Program status: Ready to begin surgery.");
    return c.count;
}

}  // namespace tsr
