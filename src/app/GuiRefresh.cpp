#include <GL/glew.h>

#include "app/GuiRefresh.h"

#include "app/DrillControls.h"
#include "app/MainGLWidget.h"
#include "app/NavigationControls.h"
#include "app/SegmentControls.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

#include <cmath>
#include <functional>

namespace tsr::gui {

namespace {

// Sets a slider; when it already shows the value its signal would not fire, so the slot runs directly.
void setSlider(QSlider* slider, int value, const std::function<void(int)>& slot) {
    if (slider->value() != value) {
        slider->setValue(value);
        if (slider->value() == value) return;
    }
    slot(slider->value());
}

}  // namespace

int wholePart(double value) {
    return static_cast<int>(std::trunc(value + (value < 0 ? -1e-4 : 1e-4)));
}

void refreshFromSettings(MainGLWidget& view) {
    Log::instance().line() << "updating QT gui:";
    if (!view.form) return;
    MainWindowForm& f = *view.form;
    const ParameterSettings& s = ParameterSettings::instance();

    setSlider(f.front_clipplane_slider, static_cast<int>(25.0 * s.distance_to_camera_clipplane),
              [&view](int v) { view.setFrontClipDist(v); });
    navigation::takeRestValues(view);

    if (f.light_headmount_checkbox->isChecked() != s.light_source_headmounted)
        f.light_headmount_checkbox->setChecked(s.light_source_headmounted);
    else
        view.toggleHeadmount(s.light_source_headmounted);

    setSlider(f.WarningLevelSlider, drill::sliderOfWarningLevel(s.warning_level),
              [&view](int v) { view.updateWarningLevel(v); });

    setSlider(f.Iso_value_slider, wholePart(100.0 * s.iso_initial_value),
              [&view](int v) { view.updateIsoLevel(v); });
    f.Isovalue_label->setNum(f.Iso_value_slider->value());
    const double ray = s.ray_initial_stepsize;
    setSlider(f.stepsize_slider, wholePart(ray), [&view](int v) { view.updateStepsize(v); });
    f.stepsize_label->setNum(ray);
    const double boneShown = 100.0 - 2.0 * s.bone_transparency_offset;
    setSlider(f.Bone_transparency_slider, wholePart(boneShown),
              [&view](int v) { view.updateBoneTransparency(v); });
    f.bone_transparency_label->setNum(boneShown);
    const double shadow = s.shadowray_initial_stepsize;
    setSlider(f.shadow_stepsize_slide, wholePart(shadow), [&view](int v) { view.updateShadowStepsize(v); });
    f.shadow_stepsize_label->setNum(shadow);

    segments::slidersFromOpacities(view);

    const double sharp = s.gold_drill_strength, diamond = s.diamond_drill_strength;
    setSlider(f.SharpDrill_slider, wholePart(sharp), [&view](int v) { view.updateSharpDrillStrength(v); });
    f.SharpDrill_Label->setNum(sharp);
    setSlider(f.DiamondDrill_slider, wholePart(diamond),
              [&view](int v) { view.updateDiamondDrillStrength(v); });
    f.DiamondDrill_label->setNum(diamond);

    segments::switchesFromSettings(view);

    for (QSlider* slider : {f.INCUSlSlider, f.MalleusSlider, f.PLS_slider, f.DRUMslider}) {
        slider->setValue(100);
        slider->repaint();
    }
    segments::paintPickers(view);
    f.togglegrid_button->setChecked(s.use_grid);

    view.navigation.dirty = false;
    view.guiSynced = true;
}

}  // namespace tsr::gui
