// The GL view on the real form: the wiring, the slot formulas, the settings refresh, the keys, tool
// selection, the surgery state, sessions, help and the screenshot helpers. The singletons are the tests'
// own; the view is not shown, so its GL set-up (which needs the data set) does not run here.
#include <GL/glew.h>

#include "app/DrillControls.h"
#include "app/GuiRefresh.h"
#include "app/HelpWindow.h"
#include "app/ModuleBridge.h"
#include "app/MainGLWidget.h"
#include "app/RenderControls.h"
#include "app/SessionControls.h"
#include "app/StartUp.h"
#include "app/Wiring.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "interaction/LightSource.h"
#include "overlay/Overlay.h"
#include "render/VolumeRenderer.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "sound/SoundModule.h"
#include "app/ViewSingletons.h"
#include "support/GLTestContext.h"
#include "volume/VolumeData.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTest>
#include <QTabletEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QPointingDevice>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <algorithm>
#include <thread>

#include <QLabel>

namespace tsr {
namespace {

// Copies the whole file through its stream buffer, in binary mode so that line ends stay as they
// are. A file that cannot be opened gives an empty string and not an error, so a search in the
// result simply finds nothing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the settings known starting values before the view is built. Many expectations below are
// worked out from these numbers, for example 0.55 for the drum, which its slider must show as 55,
// so a change here has to be followed through the tests.
void fillSettings(ParameterSettings& s) {
    s.max_elevation_angle = 1.4f;
    s.min_elevation_angle = -1.4f;
    s.distance_to_camera_clipplane = 0.5f;
    s.initial_rotation = 0.3f;
    s.initial_elevation = 0.2f;
    s.initialTranslation = Vector3(0.0f, 0.0f, -2.0f);
    s.initialPivotPosition = Vector3(-0.5f, -0.5f, -0.5f);
    s.start_operation_rotation = 1.0f;
    s.start_operation_elevation = 0.5f;
    s.start_operation_translation = Vector3(0.0f, 0.0f, -1.5f);
    s.light_source_initial_position = Vector3(0.5f, 1.5f, 1.5f);
    s.light_source_initial_color = Vector3(1.0f, 1.0f, 1.0f);
    s.light_source_headmounted = true;
    s.drill_size = 0.06f;
    s.gold_drill_strength = 40;
    s.diamond_drill_strength = 20;
    s.speed_reduction_factor = 0.99f;
    s.iso_initial_value = 0.29f;
    s.ray_initial_stepsize = 4;
    s.shadowray_initial_stepsize = 8;
    // The slider for this runs the other way and at half scale: offset = (100 - slider) / 2. An
    // offset of 10 therefore belongs to slider position 80.
    s.bone_transparency_offset = 10;
    s.fbo_size = 512;
    s.tranisiton_time = 1.0f;
    s.seg_bone_value = 1.0f;
    s.seg_dura_value = 0.2f;
    s.seg_drum_value = 0.55f;
    s.seg_facialis_value = 1.0f;
    s.seg_sinus_value = 0.7f;
    s.seg_stapes_value = 1.0f;
    s.seg_mallues_value = 0.4f;
    s.seg_incus_value = 0.4f;
    s.seg_carotis_value = 1.0f;
    s.seg_trigeminus_value = 1.0f;
    s.seg_vertebral_value = 1.0f;
    s.seg_tuba_value = 1.0f;
    // 0.29 has no exact float: it is stored slightly too low, and 100 times it, cut to a whole
    // number, would give 28. It serves to show that the sliders still read 29.
    s.seg_cns_value = 0.29f;
    s.seg_pls_value = 0.3f;
    s.seg_dura_color = Vector3(1.0f, 0.0f, 0.0f);
    s.use_grid = true;
    s.use_background = true;
    s.navigation_time = 0.5;
    // Deliberately between two levels that the slider can set, 60 and 65. A refresh that wrote the
    // slider position back into the settings would turn 62 into 60, and the refresh test would
    // notice.
    s.warning_level = 62;
    s.drill_intro_time = 100;
    s.sound_update_time = 10;
}

// Fixture that builds the real form with the view inside it, on top of the tests' own singletons.
// Each test gets a fresh window, and the dialogs and the browser are replaced by functions that
// answer from the members below. Ticks, key presses and pointer events come from the test itself.
class ViewTest : public test::GLTest, protected test::ViewSingletons {
protected:
    // The order matters: the GL context and the singletons come first, then the form, then the
    // view, which must know the form before the wiring connects the two. The dialog functions are
    // replaced last, before any test can open one.
    void SetUp() override {
        GLTest::SetUp();
        auto settings = std::make_unique<ParameterSettings>("../Settings/view_test.xml");
        fillSettings(*settings);
        // Ownership of the settings passes to the singletons here and the local pointer is empty
        // afterwards; tests reach the object through s().
        installSingletons("view_test", std::move(settings));
        timer_.dt = 0.1;  // a tick of 0.1 s unless a test advances the timer itself

        window_ = std::make_unique<QMainWindow>();
        form.setupUi(window_.get());
        view = new MainGLWidget();
        // Adding the view to the layout gives it a parent inside the window, so the window deletes
        // it. The plain pointer in the fixture never owns it.
        form.gridLayout->addWidget(view);
        view->setForm(&form, window_.get());
        // The returned count is kept because the wiring test compares it with the expected number
        // of connections.
        connections = wireMainWindow(*view, *window_);
        view->updateTimer->stop();  // no tick: the view is driven by hand
        // A real dialog would block the test waiting for a user. This one records the colour it
        // was opened on, counts the call and returns whatever the test has put in dialogColour; an
        // invalid colour plays the cancelled dialog.
        view->dialogs.getColour = [this](const QColor& initial) {
            ++dialogsOpened;
            dialogInitial = initial;
            return dialogColour;
        };
        // Returns dialogPath whatever the arguments are. An empty path plays the cancelled dialog.
        view->dialogs.getSaveFileName = [this](const QString&, const QString&, const QString&) {
            ++dialogsOpened;
            return dialogPath;
        };
        // Opening and saving share one function, so a test that saves to dialogPath and then loads
        // reads back the same file without setting the path again.
        view->dialogs.getOpenFileName = view->dialogs.getSaveFileName;
        view->dialogs.getExistingDirectory = [this](const QString&, const QString&) {
            ++dialogsOpened;
            return dialogPath;
        };
        // Keeps the address instead of starting a browser. The result comes from browserWorks, so
        // a test can make the browser fail and see the fallback.
        view->dialogs.openUrl = [this](const QUrl& url) {
            openedUrl = url;
            return browserWorks;
        };
    }

    // The window goes first so that the view is destroyed while the singletons it works with still
    // exist.
    void TearDown() override {
        window_.reset();  // the view with it
        uninstallSingletons();
    }

    // The view has no renderer of its own here because its GL set-up does not run. Tests that look
    // at renderer parameters or caches call this before anything else.
    void addRenderer() { view->renderer = std::make_unique<VolumeRenderer>(); }
    // Marks the cached images and depths as valid, for the view as a whole and for both eyes. A
    // test then calls a slot and sees from the flags which caches the slot has dropped. Needs
    // addRenderer() first, since it follows the renderer pointer.
    void setAllCacheFlags() {
        VolumeRenderer::Caches& c = view->renderer->cachesForTesting();
        c.savedImageValid = c.depthValid = true;
        c.eye[0].savedImageValid = c.eye[1].savedImageValid = c.eye[0].surfaceDepthValid =
            c.eye[1].surfaceDepthValid = true;
    }
    // The file name follows from the name "view_test" given to installSingletons() in SetUp; the
    // two have to be changed together.
    std::string logText() { return readFile("view_test_log.txt"); }
    ParameterSettings& s() { return *settings_; }
    // Sends the key straight to the view, so neither keyboard focus nor a visible window is
    // needed. Press and release are separate calls, which lets a test change the mode or run ticks
    // while a key is held.
    void key(int k, bool press = true) {
        if (press)
            QTest::keyPress(view, Qt::Key(k));
        else
            QTest::keyRelease(view, Qt::Key(k));
    }

    // Holds pointers to widgets that belong to window_, so they are valid from setupUi() until
    // TearDown resets the window.
    MainWindowForm form;
    MainGLWidget* view = nullptr;
    int connections = 0;
    // Answer of the next colour dialog. Assign an invalid QColor to play a cancelled one.
    QColor dialogColour{10, 20, 30};
    QColor dialogInitial;  // what the last colour dialog opened on
    // Answer of the file and directory dialogs alike. Empty means cancelled, which is also the
    // state in which each test starts.
    QString dialogPath;
    // One counter for the colour, file and directory dialogs; opening the help address is not
    // counted. Tests set it back to 0 before the step they want to measure.
    int dialogsOpened = 0;
    QUrl openedUrl;
    bool browserWorks = true;
    std::unique_ptr<QMainWindow> window_;
};

// ---- wiring
// ------------------------------------------------------------------------------------------------

TEST_F(ViewTest, WiringMakesEveryConnectionAndStartsTheTimer) {
    // An exact count, so a connection added to or removed from the wiring must be matched here.
    EXPECT_EQ(connections, 84);
    // SetUp has already stopped the timer, but a stopped QTimer keeps its interval, so the 5 ms
    // can still be read.
    EXPECT_EQ(view->updateTimer->interval(), 5);
    // the window fills the screen also where no window manager maximises it
    EXPECT_EQ(window_->geometry(), window_->screen()->availableGeometry());
    EXPECT_EQ(form.statusbar->currentMessage(), "Program status: Ready to begin surgery.");
    // Before the surgery starts there is nothing to navigate or undo, so these buttons begin
    // disabled; the start button enables them.
    EXPECT_FALSE(form.toggle_navigation_button_3->isEnabled());
    EXPECT_FALSE(form.resetNavigation_button->isEnabled());
    EXPECT_FALSE(form.UndoButton->isEnabled());
    // the opacity sliders show their settings before they are connected
    EXPECT_EQ(form.DURAslider->value(), 20);
    EXPECT_EQ(form.DRUMslider->value(), 55);
    EXPECT_EQ(form.CNSslider->value(), 29);  // 0.29 is stored as 0.28999999
    EXPECT_FLOAT_EQ(s().seg_drum_value, 0.55f);
}

TEST_F(ViewTest, EachSliderReachesItsSetting) {
    // One slider with the position to set and the setting it must reach. The getter is a function
    // so that it is read after the slider has moved, and it returns double so that whole-number
    // and float settings fit in one table.
    struct Row {
        QSlider* slider;
        int value;
        std::function<double()> setting;
        double expected;
    };
    // The positions differ from row to row, so a slider connected to a neighbour's setting shows
    // up as a wrong value. Most rows divide by 100. The exceptions include bone transparency, (100
    // - 40) / 2 = 30, and the warning level, where position 3 stands for 10.
    const Row rows[] = {
        {form.front_clipplane_slider, 10, [&] { return s().distance_to_camera_clipplane; }, 0.45},
        {form.Iso_value_slider, 37, [&] { return s().iso_initial_value; }, 0.37},
        {form.stepsize_slider, 32, [&] { return s().ray_initial_stepsize; }, 32},
        {form.shadow_stepsize_slide, 50, [&] { return s().shadowray_initial_stepsize; }, 50},
        {form.Bone_transparency_slider, 40, [&] { return s().bone_transparency_offset; }, 30},
        {form.SharpDrill_slider, 77, [&] { return s().gold_drill_strength; }, 77},
        {form.DiamondDrill_slider, 66, [&] { return s().diamond_drill_strength; }, 66},
        {form.WarningLevelSlider, 3, [&] { return s().warning_level; }, 10},
        {form.BONEslider, 51, [&] { return s().seg_bone_value; }, 0.51},
        {form.DURAslider, 52, [&] { return s().seg_dura_value; }, 0.52},
        {form.SINUSslider, 53, [&] { return s().seg_sinus_value; }, 0.53},
        {form.FACIALISslider, 54, [&] { return s().seg_facialis_value; }, 0.54},
        {form.CNSslider, 55, [&] { return s().seg_cns_value; }, 0.55},
        {form.PLS_slider, 56, [&] { return s().seg_pls_value; }, 0.56},
        {form.CAROTIS_slider, 57, [&] { return s().seg_carotis_value; }, 0.57},
        {form.DRUMslider, 58, [&] { return s().seg_drum_value; }, 0.58},
        {form.StapesSlider, 59, [&] { return s().seg_stapes_value; }, 0.59},
        {form.MalleusSlider, 60, [&] { return s().seg_mallues_value; }, 0.60},
        {form.INCUSlSlider, 61, [&] { return s().seg_incus_value; }, 0.61},
        {form.TRIGEMINUS_slider, 62, [&] { return s().seg_trigeminus_value; }, 0.62},
        {form.VERTEBRALslider, 63, [&] { return s().seg_vertebral_value; }, 0.63},
        {form.TUBAslider, 64, [&] { return s().seg_tuba_value; }, 0.64},
    };
    for (const Row& r : rows) {
        // A slider signals only when its value really changes. Each position in the table must
        // therefore differ from the one shown after SetUp, or the slot would not run at all.
        r.slider->setValue(r.value);
        // The tolerance covers settings kept as float: 0.51f, for instance, is not exactly the
        // double 0.51.
        EXPECT_NEAR(r.setting(), r.expected, 1e-5) << r.slider->objectName().toStdString();
    }
}

TEST_F(ViewTest, EachButtonReachesItsSlot) {
    // The lighting switch is read back from the renderer, so there has to be one.
    addRenderer();
    // Colour switches are ignored until the controls have been filled from the settings once.
    // Setting the flag by hand opens them without running that refresh.
    view->guiSynced = true;
    struct Toggle {
        QAbstractButton* button;
        std::function<bool()> state;
    };
    const Toggle toggles[] = {
        {form.togglegrid_button, [&] { return s().use_grid; }},
        {form.togglegraphics_button, [&] { return s().use_background; }},
        {form.toggle_stereo, [&] { return s().use_stereo; }},
        {form.light_headmount_checkbox, [&] { return s().light_source_headmounted; }},
        {form.uselight_checkbox, [&] { return view->renderer->params().lighting; }},
    };
    // Compares the state before and after one click, so the table need not know whether a switch
    // starts on or off.
    for (const Toggle& t : toggles) {
        const bool before = t.state();
        t.button->click();
        EXPECT_NE(t.state(), before) << t.button->objectName().toStdString();
    }
    // include buttons drive their sliders (the stapes button drives the drum)
    const std::pair<QAbstractButton*, QSlider*> includes[] = {{form.MalluesButton, form.MalleusSlider},
                                                              {form.IncusButton, form.INCUSlSlider},
                                                              {form.StapesButton, form.DRUMslider},
                                                              {form.InnerEarSpacesButton, form.PLS_slider}};
    // Switching back on gives full opacity and does not bring back the earlier value: the drum
    // slider starts at 55, goes to 0 and then to 100.
    for (auto [button, slider] : includes) {
        button->click();  // checked -> unchecked
        EXPECT_EQ(slider->value(), 0) << button->objectName().toStdString();
        button->click();
        EXPECT_EQ(slider->value(), 100) << button->objectName().toStdString();
    }
    // each colour switch and picker reaches its own segment
    const std::pair<Vector3 ParameterValues::*, bool ParameterValues::*> colours[] = {
        {&ParameterValues::seg_dura_color, &ParameterValues::use_seg_dura_color},
        {&ParameterValues::seg_pls_color, &ParameterValues::use_seg_pls_color},
        {&ParameterValues::seg_sinus_color, &ParameterValues::use_seg_sinus_color},
        {&ParameterValues::seg_facialis_color, &ParameterValues::use_seg_facialis_color},
        {&ParameterValues::seg_drum_color, &ParameterValues::use_seg_drum_color},
        {&ParameterValues::seg_stapes_color, &ParameterValues::use_seg_stapes_color},
        {&ParameterValues::seg_mallues_color, &ParameterValues::use_seg_mallues_color},
        {&ParameterValues::seg_incus_color, &ParameterValues::use_seg_incus_color},
        {&ParameterValues::seg_carotis_color, &ParameterValues::use_seg_carotis_color},
        {&ParameterValues::seg_trigeminus_color, &ParameterValues::use_seg_trigeminus_color},
        {&ParameterValues::seg_vertebral_color, &ParameterValues::use_seg_vertebral_color},
        {&ParameterValues::seg_tuba_color, &ParameterValues::use_seg_tuba_color},
        {&ParameterValues::seg_cns_color, &ParameterValues::use_seg_cns_color},
    };
    // Entry i of the table above describes switch i of this list. The two must keep the same
    // order, and the table must have a row for each switch.
    const auto switches = colourSwitches(form);
    for (std::size_t i = 0; i < switches.size(); ++i) {
        switches[i]->setChecked(true);
        EXPECT_TRUE(s().*colours[i].second) << switches[i]->objectName().toStdString();
    }
    // the pickers are wired in another order than the switches: find each one's setting
    const std::pair<QPushButton*, Vector3 ParameterValues::*> pickers[] = {
        {form.DuraColorpickerButton, &ParameterValues::seg_dura_color},
        {form.SinusColorpickerButton, &ParameterValues::seg_sinus_color},
        {form.FacialisColorpickerButton, &ParameterValues::seg_facialis_color},
        {form.CnsColorpickerButton, &ParameterValues::seg_cns_color},
        {form.PlsColorpickerButton, &ParameterValues::seg_pls_color},
        {form.DrumColorpickerButton, &ParameterValues::seg_drum_color},
        {form.StapesColorpickerButton, &ParameterValues::seg_stapes_color},
        {form.MalleusColorpickerButton, &ParameterValues::seg_mallues_color},
        {form.IncusColorpickerButton, &ParameterValues::seg_incus_color},
        {form.CarotisColorpickerButton, &ParameterValues::seg_carotis_color},
        {form.TrigeminusColorpickerButton, &ParameterValues::seg_trigeminus_color},
        {form.VertebralColorpickerButton, &ParameterValues::seg_vertebral_color},
        {form.TubaColorpickerButton, &ParameterValues::seg_tuba_color},
    };
    // Step for the picked colours. It grows by 7 per picker, from 0 to 84 over the thirteen rows,
    // so each picker gets a colour of its own and a picker writing to another segment is caught.
    int n = 0;
    for (auto [button, colour] : pickers) {
        // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, the colour on which the dialog must
        // open.
        s().*colour = Vector3(0.2f, 0.4f, 0.6f);
        dialogColour = QColor(n, 2 * n, 255 - n);
        button->click();
        EXPECT_EQ(dialogInitial, QColor(51, 102, 153)) << "opens on the current colour";
        // Traced for the third row: n is 14, the dialog returns red 14 and blue 241, and the
        // setting must hold 14 / 255 = 0.0549 and 241 / 255 = 0.9451.
        EXPECT_NEAR((s().*colour).x(), n / 255.0f, 1e-6) << button->objectName().toStdString();
        EXPECT_NEAR((s().*colour).z(), (255 - n) / 255.0f, 1e-6) << button->objectName().toStdString();
        // The button itself shows the picked colour, so it must change together with the setting.
        EXPECT_EQ(button->palette().color(QPalette::Button), dialogColour);
        n += 7;
    }
    dialogColour = QColor(51, 102, 255);
    s().background_color = Vector3(1.0f, 0.5f, 0.0f);
    form.BACKCOLOR_pushButton->click();
    // Half intensity is 127.5 of 255 and has to be rounded up to 128, not cut to 127.
    EXPECT_EQ(dialogInitial, QColor(255, 128, 0));
    EXPECT_NEAR(s().background_color.y(), 0.4f, 1e-6);
    form.BACKCOLOR_pushButton->click();  // again: on the colour just picked
    EXPECT_EQ(dialogInitial, dialogColour);
    // The current directory is used because it is sure to exist. The choice has to reach both the
    // directory the view keeps and the text field that shows it.
    dialogPath = QDir::currentPath();
    form.ChangeDir_pushButton->click();
    EXPECT_EQ(view->screenshotDir.path(), QDir::currentPath());
    EXPECT_EQ(form.ScreendumblineEdit->text(), QDir::currentPath());
    // the light colour button does nothing
    dialogsOpened = 0;
    form.Change_lightcolor_pushButton->click();
    EXPECT_EQ(dialogsOpened, 0);
}

TEST_F(ViewTest, SurgeryButtonsAndMenuActions) {
    // The first click starts the surgery. It leads to Resuming and not straight to Navigate, and
    // the button then names what the next click will do.
    form.toggle_pause_button->click();
    EXPECT_EQ(input_->mode, Resuming);
    EXPECT_EQ(form.toggle_pause_button->text(), "Pause Surgery");
    EXPECT_EQ(form.statusbar->currentMessage(), "Program status: Surgery procedure in progress.");
    EXPECT_TRUE(form.UndoButton->isEnabled());
    EXPECT_FALSE(s().use_background);  // the skin model fades out

    form.toggle_navigation_button_3->click();  // checked: move the light
    EXPECT_EQ(input_->mode, MoveLight);
    // The same button works both ways: checked gives MoveLight, unchecked gives Navigate.
    form.toggle_navigation_button_3->click();
    EXPECT_EQ(input_->mode, Navigate);
    // Resetting the navigation goes through Resuming, the same mode that starting the surgery
    // enters.
    form.resetNavigation_button->click();
    EXPECT_EQ(input_->mode, Resuming);

    const double rotation = input_->interactor->rotation;
    form.rotation_slider->setValue(form.rotation_slider->value() + 20);
    EXPECT_NE(input_->interactor->rotation, rotation);
    // The dirty mark records that a navigation slider has left its rest position and still has to
    // spring back.
    EXPECT_TRUE(view->navigation.dirty);

    // Pausing undoes what the start did: the label offers to resume, undo is locked again and the
    // skin model returns.
    form.toggle_pause_button->click();
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_EQ(form.toggle_pause_button->text(), "Resume Surgery");
    EXPECT_EQ(form.statusbar->currentMessage(), "Program status: Surgery procedure paused.");
    EXPECT_FALSE(form.UndoButton->isEnabled());
    EXPECT_TRUE(s().use_background);

    // With an empty path both dialogs count as cancelled, so nothing is written or read and the
    // count of 2 stands for one dialog from Save and one from Load.
    dialogPath.clear();
    dialogsOpened = 0;
    form.actionSave->trigger();
    form.actionLoad->trigger();
    EXPECT_EQ(dialogsOpened, 2);
    form.actionHelp->trigger();
    EXPECT_TRUE(openedUrl.isValid());
    view->hide();  // its GL set-up needs the data set
    // The window must be visible first, otherwise its being hidden after Exit would prove nothing.
    window_->show();
    ASSERT_TRUE(window_->isVisible());
    form.actionExit->trigger();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ViewTest, ToggleGraphicsKeepsThePausedOverviewAndStopsTheBur) {
    ASSERT_EQ(input_->mode, Paused);
    // Two clicks bring the background switch back to where it was, so what remains to check is the
    // mode. It must not have left Paused on the way.
    form.togglegraphics_button->click();
    form.togglegraphics_button->click();
    EXPECT_EQ(input_->mode, Paused);
    // The pause button acts on the current mode. Had the clicks above moved the view out of
    // Paused, this click would pause instead of start, and the label would read "Resume Surgery".
    form.toggle_pause_button->click();
    EXPECT_EQ(form.toggle_pause_button->text(), "Pause Surgery")
        << "Start Surgery paused instead of starting";

    // Starting the surgery has switched the skin model off, so the single click that follows
    // switches it on again while the drill mode is active. That must end the drilling and fall
    // back to Navigate.
    input_->setMode(Drill);
    form.togglegraphics_button->click();
    EXPECT_EQ(input_->mode, Navigate) << "the bur keeps steering under the skin model";
}

// ---- slot formulas
// -----------------------------------------------------------------------------------------

TEST_F(ViewTest, RenderingSlotFormulas) {
    addRenderer();
    // The flags start out set, so that a flag found cleared afterwards was cleared by the slot
    // under test.
    setAllCacheFlags();
    view->updateIsoLevel(37);
    EXPECT_NEAR(s().iso_initial_value, 0.37f, 1e-6);
    EXPECT_NEAR(view->renderer->params().isoValue, 0.37f, 1e-6);
    EXPECT_FALSE(view->renderer->caches().depthValid);
    EXPECT_TRUE(view->renderer->caches().savedImageValid);  // the iso value keeps the saved images
    // A moved control has to announce that the picture is changing, not only store the new value.
    EXPECT_TRUE(input_->isViewChanging());

    // The iso slot has just cleared the depth flag, which must be valid again for the next check.
    // The step size behaves the other way round: it drops the saved images and keeps the depth.
    setAllCacheFlags();
    view->updateStepsize(32);
    // The position is multiplied by 0.5 and by 1 / 768, so 32 gives 32 / 1536 = 0.0208333. The
    // next line checks the same value as a plain fraction.
    EXPECT_FLOAT_EQ(view->renderer->params().rayStep, 32 * 0.5f * 0.0013020834f);
    EXPECT_NEAR(view->renderer->params().rayStep, 32.0 / 1536.0, 1e-7);
    EXPECT_FALSE(view->renderer->caches().savedImageValid);
    EXPECT_TRUE(view->renderer->caches().depthValid);

    view->updateShadowStepsize(64);
    // The shadow rays have a divisor of their own: 64 / 256 = 0.25.
    EXPECT_NEAR(view->renderer->params().shadowRayStep, 64.0 / 256.0, 1e-7);
    view->updateBoneTransparency(30);
    // (100 - 30) / 2 = 35.
    EXPECT_FLOAT_EQ(s().bone_transparency_offset, 35.0f);
    view->updateTranparencyLevel(4);
    // The renderer gets one more than the position while the setting keeps the position itself: 5
    // against 4.
    EXPECT_FLOAT_EQ(view->renderer->params().globalOpacity, 5.0f);
    EXPECT_FLOAT_EQ(s().opacity_initial_value, 4.0f);
    view->setFrontClipDist(12);
    // Both known points, 12 giving 0.49 here and 10 giving 0.45 in the slider table, lie on 0.25 +
    // 0.02 * position.
    EXPECT_NEAR(s().distance_to_camera_clipplane, 0.49f, 1e-6);
    view->updateHapticsDepthOffset(10);
    EXPECT_DOUBLE_EQ(s().haptics_depth_offset, -1.5);
    view->updateHapticsScale(2.5);
    EXPECT_DOUBLE_EQ(s().haptics_scale_factor, 2.5);
}

TEST_F(ViewTest, WarningLevelSliderPositions) {
    // The scale runs downwards: the higher the position, the lower the level that is stored.
    const std::pair<int, int> positions[] = {{0, 65}, {1, 60}, {2, 30}, {3, 10}};
    for (auto [position, level] : positions) {
        view->updateWarningLevel(position);
        EXPECT_EQ(s().warning_level, level);
    }
    view->updateWarningLevel(7);  // no such position: unchanged
    EXPECT_EQ(s().warning_level, 10);
    // The way back works by ranges, because a settings file may hold a level between the four. In
    // this table 64 and above give position 0, 60 to 63 give 1, 30 to 59 give 2 and lower levels
    // give 3. The levels that the slider itself writes, 65, 60, 30 and 10, return to their own
    // positions.
    const std::pair<int, int> shown[] = {{65, 0}, {64, 0}, {63, 1}, {60, 1},
                                         {59, 2}, {30, 2}, {29, 3}, {10, 3}};
    for (auto [level, position] : shown) EXPECT_EQ(drill::sliderOfWarningLevel(level), position) << level;
}

TEST_F(ViewTest, RestoreVisualSettingsSetsSlidersSettingsAndColours) {
    // Switched off beforehand so that restoring has something to put back; the button must end up
    // checked again.
    form.MalluesButton->setChecked(false);
    view->restoreVisualSettings();
    // Full opacity everywhere except for the dura, which stays mostly transparent at 20.
    for (QSlider* slider : opacitySliders(form)) {
        EXPECT_EQ(slider->value(), slider == form.DURAslider ? 20 : 100)
            << slider->objectName().toStdString();
    }
    EXPECT_FLOAT_EQ(s().seg_dura_value, 0.2f);
    // Was 0.29 in the fixture. The restored slider position has to arrive in the setting as well,
    // not only on the screen.
    EXPECT_FLOAT_EQ(s().seg_cns_value, 1.0f);
    EXPECT_FLOAT_EQ(s().seg_pls_value, 1.0f);
    EXPECT_TRUE(form.MalluesButton->isChecked());
    EXPECT_NEAR(s().seg_pls_color.y(), 85 / 255.0f, 1e-6);
    EXPECT_NEAR(s().seg_carotis_color.x(), 170 / 255.0f, 1e-6);
    EXPECT_EQ(form.DrumColorpickerButton->palette().color(QPalette::Button), QColor(166, 226, 255));
}

TEST_F(ViewTest, CancelledDialogsChangeNothing) {
    dialogColour = QColor();  // what a cancelled colour dialog returns
    // These are copies and not references, so they keep the old colours even if a slot writes to
    // the settings.
    const Vector3 dura = s().seg_dura_color, background = s().background_color;
    view->selectDuraColor();
    view->selectBackgroundColor();
    EXPECT_EQ(s().seg_dura_color, dura);
    EXPECT_EQ(s().background_color, background);

    dialogPath.clear();
    const QString dir = view->screenshotDir.path();
    view->changeScreenDumpDir();
    EXPECT_EQ(view->screenshotDir.path(), dir);
    // The field still shows its initial text: a cancelled choice must not clear it.
    EXPECT_EQ(form.ScreendumblineEdit->text(), "Screenshots/");

    VolumeData store(16);
    ASSERT_TRUE(store.allocate(4, 4, 4));
    // The view only borrows the volume. The test owns it on the stack and takes the pointer away
    // again at the end, because the view outlives this function and is destroyed in TearDown.
    view->volume = &store;
    view->saveSession();
    view->loadSession();
    // An empty history and an unchanged status line show that neither slot went beyond its dialog.
    EXPECT_TRUE(session_->history().empty());
    EXPECT_EQ(form.statusbar->currentMessage(), "Program status: Ready to begin surgery.");
    view->volume = nullptr;
}

// ---- settings refresh
// --------------------------------------------------------------------------------------

TEST_F(ViewTest, RefreshFillsTheControlsFromTheSettings) {
    addRenderer();
    // The values set from here on differ from the fixture where it matters, so a control that
    // merely kept its earlier state would fail.
    s().iso_initial_value = 0.37f;
    s().ray_initial_stepsize = 32;
    s().warning_level = 62;
    s().use_seg_dura_color = true;
    s().use_grid = false;
    s().bone_transparency_offset = 20;
    view->updateGuiFromSettings();

    // the refresh shows the settings and changes none of them
    EXPECT_FLOAT_EQ(s().distance_to_camera_clipplane, 0.5f);
    // 62 falls in the range 60 to 63 and is shown at position 1. That position stands for 60 when
    // a user chooses it, so the next line makes sure that moving the slider here did not write 60
    // back.
    EXPECT_EQ(form.WarningLevelSlider->value(), 1);  // "low"
    EXPECT_EQ(s().warning_level, 62);
    EXPECT_EQ(form.Iso_value_slider->value(), 37);
    EXPECT_EQ(form.Isovalue_label->text(), "37");
    // The settings stay untouched, but the renderer has to receive the values too, converted in
    // the same way as in the slots.
    EXPECT_NEAR(view->renderer->params().isoValue, 0.37f, 1e-6);
    EXPECT_EQ(form.stepsize_slider->value(), 32);
    EXPECT_NEAR(view->renderer->params().rayStep, 32.0 / 1536.0, 1e-7);
    // The inverse of the slot formula: 100 - 2 * 20 = 60.
    EXPECT_EQ(form.Bone_transparency_slider->value(), 60);
    EXPECT_EQ(form.bone_transparency_label->text(), "60");
    EXPECT_EQ(form.SharpDrill_slider->value(), 40);
    EXPECT_EQ(form.SharpDrill_Label->text(), "40");
    EXPECT_EQ(form.CNSslider->value(), 29);
    EXPECT_EQ(form.CNSlabel->text(), "29");
    EXPECT_EQ(form.SINUSslider->value(), 70);
    // the four small segments keep their saved opacities
    const std::pair<QSlider*, int> small[] = {
        {form.INCUSlSlider, 40}, {form.MalleusSlider, 40}, {form.PLS_slider, 30}, {form.DRUMslider, 55}};
    for (const auto& [slider, value] : small)
        EXPECT_EQ(slider->value(), value) << slider->objectName().toStdString();
    EXPECT_FLOAT_EQ(s().seg_incus_value, 0.4f);
    EXPECT_TRUE(form.DuraColor->isChecked());
    EXPECT_FALSE(form.togglegrid_button->isChecked());
    EXPECT_EQ(form.DuraColorpickerButton->palette().color(QPalette::Button), QColor(255, 0, 0));
    // From now on the colour switches are allowed to write to the settings.
    EXPECT_TRUE(view->guiSynced);
    // The refresh moves the navigation sliders to their rest positions itself. That is not a
    // user's movement and must not be marked as one.
    EXPECT_FALSE(view->navigation.dirty);
    // The rest position of the rotation slider follows from the settings; dragging it is measured
    // from this value. The position sliders run to 1000 and rest in the middle, at 500.
    EXPECT_EQ(view->navigation.rotationValue, 130);
    EXPECT_EQ(view->navigation.positionMaximum, 1000);
    EXPECT_NE(logText().find("updating QT gui:"), std::string::npos);

    // a second refresh of unchanged settings changes nothing
    const ParameterValues before = s();
    view->updateGuiFromSettings();
    // The cast selects the plain values, without the rest of the settings object, so the whole set
    // is compared at once.
    EXPECT_TRUE(static_cast<const ParameterValues&>(s()) == before);
}

TEST_F(ViewTest, ColourSwitchesReachTheSettingsOnlyAfterTheFirstRefresh) {
    ASSERT_FALSE(view->guiSynced);
    // Before the first refresh the form holds only its design state, which must not overwrite the
    // loaded settings. The click therefore leaves neither a changed setting nor a line in the log.
    form.SinusColor->setChecked(true);
    EXPECT_FALSE(s().use_seg_sinus_color);
    EXPECT_EQ(logText().find("update segment color"), std::string::npos);
    view->updateGuiFromSettings();
    EXPECT_FALSE(form.SinusColor->isChecked());  // the refresh shows the setting
    // The refresh has unchecked the switch, so this is a real change and sends its signal again.
    form.SinusColor->setChecked(true);
    EXPECT_TRUE(s().use_seg_sinus_color);
    EXPECT_NE(logText().find("update segment color"), std::string::npos);
}

TEST_F(ViewTest, RefreshFromAnotherThreadRunsOnTheGuiThread) {
    // Assigned directly, which informs nobody: the observer has to be invoked for the controls to
    // follow.
    s().iso_initial_value = 0.55f;
    // Relies on the view's observer being the last one registered. An observer added after it
    // would make this test call the wrong one.
    HandlerFunctionBase* observer = s().observers.back();
    std::thread settingsThread([observer] { observer->invoke(); });
    // Joining first makes the check below definite: the observer has returned by then, and the
    // slider can have changed only if it was touched from the wrong thread.
    settingsThread.join();
    EXPECT_EQ(form.Iso_value_slider->value(), 0);  // not touched from the other thread
    // Runs the refresh that the other thread has left waiting in the event queue of this thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Iso_value_slider->value(), 55);
}

// ---- keys and tool selection
// -------------------------------------------------------------------------------

TEST_F(ViewTest, SpaceAndControlDoNothingWhilePaused) {
    // The test depends on the surgery starting out paused, so it stops here if that ever changes.
    ASSERT_EQ(input_->mode, Paused);
    key(Qt::Key_Space);
    key(Qt::Key_Control);
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_FALSE(input_->captured);
    EXPECT_FALSE(view->toolMenuKeyHeld);
    // No menu was opened, so releasing Control has nothing to finish and must not log the end of a
    // selection.
    key(Qt::Key_Control, false);
    EXPECT_EQ(logText().find("control off"), std::string::npos);
}

TEST_F(ViewTest, SpaceCapturesThenControlOpensTheMenu) {
    input_->setMode(Navigate);
    key(Qt::Key_Space);
    EXPECT_TRUE(input_->captured);
    EXPECT_EQ(input_->mode, Navigate);
    // Control opens the menu only while the pointer is captured and the surgery is not paused,
    // hence the Space before it.
    key(Qt::Key_Control);
    EXPECT_TRUE(view->toolMenuKeyHeld);
    // releasing over no item only logs and keeps the mode and the capture
    key(Qt::Key_Control, false);
    EXPECT_FALSE(view->toolMenuKeyHeld);
    EXPECT_EQ(input_->mode, Navigate);
    EXPECT_TRUE(input_->captured);
    EXPECT_NE(logText().find("control off"), std::string::npos);
    // Space works as a switch: the second press lets the pointer go.
    key(Qt::Key_Space);
    EXPECT_FALSE(input_->captured);
    // Runs also when an expectation above has failed, so the pointer does not stay captured for
    // the tests that follow.
    input_->setCaptured(false);
}

TEST_F(ViewTest, TheStatusBarShowsTheFrameAndSimulationRatesOnceASecond) {
    view->showRates();  // the first frame starts the count
    // Nine frames in quick succession, still within the first second, so the rates are not due
    // yet.
    for (int i = 0; i < 9; ++i) view->showRates();
    // Slightly more than a second, so that the next call is certain to find the interval complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    view->showRates();
    // The label is found by its text among the children of the status bar, as the form has no name
    // for it.
    const QList<QLabel*> labels = form.statusbar->findChildren<QLabel*>();
    const auto rates =
        std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text().contains("frames/s"); });
    ASSERT_NE(rates, labels.end());
    EXPECT_TRUE((*rates)->text().contains("simulation")) << (*rates)->text().toStdString();
    // The text begins with the number, so the part before the first space is the frame rate.
    const double fps = (*rates)->text().section(' ', 0, 0).toDouble();
    // Ten frames after the starting one in about 1.05 s give roughly 9.5 per second. The lower
    // limit leaves room for a busy machine that sleeps up to 1.4 s.
    EXPECT_GT(fps, 7.0) << (*rates)->text().toStdString();  // ten frames in a little over a second
    EXPECT_LT(fps, 10.5) << (*rates)->text().toStdString();
}

TEST_F(ViewTest, ReleasingControlClearsTheMenuKeyInEveryMode) {
    // the menu key was taken in Drill, then the mode changed while Control was held
    for (int mode : {Navigate, MoveLight, Paused, Resuming}) {
        SCOPED_TRACE(mode);
        input_->setMode(mode);
        // Set by hand, because pressing Control would not open the menu in each of these modes; in
        // Paused the key is ignored.
        view->toolMenuKeyHeld = true;
        key(Qt::Key_Control, false);
        EXPECT_FALSE(view->toolMenuKeyHeld);
    }
    input_->setCaptured(false);
}

TEST_F(ViewTest, ToolSelectionForEachMenuItem) {
    // One choice in the tool menu and the state it must lead to.
    struct Row {
        int selected;
        int mode;
        bool active;
        bool gold;
    };
    // No item (-1) and item 3 leave the view in Navigate. Items 0 and 2 go to Drill with a running
    // tool and differ in the gold switch, while item 1 goes to Drill with the tool made inactive.
    const Row rows[] = {{-1, Navigate, true, false},
                        {3, Navigate, true, false},
                        {0, Drill, true, true},
                        {2, Drill, true, false},
                        {1, Drill, false, false}};
    for (const Row& r : rows) {
        // Each row starts from the same state, so that no result is left over from the row before.
        // The size of 0.5 is there to be overwritten by the bur items.
        input_->setMode(Navigate);
        input_->setCaptured(true);
        drill_->active = true;
        s().use_gold_drill = false;
        s().drill_size = 0.5f;
        view->applyToolSelection(r.selected);
        EXPECT_EQ(input_->mode, r.mode) << r.selected;
        // The capture belongs to navigating: it is released on entering Drill and kept otherwise.
        EXPECT_EQ(input_->captured, r.mode == Navigate) << r.selected;
        EXPECT_EQ(drill_->active, r.active) << r.selected;
        EXPECT_EQ(s().use_gold_drill, r.gold) << r.selected;
        if (r.selected == 0 || r.selected == 2) {
            // Choosing a bur also applies its size, looked up from the bur chosen last, not from
            // the menu item.
            EXPECT_EQ(s().drill_size, ParameterSettings::burSize(bridge::burChoice())) << r.selected;
        }
    }
    input_->setCaptured(false);
}

TEST_F(ViewTest, BurKeysStayWithinTheEightSizes) {
    input_->setMode(Drill);
    // Starts at the last of the indices 0 to 7, where Up must stop instead of running past the
    // table or wrapping to the first size.
    bridge::setBurChoice(7);
    key(Qt::Key_Up);
    EXPECT_EQ(bridge::burChoice(), 7);
    EXPECT_EQ(s().burIndex, 7);
    EXPECT_FLOAT_EQ(s().drill_size, 0.420646161f);
    // The same at the lower end: Down at 0 stays at 0, and the size is that of the smallest index,
    // 0.06.
    bridge::setBurChoice(0);
    key(Qt::Key_Down);
    EXPECT_EQ(bridge::burChoice(), 0);
    EXPECT_FLOAT_EQ(s().drill_size, 0.06f);
    key(Qt::Key_Up);
    EXPECT_EQ(s().burIndex, 1);
    input_->setMode(Navigate);  // outside Drill the keys do nothing
    key(Qt::Key_Up);
    EXPECT_EQ(s().burIndex, 1);
}

TEST_F(ViewTest, DrillKeyRunsTheBurOnlyInDrill) {
    input_->setMode(Drill);
    key(Qt::Key_D);
    // The key press only sets this flag. The tool itself starts in the next simulation tick, which
    // is why a tick comes before the next check.
    EXPECT_TRUE(view->drillKeyHeld);
    view->simulationTick();
    EXPECT_TRUE(drill_->drilling);
    // a repeat release of a held key is not a release
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, QString(), true);
    // The last argument of the event above marks it as an auto-repeat. A held key sends such
    // releases over and over, and taking them at face value would make the bur stutter.
    QCoreApplication::sendEvent(view, &repeatRelease);
    EXPECT_TRUE(view->drillKeyHeld);
    // held into the pause, the bur stops
    view->togglePause();
    // The key is still held here, so it is the mode that must stop the bur in this tick.
    view->simulationTick();
    EXPECT_FALSE(drill_->drilling);
    // The release has to be noticed while paused too, or the bur would start by itself after
    // resuming.
    key(Qt::Key_D, false);
    EXPECT_FALSE(view->drillKeyHeld);
}

TEST_F(ViewTest, NavigationSlidersSpringBack) {
    // Fills in the rest positions first, 100 for the elevation and 500 for the position sliders;
    // without them there is nothing to spring back to.
    view->updateGuiFromSettings();
    form.elevation_slider->setValue(150);
    form.position_slider_Y->setValue(700);
    EXPECT_TRUE(view->navigation.dirty);
    // Taken after the sliders have moved the camera, so it is the place that must survive their
    // return.
    const Vector3 translation = input_->interactor->translation;
    // The release reaches the view and not a slider, and still brings back the sliders that have
    // moved.
    QTest::mouseRelease(view, Qt::LeftButton);
    EXPECT_EQ(form.elevation_slider->value(), 100);
    EXPECT_EQ(form.position_slider_Y->value(), 500);
    EXPECT_FALSE(view->navigation.dirty);
    EXPECT_EQ(input_->interactor->translation, translation);  // springing back does not move the camera
}

TEST_F(ViewTest, HeldNavigationSliderWaitsForItsRelease) {
    view->updateGuiFromSettings();
    input_->setMode(Navigate);
    form.position_slider_X->setValue(600);  // not held: springs back at the periodic resynchronisation
    QSlider* held = form.rotation_slider;
    // Stands in for a mouse holding the handle; the view must be able to tell such a slider from
    // one that was only set.
    held->setSliderDown(true);
    held->setValue(170);  // dragged 40 steps
    // Enough ticks to pass the periodic resynchronisation, which resets the free slider to 500 and
    // must leave the held one alone.
    for (int i = 0; i < 100; ++i) view->simulationTick();
    EXPECT_EQ(held->value(), 170);
    EXPECT_EQ(form.position_slider_X->value(), 500);
    // Stays set as long as the held slider is away from its rest position.
    EXPECT_TRUE(view->navigation.dirty);

    // one more step of the drag turns the camera by one step, not by the whole drag again
    timer_.dt = 0.1;
    double before = input_->interactor->rotation;
    held->setValue(171);
    // One step turns by 0.1 times the tick of 0.1 s, so -0.01. Counting from the rest position
    // again would give 41 steps and -0.41. The remainder folds the difference into half a turn
    // either way, so a rotation that wraps at 2 pi does no harm.
    EXPECT_NEAR(std::remainder(input_->interactor->rotation - before, 2.0 * M_PI), -0.1 * 0.1, 1e-6);

    // the release springs it back at once, leaving the camera where the drag took it
    before = input_->interactor->rotation;
    // Letting go of the handle is itself the signal to return, with no tick in between.
    held->setSliderDown(false);
    EXPECT_EQ(held->value(), 130);
    EXPECT_FALSE(view->navigation.dirty);
    // Compared exactly: the slider's jump from 171 back to 130 must not be read as a movement.
    EXPECT_EQ(input_->interactor->rotation, before);
}

TEST_F(ViewTest, PointerWheelAndPenReachTheInputManager) {
    input_->setMode(Navigate);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), view->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent directly to the view, so that the result does not depend on where the real pointer is.
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(input_->pointerX, 40);
    EXPECT_EQ(input_->pointerY, 30);

    const float z = input_->interactor->translation.z();
    QWheelEvent wheel(QPointF(40, 30), QPointF(40, 30), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    // One notch of the wheel is 120 units, which moves the camera by 0.25 * 120 / 1024 = 0.0293
    // along z.
    EXPECT_NEAR(input_->interactor->translation.z() - z, 0.25 * 120.0 / 1024.0, 1e-5);

    // Xvfb has no stylus: a pen sample as the tablet driver would deliver it
    static const QPointingDevice pen(
        "pen", 1, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    QTabletEvent sample(QEvent::TabletPress, &pen, QPointF(77, 55), view->mapToGlobal(QPointF(77, 55)), 0.5,
                        10.0f, -5.0f, 0.0f, 0.0, 0.0f, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(view, &sample);
    EXPECT_EQ(input_->pointerX, 77);
    EXPECT_EQ(input_->pointerY, 55);
    // Qt turns a pen event that nobody accepts into a mouse event as well, so accepting it keeps a
    // sample from being handled twice.
    EXPECT_TRUE(sample.isAccepted());
}

// ---- surgery timer ----------------------------------------------------------------------------------------

TEST_F(ViewTest, SurgeryTimerText) {
    // Minutes without a leading zero, seconds with one: 247 = 4 * 60 + 7 gives 4:07. Fractions are
    // cut, not rounded, so 59.99 is still 0:59.
    const std::pair<double, const char*> rows[] = {
        {0, "0:00"}, {65, "1:05"}, {247, "4:07"}, {750, "12:30"}, {59.99, "0:59"}};
    for (auto [seconds, text] : rows) EXPECT_EQ(sessions::surgeryTimeText(seconds), text) << seconds;

    ASSERT_EQ(input_->mode, Paused);
    // While paused a tick neither counts time nor touches the label, which keeps the text from the
    // form.
    view->simulationTick();
    EXPECT_EQ(form.session_timer_label->text(), "0.0");
    EXPECT_EQ(session_->currentRecord().elapsedTime, 0.0);
    input_->setMode(Navigate);
    session_->currentRecord().elapsedTime = 64.5;
    view->simulationTick();  // the first step of the frame timer counts as a whole second at most
    EXPECT_GT(session_->currentRecord().elapsedTime, 64.5);
    // The length of the step is not fixed here, so the expected text is made from the recorded
    // time instead of being written out.
    EXPECT_EQ(form.session_timer_label->text(),
              sessions::surgeryTimeText(session_->currentRecord().elapsedTime));
}

TEST_F(ViewTest, TimerLabelShowsTheNewSessionAtOnceWhilePaused) {
    VolumeData store(64);
    ASSERT_TRUE(store.allocate(8, 8, 8));
    view->volume = &store;
    dialogPath = QDir("../Sessions/timer.vd").absolutePath();
    // Writes the file that the load below reads and that is copied for the reset.
    view->saveSession();
    ASSERT_EQ(input_->mode, Paused);
    using Action = void (MainGLWidget::*)();
    // Both ways of beginning a new session go through the same checks.
    for (Action action : {&MainGLWidget::loadSession, &MainGLWidget::resetSession}) {
        // Leaves an old time behind, 200 s being 3:20, so that a record or label that was not
        // reset can be seen.
        session_->currentRecord().elapsedTime = 200.0;
        form.session_timer_label->setText("3:20");
        // a reset reads the data set's bone volume: its absence here fails it, so give the load a file
        if (action == &MainGLWidget::resetSession) {
            QDir().mkpath("../Data");
            // QFile::copy() refuses to replace an existing file, so one from an earlier run has to
            // go first.
            QFile::remove("../Data/voxel_data.vdf");
            QFile::copy(dialogPath, "../Data/voxel_data.vdf");
        }
        (view->*action)();
        EXPECT_EQ(session_->currentRecord().elapsedTime, 0.0);
        // No tick has run, and a paused tick would leave the label alone anyway, so the action
        // itself must have set it.
        EXPECT_EQ(form.session_timer_label->text(), "0:00");
    }
    view->volume = nullptr;
}

// ---- sessions ---------------------------------------------------------------------------------------------

TEST_F(ViewTest, SessionNameWithoutExtensionGetsVd) {
    VolumeData store(64);
    ASSERT_TRUE(store.allocate(4, 4, 4));
    view->volume = &store;
    // The extension is added only when the typed name has none; a different one is respected.
    const std::pair<const char*, const char*> names[] = {
        {"first_try", "first_try.vd"}, {"second.vd", "second.vd"}, {"third.bak", "third.bak"}};
    for (auto [typed, saved] : names) {
        SCOPED_TRACE(typed);
        const QString dir = QDir("../Sessions").absolutePath();
        // Files from an earlier run would make the checks below pass without any saving.
        QFile::remove(dir + "/" + typed);
        QFile::remove(dir + "/" + saved);
        dialogPath = dir + "/" + typed;
        view->saveSession();
        EXPECT_TRUE(QFile::exists(dir + "/" + saved));
        // Where the name was completed, the file must not also exist under the name as typed.
        if (QString(typed) != saved) {
            EXPECT_FALSE(QFile::exists(dir + "/" + typed));
        }
        EXPECT_TRUE(form.statusbar->currentMessage().endsWith(saved));
    }
    view->volume = nullptr;
}

TEST_F(ViewTest, SessionSaveDrillLoadRoundTrip) {
    addRenderer();
    VolumeData store(64);
    ASSERT_TRUE(store.allocate(8, 8, 8));
    // Uses 256 evenly spaced densities, starting again every 256 voxels: voxel 300 gets 44 / 255.
    for (int i = 0; i < store.voxelCount(); ++i) store.density()[i] = static_cast<float>(i % 256) / 255.0f;
    view->volume = &store;
    const std::vector<float> saved(store.density(), store.density() + store.voxelCount());

    dialogPath = QDir("../Sessions/round.vd").absolutePath();
    view->saveSession();
    ASSERT_TRUE(QFile::exists(dialogPath));
    EXPECT_TRUE(form.statusbar->currentMessage().startsWith("Session saved to"));

    for (int i = 0; i < 100; ++i) store.density()[i] = 0.0f;  // "drilling"
    // Ten voxel records and one batch entry of 10 form a single undo step, such as a drilling
    // stroke leaves behind.
    for (int i = 0; i < 10; ++i) store.voxelUndoRing.push(VoxelRecord{1, 1, 1, 1.0f});
    store.batchRing.push(10);
    session_->currentRecord().elapsedTime = 100.0;
    setAllCacheFlags();
    view->loadSession();
    // the undo history belonged to the replaced volume: one U must not re-drill the loaded one
    EXPECT_TRUE(store.voxelUndoRing.empty());
    EXPECT_TRUE(store.batchRing.empty());
    // Half a step of 1 / 255, so each density must come back to its own level. It stops at the
    // first difference rather than reporting hundreds of voxels.
    for (int i = 0; i < store.voxelCount(); ++i) ASSERT_NEAR(store.density()[i], saved[i], 0.5 / 255.0) << i;
    // The record of the session that was replaced has moved to the history, and a new one has
    // started at zero.
    EXPECT_EQ(session_->history().size(), 1u);
    EXPECT_EQ(session_->currentRecord().elapsedTime, 0.0);
    // The depths belonged to the drilled volume and must be computed again for the loaded one.
    EXPECT_FALSE(view->renderer->caches().depthValid);
    view->volume = nullptr;
}

TEST_F(ViewTest, FailedSessionLoadKeepsRecordAndCaches) {
    addRenderer();
    VolumeData store(64);
    ASSERT_TRUE(store.allocate(8, 8, 8));
    store.density()[5] = 0.25f;
    view->volume = &store;
    {
        // The inner block closes the file before the load, so that its contents are on disk by
        // then.
        std::ofstream bad("../Sessions/bad.vd", std::ios::binary);
        bad << "not a volume";
    }
    session_->currentRecord().elapsedTime = 42.0;
    setAllCacheFlags();
    dialogPath = QDir("../Sessions/bad.vd").absolutePath();
    // A failed load must be complete in doing nothing: the marked voxel, the running record with
    // its 42 s and the caches all stay, since the old session goes on.
    view->loadSession();
    EXPECT_EQ(store.density()[5], 0.25f);
    EXPECT_TRUE(session_->history().empty());
    EXPECT_EQ(session_->currentRecord().elapsedTime, 42.0);
    EXPECT_TRUE(view->renderer->caches().depthValid);
    EXPECT_TRUE(view->renderer->caches().savedImageValid);
    EXPECT_TRUE(form.statusbar->currentMessage().contains("could not be loaded"));
    EXPECT_NE(logText().find("Load session failed"), std::string::npos);

    // a session that cannot be written says so too, and the old file stays
    dialogPath = QDir("../no_such_dir/x.vd").absolutePath();
    // The directory does not exist, so the file cannot be created.
    view->saveSession();
    EXPECT_TRUE(form.statusbar->currentMessage().contains("could not be saved"));
    EXPECT_NE(logText().find("Save session failed"), std::string::npos);
    view->volume = nullptr;
}

TEST_F(ViewTest, HelpPausesARunningSurgeryOnly) {
    input_->setMode(Drill);
    view->showHelp();
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_TRUE(openedUrl.toString().endsWith("/tsr/index.htm"));
    // Called again while paused: help must set the pause and not toggle it, or the second call
    // would resume the surgery.
    view->showHelp();
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_EQ(window_->findChild<HelpWindow*>(), nullptr);  // the browser showed it
}

TEST_F(ViewTest, HelpWithoutBrowserOpensInTheProgramAndPauses) {
    QDir().mkpath("../help/tsr");
    {
        std::ofstream page("../help/tsr/index.htm");
        page << "<html><body><h1>Starting a surgery</h1><p>Press Start Surgery.</p></body></html>";
    }
    // Makes the attempt to open the browser fail, which leads to the window inside the program.
    browserWorks = false;
    input_->setMode(Drill);
    view->showHelp();
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_EQ(form.toggle_pause_button->text(), "Resume Surgery");
    EXPECT_NE(logText().find("failed to open browser"), std::string::npos);
    // The help window is a child of the main window, which is how it can be found here, and yet a
    // window of its own on the screen, as isWindow() confirms.
    auto* help = window_->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "The Tessaroc Simulator — Help");
    EXPECT_TRUE(help->browser()->toPlainText().contains("Press Start Surgery."));
    // a second F1 raises the same window
    view->showHelp();
    EXPECT_EQ(window_->findChildren<HelpWindow*>().size(), 1);

    // a missing page is named in the window rather than left blank; Escape closes the window
    QTest::keyClick(help->browser(), Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    // Closing leaves the old window to a deferred deletion, which is carried out here explicitly.
    // Otherwise the search below could find the closed window. The old pointer is not valid after
    // this line and is fetched anew.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove("../help/tsr/index.htm");
    view->showHelp();
    help = window_->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->browser()->toPlainText().contains("could not be found"));
    EXPECT_TRUE(help->browser()->toPlainText().contains("index.htm"));
}

TEST_F(ViewTest, ExpertHapticsBarOnlyWhenAskedFor) {
    ASSERT_FALSE(form.expert_haptics_checkbox->isChecked());
    Overlay overlay;  // not started: its bars work on data
    overlay.bars.addBar("Haptics");
    overlay.bars.addBar("Stereo");
    // The icons are laid out for a given size, so the overlay needs one before their rectangles
    // are asked for.
    overlay.resize(600, 500);
    EXPECT_FALSE(overlay.bars.findBar("Haptics")->visible);
    const tweakbar::Rect stereo = overlay.bars.iconRect("Stereo");
    EXPECT_GT(stereo.x1, stereo.x0);
    const tweakbar::Rect none = overlay.bars.iconRect("Haptics");
    EXPECT_EQ(none.x1, none.x0);  // no icon to click
    // A point beside the Stereo icon must not be claimed by the hidden bar; false leaves the event
    // to the view.
    EXPECT_FALSE(
        overlay.forwardPointer(static_cast<int>(stereo.x0) + 3, static_cast<int>(stereo.y0) - 20, false));

    form.expert_haptics_checkbox->setChecked(true);
    // A pointer event comes before each look at the bars, so that the overlay has taken up the new
    // state of the checkbox.
    overlay.forwardPointer(0, 0, false);
    const tweakbar::Rect haptics = overlay.bars.iconRect("Haptics");
    EXPECT_GT(haptics.x1, haptics.x0);
    form.expert_haptics_checkbox->setChecked(false);
    overlay.forwardPointer(0, 0, false);
    EXPECT_FALSE(overlay.bars.findBar("Haptics")->visible);
}

// ---- screenshots and start-up
// ------------------------------------------------------------------------------

TEST(Screenshot, NameFromDateAndTime) {
    // Day, hour, minute and second have one digit each here, which shows that the name pads them
    // to two.
    const QDateTime when(QDate(2008, 3, 3), QTime(14, 5, 9));
    EXPECT_EQ(sessions::screenshotFileName("/shots", when), "/shots/03_Mar_2008_14_05_09.bmp");
    EXPECT_EQ(sessions::screenshotFileName("/s", QDateTime(QDate(2026, 12, 31), QTime(7, 0, 0))),
              "/s/31_Dec_2026_07_00_00.bmp");
}

TEST(Screenshot, PicturesOfTheSameSecondDoNotOverwriteEachOther) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2008, 3, 3), QTime(14, 5, 9));
    const char* expected[] = {"03_Mar_2008_14_05_09.bmp", "03_Mar_2008_14_05_09_2.bmp",
                              "03_Mar_2008_14_05_09_3.bmp", "03_Mar_2008_14_05_09_4.bmp"};
    // Each round creates the file it was offered, so the next round finds that name taken. The
    // first has no number and the second gets _2, so there is no _1.
    for (const char* name : expected) {
        const QString next = sessions::screenshotFileName(dir.path(), when);
        EXPECT_EQ(next, dir.path() + "/" + name);
        QFile file(next);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // a gap is filled rather than a file overwritten
    QFile::remove(dir.path() + "/" + expected[1]);
    // The lowest free number is taken: with _2 removed and _3 and _4 present, the answer is _2 and
    // not _5.
    EXPECT_EQ(sessions::screenshotFileName(dir.path(), when), dir.path() + "/" + expected[1]);
}

TEST(Screenshot, WatermarkBlendsIntoTheLowerLeftCorner) {
    QImage image(100, 60, QImage::Format_ARGB32);
    // The odd red value shows how halves are treated: (101 + 0) / 2 is cut to 50, and green (50 +
    // 255) / 2 to 152.
    image.fill(qRgba(101, 50, 200, 80));
    QImage mark(10, 5, QImage::Format_ARGB32);
    mark.fill(qRgba(0, 255, 0, 0));  // the mark's alpha is not used
    ASSERT_TRUE(sessions::blendWatermark(image, mark));
    // The mark sits 25 pixels from the left and 20 from the bottom. With 10 by 5 pixels it covers
    // x 25 to 34 and y 35 to 39.
    const int y0 = 60 - 5 - 20;
    // The first and last pixel of the mark are blended and made opaque; the four points after them
    // lie one pixel outside each edge and must keep their colour and alpha of 80.
    EXPECT_EQ(image.pixel(25, y0), qRgba(50, 152, 100, 255));
    EXPECT_EQ(image.pixel(34, y0 + 4), qRgba(50, 152, 100, 255));
    EXPECT_EQ(image.pixel(24, y0), qRgba(101, 50, 200, 80));
    EXPECT_EQ(image.pixel(35, y0), qRgba(101, 50, 200, 80));
    EXPECT_EQ(image.pixel(25, y0 - 1), qRgba(101, 50, 200, 80));
    EXPECT_EQ(image.pixel(25, y0 + 5), qRgba(101, 50, 200, 80));

    // too narrow or too low for the mark: the picture stays as it is (and is still saved)
    for (QSize size : {QSize(34, 60), QSize(100, 24)}) {
        QImage small(size, QImage::Format_ARGB32);
        small.fill(qRgba(1, 2, 3, 255));
        const QImage before = small;
        EXPECT_FALSE(sessions::blendWatermark(small, mark));
        EXPECT_EQ(small, before);
    }
    // The smallest picture that still holds the mark, reaching exactly to its right and upper
    // edge.
    QImage exact(35, 25, QImage::Format_ARGB32);
    exact.fill(0);
    EXPECT_TRUE(sessions::blendWatermark(exact, mark));
}

TEST(StartUp, SplashMessagesByIntroStep) {
    // Steps 0 and 1 initialise, 2 to 7 turn a small bar in front of the loading text, and 8 and 9
    // announce the start.
    const char* expected[] = {"   Initializing",          "   Initializing", "  -Loading Data",
                              "  /Loading Data",          "  |Loading Data", "  \\Loading Data",
                              "  -Loading Data",          "  /Loading Data", "   Starting the simulator",
                              "   Starting the simulator"};
    for (int step = 0; step < 10; ++step) EXPECT_EQ(splashMessage(step, "x"), expected[step]) << step;
    // Past step 9 there is no message of its own, so the text passed in comes back unchanged.
    EXPECT_EQ(splashMessage(10, "previous"), "previous");
    EXPECT_EQ(splashMessage(42, "previous"), "previous");
    // The doubled backslash in the table is only the spelling in the source; the message shown
    // must contain one.
    EXPECT_EQ(QString(expected[5]).count('\\'), 1);
}

TEST(StartUp, WholePartKeepsDecimalSettings) {
    // 0.29f times 100 is about 28.9999992, which a plain cut would turn into 28. A shortfall this
    // small is bridged, while 12.99 below is still cut to 12, so the function does not round.
    EXPECT_EQ(gui::wholePart(100.0 * 0.29f), 29);
    EXPECT_EQ(gui::wholePart(100.0 * 0.37f), 37);
    EXPECT_EQ(gui::wholePart(12.99), 12);
    EXPECT_EQ(gui::wholePart(0.0), 0);
}

}  // namespace
}  // namespace tsr
