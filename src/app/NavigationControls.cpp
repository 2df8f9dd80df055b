/*
 * Turns absolute slider positions into relative camera steps and switches the input manager's
 * mode. NavigationSliders remembers, per axis, the value last handed to the camera: sliderMoved
 * sends the difference from it, resync puts sliders and remembered values back to rest, and
 * takeRestValues defines where rest is. navigate and drill uncheck the light button, whose state
 * moveLight reads to choose its mode.
 */
#include "app/NavigationControls.h"

#include "app/MainGLWidget.h"
#include "interaction/InputManager.h"

namespace tsr::navigation {

void sliderMoved(MainGLWidget& view, Axis axis, int value) {
    NavigationSliders& n = view.navigation;
    InputManager& input = *view.inputManager;
    switch (axis) {
        case Axis::Rotation:
            // With 10 applied, a drag to 14 steps by 4, and going on to 11 steps by -3; as the
            // applied value is stored each time, the steps add up to the slider's net movement.
            input.rotationStep(value - n.rotationApplied);
            n.rotationApplied = value;
            break;
        case Axis::Elevation:
            input.elevationStep(value - n.elevationApplied);
            n.elevationApplied = value;
            break;
        case Axis::X:
            input.xStep(value - n.xApplied);
            n.xApplied = value;
            break;
        case Axis::Y:
            input.yStep(value - n.yApplied);
            n.yApplied = value;
            break;
        case Axis::Z:
            input.zStep(value - n.zApplied);
            n.zApplied = value;
            break;
    }
    n.dirty = true;
}

void resync(MainGLWidget& view) {
    NavigationSliders& n = view.navigation;
    MainWindowForm* f = view.form;
    const struct {
        QSlider* slider;
        int& applied;
        int rest;
    } sliders[] = {
        {f ? f->rotation_slider : nullptr, n.rotationApplied, n.rotationValue},
        {f ? f->elevation_slider : nullptr, n.elevationApplied, n.elevationValue},
        {f ? f->position_slider_X : nullptr, n.xApplied, n.positionValue},
        {f ? f->position_slider_Y : nullptr, n.yApplied, n.positionValue},
        {f ? f->position_slider_Z : nullptr, n.zApplied, n.positionValue},
    };
    bool held = false;
    for (const auto& s : sliders) {
        // a held handle stays under the pointer: moved back, its next move would turn the camera by the
        // whole drag again
        if (s.slider && s.slider->isSliderDown()) {
            held = true;
            continue;
        }
        // applied value first, so that the slider move below hands the camera a zero change
        s.applied = s.rest;
        if (s.slider) s.slider->setValue(s.rest);
    }
    // Assigned after the loop because the setValue calls can come back through sliderMoved, which
    // sets dirty to true; a held slider leaves it true, since its axis still waits for a resync.
    n.dirty = held;
}

void takeRestValues(MainGLWidget& view) {
    NavigationSliders& n = view.navigation;
    const MainWindowForm& f = *view.form;
    n.rotationValue = n.rotationApplied = f.rotation_slider->value();
    n.elevationValue = n.elevationApplied = f.elevation_slider->value();
    // The three position sliders share one rest value and one range, read from the X slider alone.
    n.positionValue = n.xApplied = n.yApplied = n.zApplied = f.position_slider_X->value();
    n.positionMaximum = f.position_slider_X->maximum();
    n.positionMinimum = f.position_slider_X->minimum();
}

void resetView(MainGLWidget& view) {
    view.inputManager->setMode(Resuming);
}

void navigate(MainGLWidget& view) {
    view.inputManager->setMode(Navigate);
    if (view.form) view.form->toggle_navigation_button_3->setChecked(false);
}

void drill(MainGLWidget& view) {
    view.inputManager->setCaptured(false);
    view.inputManager->setMode(Drill);
    if (view.form) view.form->toggle_navigation_button_3->setChecked(false);
}

void moveLight(MainGLWidget& view) {
    // Without a form there is no button to read, so the mode becomes Navigate.
    const bool light = view.form && view.form->toggle_navigation_button_3->isChecked();
    view.inputManager->setMode(light ? MoveLight : Navigate);
}

}  // namespace tsr::navigation
