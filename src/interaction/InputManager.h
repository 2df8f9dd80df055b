#pragma once
#include <functional>
#include <memory>

#include "interaction/Interactor.h"
#include "settings/InputMode.h"

namespace tsr {

/// Receives every pointer, wheel and pen event of the view and drives the drilling simulation each tick.
class InputManager {
public:
    static InputManager& instance();
    static void setInstanceForTesting(InputManager* replacement);

    /// A manager with its own MouseInteractor on the process's drill and light.
    InputManager();
    /// A manager with a given interactor (tests).
    explicit InputManager(std::unique_ptr<Interactor> interactor);

    void handleEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind);
    void update(float windowWidth, float windowHeight, float widgetWidth, float widgetHeight, int windowX,
                int windowY, int widgetGlobalX, int widgetGlobalY);
    void setMode(int mode);
    void setCaptured(bool on);
    void markViewChanging();
    bool isViewChanging() const;

    const Matrix4& viewMatrix() const { return interactor->viewMatrix; }
    const Matrix4& viewInverse() const { return interactor->viewInverse; }
    Vector3 cameraPosition() const;
    Vector3 cameraDirection() const;
    Vector3 cameraUp() const;

    // Navigation slider steps of the main window.
    void rotationStep(double d) { interactor->sliderRotation(d); }
    void elevationStep(double d) { interactor->sliderElevation(d); }
    void xStep(double d) { interactor->sliderX(d); }
    void yStep(double d) { interactor->sliderY(d); }
    void zStep(double d) { interactor->sliderZ(d); }

    /// The overlay's tweak bars: take (x, y, leftDown), answer whether they used the event.
    std::function<bool(int x, int y, bool leftDown)> forwardPointer;
    /// The overlay in captured mode: widget size, pointer on screen, widget origin, left button.
    std::function<void(float widgetWidth, float widgetHeight, int screenX, int screenY, int originX,
                       int originY, bool leftDown)>
        trackCapturedPointer;

    /// When set, the simulation drives the drill: Drill-mode events go here instead of the interactor's
    /// steering, and the per-tick update leaves the drill alone.
    std::function<void(QMouseEvent*, QWheelEvent*, QTabletEvent*, EventKind)> drillEventSink;

    std::unique_ptr<Interactor> interactor;
    int mode = Paused;
    int previousMode = Paused;
    bool captured = false;
    bool leftDown = false;
    int pointerX = 0, pointerY = 0;
    float widgetWidth = 512, widgetHeight = 512;
    float windowWidth = 512, windowHeight = 512;
    int windowX = 0, windowY = 0;
    int widgetGlobalX = 0, widgetGlobalY = 0;
};

}  // namespace tsr
