// The settings through the real form and view: a start (two refreshes) and an exit that touch nothing
// write back the same bytes; clamped settings, Include switches and the slot formulas.
#include <GL/glew.h>

#include "app/GuiRefresh.h"
#include "app/MainGLWidget.h"
#include "app/RenderControls.h"
#include "app/Wiring.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "interaction/LightSource.h"
#include "render/VolumeRenderer.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "sound/SoundModule.h"
#include "app/ViewSingletons.h"
#include "support/GLTestContext.h"

#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace tsr {
namespace {

// Relative to the working directory. The settings object loads and saves here and
// writeSettingsFile() writes here, so a case passes its values to the next start only through this
// file.
const char* const kPath = "../Settings/roundtrip_test.xml";

// Binary mode, so that no newline translation can hide a changed byte. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The lines that differ, for a readable failure.
std::string changedLines(const std::string& before, const std::string& after) {
    std::istringstream a(before), b(after);
    std::string lineA, lineB, report;
    // Walks both texts in step and stops at the end of the shorter one: lines beyond that are not
    // reported, and an inserted line makes the following ones differ too. It only words the
    // failure; the verdict comes from comparing the whole strings.
    while (std::getline(a, lineA) && std::getline(b, lineB))
        if (lineA != lineB) report += lineA + "  ->  " + lineB + "\n";
    return report;
}

/// Values a user might keep, several of which no slider position stores exactly.
ParameterValues typicalValues() {
    ParameterValues s;
    s.max_elevation_angle = 1.3f;
    s.min_elevation_angle = -1.3f;
    // With position * 0.02 + 0.25 as the stored distance, 1.0 would need position 37.5, so writing
    // the slider back would change it.
    s.distance_to_camera_clipplane = 1.0f;
    s.initialTranslation = Vector3(0.0f, 0.0f, -2.4f);
    s.light_source_headmounted = true;
    s.use_light_source = true;
    s.drill_size = ParameterSettings::burSize(3);
    s.gold_drill_strength = 40.5;
    s.diamond_drill_strength = 1.0;
    s.iso_initial_value = 0.29f;
    s.opacity_initial_value = 0.8f;
    s.ray_initial_stepsize = 2.5f;
    s.shadowray_initial_stepsize = 8.0f;
    s.bone_transparency_offset = 12.3f;
    s.fbo_size = 512;
    s.seg_bone_value = 1.0f;
    s.seg_drum_value = 0.55f;
    s.seg_dura_value = 0.2f;
    s.seg_pls_value = 0.3f;
    s.seg_facialis_value = 1.0f;
    s.seg_sinus_value = 0.7f;
    s.seg_stapes_value = 1.0f;
    s.seg_mallues_value = 0.0f;
    s.seg_incus_value = 0.4f;
    // Falls between positions 29 and 30 of a slider that stores hundredths.
    s.seg_carotis_value = 0.295f;
    s.seg_trigeminus_value = 1.0f;
    s.seg_vertebral_value = 1.0f;
    s.seg_tuba_value = 1.0f;
    s.seg_cns_value = 0.29f;
    s.use_seg_dura_color = true;
    // The float divisor matters: 237 / 255 in integers would be 0.
    s.seg_dura_color = Vector3(237 / 255.0f, 1.0f, 233 / 255.0f);
    s.use_grid = true;
    s.focal_length = 2.0f;
    s.navigation_time = 0.5;
    s.warning_level = 62;
    s.drill_intro_time = 100;
    s.sound_update_time = 10;
    return s;
}

// Each test writes a settings file, calls start() to build a fresh window from it, and then looks
// at the widgets, the renderer or the file. The settings object outlives the windows, so start()
// clears its values before loading.
class SettingsRoundTripTest : public test::GLTest, protected test::ViewSingletons {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // one settings object throughout: the singletons below may keep it; each start re-reads it
        auto settings = std::make_unique<ParameterSettings>(kPath);
        // Assigns only the ParameterValues part, so whatever ParameterSettings itself holds, such
        // as its path, is kept.
        static_cast<ParameterValues&>(*settings) = typicalValues();
        installSingletons("roundtrip_test", std::move(settings));
        timer_.dt = 0.1;
    }

    void TearDown() override {
        // The window goes while the singletons are still installed, since its view may use them.
        // Left to the fixture's destructor, it would be destroyed after uninstallSingletons().
        window_.reset();
        uninstallSingletons();
    }

    /// Writes the values as the settings file, as a save would.
    static std::string writeSettingsFile(const ParameterValues& v) {
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(writeParameters(out, v, &error)) << error;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a caller loads it. The text is built first so that the caller gets back
        // exactly what was written.
        std::ofstream(kPath, std::ios::binary | std::ios::trunc) << out.str();
        return out.str();
    }

    /// What a start does with the settings: read the file, build and wire the window, refresh once after
    /// the GL set-up and once more when the start-up re-read comes in (a later re-read refreshes once).
    void start(int refreshes = 2) {
        // The old window must go before form and view are replaced, because its widgets are the
        // ones they point to. Tests with several cases come through here once per start.
        window_.reset();
        // Without the reset, a value that load() failed to read would keep its setting from the
        // run before and the test would not notice.
        static_cast<ParameterValues&>(*settings_) = ParameterValues();  // a new process
        std::string error;
        ASSERT_TRUE(settings_->load(&error)) << error;
        window_ = std::make_unique<QMainWindow>();
        form = std::make_unique<MainWindowForm>();
        form->setupUi(window_.get());
        view = new MainGLWidget();
        // Adding the view to the layout gives it a parent inside the window, which then owns and
        // deletes it.
        form->gridLayout->addWidget(view);
        view->setForm(form.get(), window_.get());
        wireMainWindow(*view, *window_);
        // Keeps timer ticks out, so that the refreshes are exactly those counted below.
        view->updateTimer->stop();
        // Made by hand before the refreshes, which pass the settings on to it.
        view->renderer = std::make_unique<VolumeRenderer>();
        for (int i = 0; i < refreshes; ++i) view->updateGuiFromSettings();
    }

    /// Escape: the window closes and the settings are saved.
    void exitProgram() {
        // Closing comes before saving, so a setting changed by the closing window would show up in
        // the saved bytes. From here until the next start(), view points to a deleted widget.
        window_.reset();
        std::string error;
        EXPECT_TRUE(settings_->save(&error)) << error;
    }

    ParameterSettings& s() { return *settings_; }

    std::unique_ptr<MainWindowForm> form;
    // Owned by window_ through its Qt parent, so it is never deleted here.
    MainGLWidget* view = nullptr;
    std::unique_ptr<QMainWindow> window_;
};

TEST_F(SettingsRoundTripTest, StartsAndExitsThatTouchNothingKeepTheFileBytes) {
    struct Case {
        const char* name;
        // Edits a copy of typicalValues(), so a case names only what differs.
        std::function<void(ParameterValues&)> change;
    };
    const Case cases[] = {
        {"typical values", [](ParameterValues&) {}},
        {"half-way values",
         [](ParameterValues& v) {
             // Needs position (0.5 - 0.25) / 0.02 = 12.5, midway between two steps.
             v.distance_to_camera_clipplane = 0.5f;
             v.iso_initial_value = 0.333f;
             v.shadowray_initial_stepsize = 7.75f;
             v.seg_dura_value = 0.205f;
             v.gold_drill_strength = 99.9;
             v.warning_level = 45;
         }},
        {"ends of the ranges",
         [](ParameterValues& v) {
             // The top of the slider: 100 * 0.02 + 0.25 = 2.25.
             v.distance_to_camera_clipplane = 2.25f;
             v.iso_initial_value = 1.0f;
             v.ray_initial_stepsize = 32.0f;
             v.shadowray_initial_stepsize = 2.0f;
             v.bone_transparency_offset = 50.0f;
             v.seg_bone_value = 0.0f;
             v.seg_incus_value = 1.0f;
             v.gold_drill_strength = 1.0;
             v.diamond_drill_strength = 100.0;
             v.warning_level = 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues values = typicalValues();
        c.change(values);
        const std::string bytes = writeSettingsFile(values);
        // Each run starts from the file the previous one saved but is compared with the first
        // bytes, so a small drift per run adds up instead of passing.
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            start();
            exitProgram();
            const std::string after = readFile(kPath);
            // Compared inside EXPECT_TRUE so that a failure prints only the changed lines, not
            // both files in full.
            EXPECT_TRUE(after == bytes) << changedLines(bytes, after);
        }
    }
}

TEST_F(SettingsRoundTripTest, RendererTakesTheSettingsAsTheyAre) {
    writeSettingsFile(typicalValues());
    start();
    EXPECT_FLOAT_EQ(view->renderer->params().isoValue, 0.29f);
    // The expected step is worked out from the exact 2.5, not from the slider's 2, so a renderer
    // fed from the rounded position would fail here.
    EXPECT_FLOAT_EQ(view->renderer->params().rayStep, rendering::rayStepOfSlider(2.5f));
    EXPECT_FLOAT_EQ(view->renderer->params().shadowRayStep, rendering::shadowRayStepOfSlider(8.0f));
    EXPECT_EQ(form->front_clipplane_slider->value(), 37);  // 1.0 lies between 37 and 38
    EXPECT_EQ(form->stepsize_slider->value(), 2);
    EXPECT_EQ(form->stepsize_label->text(), "2.5");
    // The slider shows a coarser value than the setting holds; setting its position must not write
    // back over the 62.
    EXPECT_EQ(form->WarningLevelSlider->value(), 1);
    EXPECT_EQ(s().warning_level, 62);
}

TEST_F(SettingsRoundTripTest, IncludeSwitchesShowWhetherEachOpacityIsAboveZero) {
    ParameterValues values = typicalValues();
    values.seg_mallues_value = 0.0f;
    values.seg_incus_value = 0.4f;
    values.seg_drum_value = 0.55f;
    values.seg_pls_value = 0.0f;
    writeSettingsFile(values);
    start();
    struct Row {
        QSlider* slider;
        QAbstractButton* include;
        // Copied once when the rows are built after start(), so the slider changes further down do
        // not reach it.
        float opacity;
        float saved;
    };
    // The pairs follow the wiring, not the names: DRUMslider goes with StapesButton and PLS_slider
    // with InnerEarSpacesButton.
    const Row rows[] = {
        {form->MalleusSlider, form->MalluesButton, s().seg_mallues_value, 0.0f},
        {form->INCUSlSlider, form->IncusButton, s().seg_incus_value, 0.4f},
        {form->DRUMslider, form->StapesButton, s().seg_drum_value, 0.55f},
        {form->PLS_slider, form->InnerEarSpacesButton, s().seg_pls_value, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider->objectName().toStdString());
        EXPECT_EQ(r.opacity, r.saved);
        // Rounds to the nearest position: 0.4 gives 40.5, cut to 40. Without the 0.5, a product
        // just under a whole number would land one position too low.
        EXPECT_EQ(r.slider->value(), static_cast<int>(r.saved * 100.0f + 0.5f));
        EXPECT_EQ(r.include->isChecked(), r.saved > 0.0f);
    }

    // the switches follow the sliders, and a switch still drives its slider
    form->INCUSlSlider->setValue(0);
    // Can be checked at once, with no event loop, because the change signals run as direct calls.
    EXPECT_FALSE(form->IncusButton->isChecked());
    EXPECT_EQ(s().seg_incus_value, 0.0f);
    // The switch is off because the saved opacity is 0. That makes this a real change; setting a
    // switch to the state it already has emits no signal.
    form->MalluesButton->setChecked(true);
    EXPECT_EQ(form->MalleusSlider->value(), 100);
    EXPECT_EQ(s().seg_mallues_value, 1.0f);
    EXPECT_EQ(s().seg_drum_value, 0.55f);  // an untouched slider keeps its exact value
    EXPECT_EQ(s().seg_carotis_value, 0.295f);
}

TEST_F(SettingsRoundTripTest, ClampedSettingsShowTheirFinalValueBesideTheSlider) {
    struct Case {
        const char* name;
        std::function<void(ParameterValues&)> change;
        // Functions rather than pointers: the table is built before start(), when the form does
        // not exist yet, and each case gets a new form.
        std::function<QSlider*()> slider;
        std::function<QLabel*()> label;
        int position;
        const char* shown;
        std::function<double()> setting;
        double stored;
    };
    const auto f = [this] { return form.get(); };
    // Each out-of-range value must end at the nearest limit in slider, label and setting alike.
    // Bone transparency runs the other way: -10 is clamped to 0, which shows as 100. The last case
    // is in range, so 7.75 stays in setting and label while the slider stands at 7.
    const Case cases[] = {
        {"stepsize below", [](ParameterValues& v) { v.ray_initial_stepsize = 1.0f; },
         [&] { return f()->stepsize_slider; }, [&] { return f()->stepsize_label; }, 2, "2",
         [&] { return s().ray_initial_stepsize; }, 2.0},
        {"stepsize above", [](ParameterValues& v) { v.ray_initial_stepsize = 40.0f; },
         [&] { return f()->stepsize_slider; }, [&] { return f()->stepsize_label; }, 32, "32",
         [&] { return s().ray_initial_stepsize; }, 32.0},
        {"shadow stepsize above", [](ParameterValues& v) { v.shadowray_initial_stepsize = 250.0f; },
         [&] { return f()->shadow_stepsize_slide; }, [&] { return f()->shadow_stepsize_label; }, 100, "100",
         [&] { return s().shadowray_initial_stepsize; }, 100.0},
        {"iso above", [](ParameterValues& v) { v.iso_initial_value = 1.5f; },
         [&] { return f()->Iso_value_slider; }, [&] { return f()->Isovalue_label; }, 100, "100",
         [&] { return s().iso_initial_value; }, 1.0},
        {"bone transparency below", [](ParameterValues& v) { v.bone_transparency_offset = -10.0f; },
         [&] { return f()->Bone_transparency_slider; }, [&] { return f()->bone_transparency_label; }, 100,
         "100", [&] { return s().bone_transparency_offset; }, 0.0},
        {"sharp strength below", [](ParameterValues& v) { v.gold_drill_strength = 0.0; },
         [&] { return f()->SharpDrill_slider; }, [&] { return f()->SharpDrill_Label; }, 1, "1",
         [&] { return s().gold_drill_strength; }, 1.0},
        {"diamond strength above", [](ParameterValues& v) { v.diamond_drill_strength = 500.0; },
         [&] { return f()->DiamondDrill_slider; }, [&] { return f()->DiamondDrill_label; }, 100, "100",
         [&] { return s().diamond_drill_strength; }, 100.0},
        {"opacity above", [](ParameterValues& v) { v.seg_dura_value = 1.5f; },
         [&] { return f()->DURAslider; }, [&] { return f()->DURAlabel; }, 100, "100",
         [&] { return s().seg_dura_value; }, 1.0},
        {"opacity below", [](ParameterValues& v) { v.seg_tuba_value = -0.5f; },
         [&] { return f()->TUBAslider; }, [&] { return f()->TUBAlabel; }, 0, "0",
         [&] { return s().seg_tuba_value; }, 0.0},
        {"in range: kept, label exact", [](ParameterValues& v) { v.shadowray_initial_stepsize = 7.75f; },
         [&] { return f()->shadow_stepsize_slide; }, [&] { return f()->shadow_stepsize_label; }, 7, "7.75",
         [&] { return s().shadowray_initial_stepsize; }, 7.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues values = typicalValues();
        c.change(values);
        writeSettingsFile(values);
        start(1);  // a second refresh would hide a label that shows the value before the clamp
        EXPECT_EQ(c.slider()->value(), c.position);
        EXPECT_EQ(c.label()->text().trimmed().toStdString(), c.shown);
        // Both sides are narrowed to float because some settings are float and others double.
        EXPECT_FLOAT_EQ(static_cast<float>(c.setting()), static_cast<float>(c.stored));
    }

    ParameterValues values = typicalValues();
    // Below the smallest distance, 0.25 at position 0. It stands outside the table because each
    // case there needs a label.
    values.distance_to_camera_clipplane = 0.1f;  // no label: the slider's end
    writeSettingsFile(values);
    start();
    EXPECT_EQ(form->front_clipplane_slider->value(), 0);
    EXPECT_FLOAT_EQ(s().distance_to_camera_clipplane, 0.25f);
}

// A slider position stores the float nearest its decimal value, which is what reads back from a file
// that says 0.45 or 0.2.
TEST_F(SettingsRoundTripTest, SlidersStoreTheFloatNearestTheirDecimal) {
    writeSettingsFile(typicalValues());
    start();
    // Goes through text as a settings file does: position 10 gives 0.02 * 10 + 0.25, printed as
    // 0.45 and parsed to the nearest float. Two decimals lose nothing, as every expected value
    // here is a whole number of hundredths.
    auto decimal = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return std::strtof(text, nullptr);
    };
    for (int v = 0; v <= 100; ++v) {
        SCOPED_TRACE(v);
        view->setFrontClipDist(v);
        // Compared exactly: a slot that calculated in float could be off in the last bit, and the
        // saved text might then change.
        EXPECT_EQ(s().distance_to_camera_clipplane, decimal(0.02 * v + 0.25));
        view->updateIsoLevel(v);
        EXPECT_EQ(s().iso_initial_value, decimal(v / 100.0));
        // Goes through the slider's signal, unlike the two direct slot calls above. The signal
        // comes only on a change, which each step is, as the slider starts at the saved 0.2 and
        // not at 0.
        form->DURAslider->setValue(v);
        EXPECT_EQ(s().seg_dura_value, decimal(v / 100.0));
    }
}

}  // namespace
}  // namespace tsr
