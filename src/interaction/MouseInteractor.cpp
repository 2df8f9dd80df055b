/*
 * Turns mouse, wheel and pen input into movements of the drilling tool. Drags move the tool at
 * once inside the event handler, while wheel and pen pressure only set pushSpeed, which tick()
 * turns into depth movement as long as the mode is Drill. A negative push drives away from the
 * viewer and a positive one backs out. The pen's tilt sets orientation, which goes along with each
 * move.
 */
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "drilling/DrillingTool.h"
#include "interaction/Interactor.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

namespace tsr {

float MouseInteractor::tiltX = 0.0f;
float MouseInteractor::tiltY = 0.0f;

namespace {

double dtc() {
    // A long frame counts as at most 1.0, so the drill cannot leap after a stall.
    return std::min(FrameTimer::instance().dt, 1.0);
}

}  // namespace

MouseInteractor::MouseInteractor(DrillingTool* drillTool, LightSource* lightSource)
    : Interactor(drillTool, lightSource) {
    mode = Navigate;
    const auto& s = ParameterSettings::instance();
    rotation = s.initial_rotation;
    elevation = s.initial_elevation;
    translation = s.initialTranslation;
    pivot = s.initialPivotPosition;
    rotate(0.0);
    elevate(0.0);
    pan(0.0, 0.0, 0.0);
    recompute();
}

void MouseInteractor::tick() {
    if (mode != Drill || !drill) return;
    if (drill->approaching) drill->approachStep();
    drill->moveBy(0.0f, 0.0f, static_cast<float>(dtc() * pushSpeed), orientation);
}

void MouseInteractor::handleDrillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet,
                                       EventKind kind) {
    const double t = dtc();
    pushSpeed *= 0.95;  // the push decays per event, not per tick
    // Snapping to zero ends the long tail: without new input a push of 2.0 is still 0.052 after 71
    // events and stops at the 72nd.
    if (std::abs(pushSpeed) < 0.05) pushSpeed = 0.0;

    const auto lateral = [&] {
        if (drill)
            drill->moveBy(static_cast<float>(0.1 * t * dx), static_cast<float>(-0.1 * t * dy), 0.0f,
                          orientation);
    };
    if (drillKey) lateral();

    if (kind == Move && mouse && mouse->buttons() == Qt::LeftButton) {
        lateral();
        Log::instance().line() << "left move:";
    } else if (kind == Move && mouse && mouse->buttons() == Qt::RightButton) {
        // dragging downwards pulls the drill towards the viewer
        if (drill) drill->moveBy(0.0f, 0.0f, static_cast<float>(0.1 * t * dy), orientation);
    } else if (kind == Wheel && wheel) {
        // A standard wheel notch of 120 changes the push by -0.06, and successive notches add up.
        pushSpeed -= 0.0005 * wheel->angleDelta().y();
    } else if (kind == Tablet && tablet) {
        if (tablet->type() == QEvent::TabletPress) {
            penDown = true;
        } else if (tablet->type() == QEvent::TabletRelease) {
            pushSpeed = 2.0;  // back out towards the viewer until later events decay the push
            penDown = false;
        } else {
            // Taking a quarter of each new sample damps jitter: from rest, a steady tilt of 45
            // degrees gives 0.125, then 0.219, and approaches 0.5.
            tiltX = 0.75f * tiltX + 0.25f * static_cast<float>(tablet->xTilt() / 90.0);
            tiltY = 0.75f * tiltY + 0.25f * static_cast<float>(tablet->yTilt() / 90.0);
            const double pressure = tablet->pressure();
            // Assigned, not added, so a hovering pen with zero pressure cancels the push left by a
            // release.
            pushSpeed = -ParameterSettings::instance().drill_wacom_pressure_weight * pressure * pressure * t;
            orientation = Matrix4::rotationY(tiltX) * Matrix4::rotationX(tiltY);
            if (penDown) lateral();
        }
    }
    recompute();
}

}  // namespace tsr
