#pragma once
#include "math/Matrix4.h"
#include "math/Vector3.h"
#include "settings/InputMode.h"

class QMouseEvent;
class QWheelEvent;
class QTabletEvent;

namespace tsr {

class DrillingTool;
class LightSource;

/// Kinds of input events the view forwards.
enum EventKind { Press = 0, Release = 1, Move = 2, DoubleClick = 3, Wheel = 4, Tablet = 5 };

/// Base of the interactors: the camera navigation state, the input samples, the light and navigation
/// handlers.
class Interactor {
public:
    Interactor(DrillingTool* drill, LightSource* light);
    virtual ~Interactor() = default;
    Interactor(const Interactor&) = delete;
    Interactor& operator=(const Interactor&) = delete;

    /// Per-tick update (drill steering).
    virtual void tick() = 0;
    /// Event handling in drilling mode.
    virtual void handleDrillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet,
                                  EventKind kind) = 0;

    /// Updates the input samples and dispatches by mode.
    void handleEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind);
    /// Counts the view-changing time down and runs the Paused and Resuming transitions.
    void navigationTick();

    /// Rebuilds viewMatrix, viewInverse and translationSpeed.
    void recompute();
    void rotate(double d);
    void elevate(double d);
    void pan(double dx, double dy, double wheel);
    void markViewChanging();

    // Main-window slider entry points (difference to the previous slider value), each followed by
    // recompute().
    void sliderRotation(double d);
    void sliderElevation(double d);
    void sliderX(double d);
    void sliderY(double d);
    void sliderZ(double d);

    /// Starts a transition from the current pose (setMode into Paused or Resuming).
    void startTransition();
    /// Lets the light follow the head when the light is head-mounted.
    void lightFollowsHead();

    int mode = Paused;

    // input samples
    int previousX = 0, previousY = 0;
    int currentX = 0, currentY = 0;
    double dx = 0.0, dy = 0.0;
    bool viewChanging = false;
    double viewChangingRemaining = -10.0;
    double removalScale = 1.0;

    // navigation state
    double rotation = 0.0;
    double elevation = 0.0;
    Vector3 translation;
    Vector3 pivot;
    double wheelAmount = 0.0;
    float translationSpeed = 0.5f;
    bool penDown = false;
    float transitionProgress = 0.0f;
    float transitionStartRotation = 0.0f;
    float transitionStartElevation = 0.0f;
    Vector3 transitionStartTranslation;
    Matrix4 pivotMatrix, rotationMatrix, elevationMatrix, translationMatrix;
    Matrix4 viewMatrix, viewInverse;

    DrillingTool* drill = nullptr;
    LightSource* light = nullptr;

protected:
    void handleNavigationEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind);
    void handleLightEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind);
    void transitionStep(double step, float targetRotation, float targetElevation,
                        const Vector3& targetTranslation, bool spinWhenDone);

    static double clampElevation(double e);
    static double wrapAngle(double r);
};

/// Mouse, wheel and pen: navigation, light movement and drill steering.
class MouseInteractor : public Interactor {
public:
    MouseInteractor(DrillingTool* drill, LightSource* light);

    void tick() override;
    void handleDrillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet,
                          EventKind kind) override;

    double pushSpeed = 0.0;
    bool drillKey = false;
    Matrix4 orientation;

    /// Smoothed pen tilts in radians, shared by the whole process.
    static float tiltX;
    static float tiltY;
};

}  // namespace tsr
