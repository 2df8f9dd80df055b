#include <GL/glew.h>

#include "app/GuiRefresh.h"

#include "app/DrillControls.h"
#include "app/MainGLWidget.h"
#include "app/NavigationControls.h"
#include "app/RenderControls.h"
#include "app/SegmentControls.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tsr::gui {

namespace {

constexpr double kMargin = 1e-4;  // float noise: 0.29 is stored as 0.28999999

/// Shows a setting (in slider units) on its slider without running the slot, so that the setting keeps
/// its exact value. A value the slider cannot show is clamped: the slot stores the slider's nearest end.
/// Returns whether the setting was kept.
bool showOnSlider(QSlider* slider, double position, const std::function<void(int)>& slot) {
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(sliderPosition(slider, position));
    }
    if (sliderHolds(slider, position)) return true;
    slot(slider->value());
    return false;
}

}  // namespace

int wholePart(double value) {
    return static_cast<int>(std::trunc(value + (value < 0 ? -kMargin : kMargin)));
}

int sliderPosition(const QSlider* slider, double position) {
    if (!std::isfinite(position)) return slider->minimum();
    const double clamped =
        std::clamp(position, static_cast<double>(slider->minimum()), static_cast<double>(slider->maximum()));
    return std::clamp(wholePart(clamped), slider->minimum(), slider->maximum());
}

bool sliderHolds(const QSlider* slider, double position) {
    return position >= slider->minimum() - kMargin && position <= slider->maximum() + kMargin;
}

void refreshFromSettings(MainGLWidget& view) {
    Log::instance().line() << "updating QT gui:";
    if (!view.form) return;
    MainWindowForm& f = *view.form;
    const ParameterSettings& s = ParameterSettings::instance();

    showOnSlider(f.front_clipplane_slider, rendering::sliderOfClipDistance(s.distance_to_camera_clipplane),
                 [&view](int v) { view.setFrontClipDist(v); });
    navigation::takeRestValues(view);

    if (f.light_headmount_checkbox->isChecked() != s.light_source_headmounted)
        f.light_headmount_checkbox->setChecked(s.light_source_headmounted);
    else
        view.toggleHeadmount(s.light_source_headmounted);

    {
        // a level between the slider's four would be replaced by one of them
        const QSignalBlocker blocker(f.WarningLevelSlider);
        f.WarningLevelSlider->setValue(drill::sliderOfWarningLevel(s.warning_level));
    }

    // each label shows the setting as it ends up, also after a clamp
    if (showOnSlider(f.Iso_value_slider, 100.0 * s.iso_initial_value,
                     [&view](int v) { view.updateIsoLevel(v); }))
        rendering::applyIsoLevel(view);
    f.Isovalue_label->setNum(100.0 * s.iso_initial_value);
    if (showOnSlider(f.stepsize_slider, s.ray_initial_stepsize, [&view](int v) { view.updateStepsize(v); }))
        rendering::applyStepsize(view);
    f.stepsize_label->setNum(s.ray_initial_stepsize);
    if (showOnSlider(f.Bone_transparency_slider, 100.0 - 2.0 * s.bone_transparency_offset,
                     [&view](int v) { view.updateBoneTransparency(v); }))
        rendering::applyBoneTransparency(view);
    f.bone_transparency_label->setNum(100.0 - 2.0 * s.bone_transparency_offset);
    if (showOnSlider(f.shadow_stepsize_slide, s.shadowray_initial_stepsize,
                     [&view](int v) { view.updateShadowStepsize(v); }))
        rendering::applyShadowStepsize(view);
    f.shadow_stepsize_label->setNum(s.shadowray_initial_stepsize);

    segments::slidersFromOpacities(view);

    showOnSlider(f.SharpDrill_slider, s.gold_drill_strength,
                 [&view](int v) { view.updateSharpDrillStrength(v); });
    f.SharpDrill_Label->setNum(s.gold_drill_strength);
    showOnSlider(f.DiamondDrill_slider, s.diamond_drill_strength,
                 [&view](int v) { view.updateDiamondDrillStrength(v); });
    f.DiamondDrill_label->setNum(s.diamond_drill_strength);

    segments::switchesFromSettings(view);
    segments::paintPickers(view);
    f.togglegrid_button->setChecked(s.use_grid);

    view.navigation.dirty = false;
    view.guiSynced = true;
}

}  // namespace tsr::gui
