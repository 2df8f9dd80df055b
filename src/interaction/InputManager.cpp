/*
 * Routes input events and the per-tick update between the overlay, the drill and the interactor
 * that owns the view. handleEvent records pointer and button state, then offers the event to the
 * overlay, the drill sink and the interactor in that order, stopping at the first that takes it.
 * update drives the drill itself when no sink is set, then advances the view. The manager and the
 * interactor each hold a mode; setMode sets both, but the interactor can later leave Resuming by
 * itself.
 */
#include "interaction/InputManager.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QGuiApplication>

#include "drilling/DrillingTool.h"
#include "interaction/LightSource.h"
#include "settings/ParameterSettings.h"

namespace tsr {

namespace {

InputManager* testInstance = nullptr;
bool overrideCursorSet = false;  // process-wide: the cursor is installed at most once

}  // namespace

InputManager& InputManager::instance() {
    if (testInstance) return *testInstance;
    static InputManager* manager = new InputManager();  // lives until the process ends
    return *manager;
}

void InputManager::setInstanceForTesting(InputManager* replacement) {
    testInstance = replacement;
}

InputManager::InputManager() {
    // the settings come first: the drilling tool reads them and registers its observer
    ParameterSettings::instance();
    interactor = std::make_unique<MouseInteractor>(&DrillingTool::instance(), &LightSource::instance());
}

InputManager::InputManager(std::unique_ptr<Interactor> given) : interactor(std::move(given)) {}

void InputManager::handleEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind) {
    // The comparison is exact: a left press while another button is held does not set the flag,
    // whereas a release of any button clears it.
    if (kind == Press && mouse && mouse->buttons() == Qt::LeftButton) leftDown = true;
    if (kind == Release) leftDown = false;
    if (kind == Move && mouse) {
        pointerX = static_cast<int>(mouse->position().x());
        pointerY = static_cast<int>(mouse->position().y());
    }
    if (kind == Tablet && tablet) {
        pointerX = static_cast<int>(tablet->position().x());
        pointerY = static_cast<int>(tablet->position().y());
    }
    // While captured, the overlay is served from update through trackCapturedPointer instead, so
    // events skip this offer.
    if (!captured && forwardPointer && forwardPointer(pointerX, pointerY, leftDown)) return;
    if (drillEventSink && mode == Drill) {
        drillEventSink(mouse, wheel, tablet, kind);
        return;
    }
    interactor->handleEvent(mouse, wheel, tablet, kind);
}

void InputManager::update(float winW, float winH, float widW, float widH, int winX, int winY, int globalX,
                          int globalY) {
    windowWidth = winW;
    windowHeight = winH;
    widgetWidth = widW;
    widgetHeight = widH;
    windowX = winX;
    windowY = winY;
    widgetGlobalX = globalX;
    widgetGlobalY = globalY;

    if (!drillEventSink) {
        // the classic per-tick drive; with a simulation attached it steps the drill on its own clock
        if (mode != Navigate && interactor->drill) {
            // The order matters: updatePose places the sample points that removeBone carves
            // around, and updateSound clears contact, so it has to come after both.
            DrillingTool& drill = *interactor->drill;
            drill.updatePose(interactor->viewInverse);
            drill.removeBone(interactor->removalScale);
            drill.updateSound();
        }
        interactor->tick();
    }
    // Runs after the drill step, so the drill was posed with the view inverse from before this
    // tick's transition step.
    interactor->navigationTick();
    if (captured && trackCapturedPointer) {
        // Adding the widget origin gives screen coordinates: origin 100 and pointer 30 give 130.
        trackCapturedPointer(widgetWidth, widgetHeight, widgetGlobalX + pointerX, widgetGlobalY + pointerY,
                             widgetGlobalX, widgetGlobalY, leftDown);
    }
}

void InputManager::setMode(int m) {
    previousMode = mode;
    mode = m;
    // Uses the interactor's mode because it may have reached Navigate while the manager still
    // holds Resuming. Choosing Drill then still starts the approach, which a test of previousMode
    // would miss.
    const int old = interactor->mode;
    interactor->mode = m;
    if ((m == Drill || m == MoveLight) && old == Navigate && interactor->drill && !drillEventSink)
        interactor->drill->startApproach();
    if (m == Paused || m == Resuming) interactor->startTransition();
}

void InputManager::setCaptured(bool on) {
    captured = on;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // Qt keeps override cursors on a stack, so a second push would need a second restore; the flag
    // keeps the calls paired.
    if (on && !overrideCursorSet) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
        overrideCursorSet = true;
    } else if (!on && overrideCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        overrideCursorSet = false;
    }
}

void InputManager::markViewChanging() {
    interactor->markViewChanging();
}

bool InputManager::isViewChanging() const {
    return interactor->viewChanging;
}

Vector3 InputManager::cameraPosition() const {
    // The matrix is stored row by row, so entries 3, 7 and 11 form the translation column, which
    // is where the inverse view puts the camera's origin.
    const float* m = interactor->viewInverse.m;
    return Vector3(m[3], m[7], m[11]);
}

Vector3 InputManager::cameraDirection() const {
    const float* m = interactor->viewInverse.m;
    return Vector3(m[2], m[6], m[10]);
}

Vector3 InputManager::cameraUp() const {
    const float* m = interactor->viewInverse.m;
    return Vector3(m[1], m[5], m[9]);
}

}  // namespace tsr
