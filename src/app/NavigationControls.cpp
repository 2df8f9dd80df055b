#include "app/NavigationControls.h"

#include "app/MainGLWidget.h"
#include "interaction/InputManager.h"

namespace tsr::navigation {

void sliderMoved(MainGLWidget& view, Axis axis, int value) {
    NavigationSliders& n = view.navigation;
    InputManager& input = *view.inputManager;
    switch (axis) {
        case Axis::Rotation:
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
    // applied values first, so that the slider moves below hand the camera a zero change
    n.elevationApplied = n.elevationValue;
    n.rotationApplied = n.rotationValue;
    n.xApplied = n.yApplied = n.zApplied = n.positionValue;
    if (MainWindowForm* f = view.form) {
        f->rotation_slider->setValue(n.rotationValue);
        f->elevation_slider->setValue(n.elevationValue);
        f->position_slider_X->setValue(n.positionValue);
        f->position_slider_Y->setValue(n.positionValue);
        f->position_slider_Z->setValue(n.positionValue);
    }
    n.dirty = false;
}

void takeRestValues(MainGLWidget& view) {
    NavigationSliders& n = view.navigation;
    const MainWindowForm& f = *view.form;
    n.rotationValue = n.rotationApplied = f.rotation_slider->value();
    n.elevationValue = n.elevationApplied = f.elevation_slider->value();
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
    const bool light = view.form && view.form->toggle_navigation_button_3->isChecked();
    view.inputManager->setMode(light ? MoveLight : Navigate);
}

}  // namespace tsr::navigation
