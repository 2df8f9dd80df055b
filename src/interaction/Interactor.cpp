/*
 * Turns pointer, wheel, pen and slider input into a rotation, an elevation and a translation, and
 * builds the view matrix and its inverse from them. The helpers change the raw values, so
 * recompute has to follow before the matrices are read. handleEvent serves the interactive modes,
 * while navigationTick moves the view in Paused and Resuming, starting from the pose that
 * startTransition saved. Both paths cap the frame time at one second and restart the same
 * view-changing countdown.
 */
#include "interaction/Interactor.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "interaction/LightSource.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"

namespace tsr {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Frame time in seconds, capped so that one slow frame cannot make a drag or slider step jump far.
double dtc() {
    return std::min(FrameTimer::instance().dt, 1.0);
}

// Requires exactly this button: with left and right held together neither test passes, so a drag
// does not rotate and pan at once.
bool onlyButton(const QMouseEvent* e, Qt::MouseButton b) {
    return e && e->buttons() == b;
}

}  // namespace

Interactor::Interactor(DrillingTool* drillTool, LightSource* lightSource)
    : drill(drillTool), light(lightSource) {}

// Maps an angle into 0 up to but excluding 2π: -1 becomes about 5.283 and 7 about 0.717. Infinite
// or NaN input gives 0.
double Interactor::wrapAngle(double r) {
    if (!std::isfinite(r)) return 0.0;
    r = std::fmod(r, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    // -1e-17 + 2π rounds to 2π itself
    return r >= kTwoPi ? 0.0 : r;
}

double Interactor::clampElevation(double e) {
    const auto& s = ParameterSettings::instance();
    e = std::min(e, static_cast<double>(s.max_elevation_angle));
    // The lower limit is applied last, so it wins if the settings ever hold a minimum above the
    // maximum.
    return std::max(e, static_cast<double>(s.min_elevation_angle));
}

void Interactor::recompute() {
    pivotMatrix = Matrix4::translation(pivot.x(), pivot.y(), pivot.z());
    rotationMatrix = Matrix4::eulerRotation(0.0f, static_cast<float>(rotation), 0.0f);
    elevationMatrix = Matrix4::eulerRotation(static_cast<float>(elevation), 0.0f, 0.0f);
    translationMatrix = Matrix4::translation(translation.x(), translation.y(), translation.z());
    // Read from right to left: the pivot shift comes first, then the turn about y, the tilt about
    // x and the final translation. Swapping factors would change the point the view turns around.
    viewMatrix = translationMatrix * elevationMatrix * rotationMatrix * pivotMatrix;
    viewInverse = viewMatrix.inverse();
    // Panning speeds up with distance: a depth of -4 gives 0.1. The floor of 0.25 keeps the speed
    // at 0.00625 or more, so panning still works at depth zero.
    translationSpeed = std::max(std::abs(translation.z()), 0.25f) * 0.025f;
}

void Interactor::markViewChanging() {
    viewChanging = true;
    viewChangingRemaining = ParameterSettings::instance().navigation_time;
}

// Changes the angle but not the matrices. A drag of 10 pixels in a 0.02 s frame lowers the
// rotation by 0.02 radians.
void Interactor::rotate(double d) {
    rotation = wrapAngle(rotation - 0.1 * dtc() * d);
    markViewChanging();
}

void Interactor::elevate(double d) {
    elevation = clampElevation(elevation - 0.1 * dtc() * d);
    markViewChanging();
}

void Interactor::pan(double panDx, double panDy, double wheel) {
    const double t = dtc();
    translation.x() += static_cast<float>(t * translationSpeed * panDx);
    // Negated because widget y grows downwards while the view's y grows upwards.
    translation.y() += static_cast<float>(-t * translationSpeed * panDy);
    translation.z() += static_cast<float>(0.25 * wheel);  // depth steps ignore frame time
    markViewChanging();
}

void Interactor::sliderRotation(double d) {
    rotate(d);
    recompute();
}

void Interactor::sliderElevation(double d) {
    elevate(d);
    recompute();
}

void Interactor::sliderX(double d) {
    translation.x() += static_cast<float>(0.25 * dtc() * translationSpeed * d);
    recompute();
}

void Interactor::sliderY(double d) {
    translation.y() += static_cast<float>(0.25 * dtc() * translationSpeed * d);
    recompute();
}

void Interactor::sliderZ(double d) {
    translation.z() += static_cast<float>(0.25 * dtc() * translationSpeed * d);
    recompute();
}

void Interactor::lightFollowsHead() {
    if (!light || !ParameterSettings::instance().light_source_headmounted) return;
    light->followHead(elevation, rotation);
}

// Saves the present pose as the start of the blend in transitionStep. Without the reset to 0, a
// finished earlier transition would count as already complete.
void Interactor::startTransition() {
    transitionProgress = 0.0f;
    transitionStartRotation = static_cast<float>(wrapAngle(rotation));
    transitionStartElevation = static_cast<float>(elevation);
    transitionStartTranslation = translation;
}

void Interactor::handleEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind) {
    if (tablet) {
        currentX = static_cast<int>(tablet->position().x());
        currentY = static_cast<int>(tablet->position().y());
    } else if (mouse) {
        currentX = static_cast<int>(mouse->position().x());
        currentY = static_cast<int>(mouse->position().y());
    }
    // The deltas are updated before the mode is looked at, so movement during Paused is not
    // applied as one large jump later. A wheel event without mouse or tablet leaves the position
    // as it was and gives 0.
    dx = currentX - previousX;
    dy = currentY - previousY;
    previousX = currentX;
    previousY = currentY;

    switch (mode) {
        case Navigate:
            handleNavigationEvent(mouse, wheel, tablet, kind);
            break;
        case MoveLight:
            handleLightEvent(mouse, wheel, tablet, kind);
            break;
        case Drill:
            handleDrillEvent(mouse, wheel, tablet, kind);
            break;
        default:  // Paused and Resuming ignore input
            break;
    }
}

void Interactor::handleNavigationEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet,
                                       EventKind kind) {
    // Cleared so that a drag after a wheel step passes no leftover depth to pan.
    wheelAmount = 0.0;
    if (kind == Press) markViewChanging();
    if (kind == Move && onlyButton(mouse, Qt::LeftButton)) {
        rotate(dx);
        elevate(dy);
    } else if (kind == Move && onlyButton(mouse, Qt::RightButton)) {
        pan(dx, dy, wheelAmount);
    } else if (kind == Wheel && wheel) {
        // A usual wheel notch of 120 gives about 0.117, which pan scales by 0.25 to a depth step
        // of about 0.029.
        wheelAmount = wheel->angleDelta().y() / 1024.0;
        pan(0.0, 0.0, wheelAmount);
    } else if (kind == Tablet && tablet) {
        if (tablet->type() == QEvent::TabletPress) {
            penDown = true;
        } else if (tablet->type() == QEvent::TabletRelease) {
            penDown = false;
        } else if (penDown) {
            // light pressure turns the view, firm pressure moves it
            if (tablet->pressure() > 0.6) {
                pan(dx, dy, wheelAmount);
            } else {
                rotate(dx);
                elevate(dy);
            }
        }
    }
    recompute();
    lightFollowsHead();
}

void Interactor::handleLightEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent*, EventKind kind) {
    if (!light) return;
    const double t = dtc();
    if (kind == Move && onlyButton(mouse, Qt::LeftButton)) {
        light->rotation += -0.25 * t * dx;
        light->elevation = clampElevation(light->elevation - 0.25 * t * dy);
    } else if (kind == Wheel && wheel) {
        wheelAmount = 0.05 * wheel->angleDelta().y();
        // With a 120 notch the amount is 6, so a 0.02 s frame brings the light 0.12 closer, kept
        // within 1 and 3.
        light->distance = std::clamp(light->distance - t * wheelAmount, 1.0, 3.0);
    }
    light->recompute();
}

void Interactor::transitionStep(double step, float targetRotation, float targetElevation,
                                const Vector3& targetTranslation, bool spinWhenDone) {
    // Taken before progress advances, so the step that reaches 1 still blends and lands on the
    // target. From 0.9, a step of 0.5 is capped to 1 and gives exactly the target pose.
    const bool arriving = transitionProgress < 1.0f;
    transitionProgress = std::min(transitionProgress + static_cast<float>(step), 1.0f);
    if (arriving) {
        // the step that ends the transition lands on the target itself, however long it was: a first
        // tick after a slow start-up must not leave the view where it began
        const float t = transitionProgress;
        // Blends the plain numbers: from 6.0 to 1.0 the halfway value is 3.5. Wrapping happens
        // once at the end.
        rotation =
            t * targetRotation + (1.0f - t) * transitionStartRotation;  // not wrapped while interpolating
        elevation = clampElevation(t * targetElevation + (1.0f - t) * transitionStartElevation);
        translation = targetTranslation * t + transitionStartTranslation * (1.0f - t);
        if (t >= 1.0f) {
            rotation = wrapAngle(rotation);
            if (!spinWhenDone)
                mode = Navigate;  // the manager keeps reporting Resuming until its next setMode
        }
    } else if (spinWhenDone) {
        rotation = wrapAngle(rotation + 0.2 * step);  // the paused overview turns slowly
    } else {
        mode = Navigate;  // the manager keeps reporting Resuming until its next setMode
    }
    // Repeated on each step, so the view stays marked as changing during the transition and the
    // slow paused turn.
    markViewChanging();
    recompute();
    lightFollowsHead();
}

void Interactor::navigationTick() {
    const double dt = FrameTimer::instance().dt;
    // Counts down before the transition step, which may mark the view as changing again in the
    // same tick.
    viewChangingRemaining -= std::min(dt, 1.0);
    if (viewChangingRemaining < 0.0) viewChanging = false;

    // A NaN frame time becomes a zero step, since NaN would otherwise spread into the progress and
    // the pose. As steps are in seconds, a transition takes one second in total.
    const double step = std::isnan(dt) ? 0.0 : std::min(dt, 1.0);
    const auto& s = ParameterSettings::instance();
    if (mode == Paused) {
        transitionStep(step, s.initial_rotation, s.initial_elevation, s.initialTranslation, true);
    } else if (mode == Resuming) {
        transitionStep(step, s.start_operation_rotation, s.start_operation_elevation,
                       s.start_operation_translation, false);
    }
}

}  // namespace tsr
