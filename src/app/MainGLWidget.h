#pragma once
#include <GL/glew.h>

#include "app/MainWindowForm.h"
#include "app/RedrawGate.h"
#include "app/ViewDialogs.h"

#include <QDir>
#include <QImage>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QMainWindow;
class QTimer;

namespace tsr {

class FramebufferPool;
class InputManager;
class SimulationHost;
class ShaderContext;
class VolumeData;
class VolumeRenderer;

/// Rest and last-applied values of the navigation sliders, which act as relative controls.
struct NavigationSliders {
    int elevationValue = 0, elevationApplied = 0;
    int rotationValue = 0, rotationApplied = 0;
    int positionValue = 0;
    int positionMaximum = 0, positionMinimum = 0;
    int xApplied = 0, yApplied = 0, zApplied = 0;
    bool dirty = false;  // a slider has moved the camera since the last resynchronisation
};

/// The OpenGL view in the centre of the main window: runs the intro, one simulation tick and one frame
/// per timer tick, forwards pointer input and turns keys into actions. Its slots are what the main
/// window's controls drive; each delegates to the helper of its area.
class MainGLWidget : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit MainGLWidget(QWidget* parent = nullptr);
    ~MainGLWidget() override;

    QSize sizeHint() const override { return {512, 512}; }
    QSize minimumSizeHint() const override { return {256, 256}; }

    /// The form and window the slots act on (not owned; they outlive the view's use of them).
    void setForm(MainWindowForm* form, QMainWindow* mainWindow);

    /// The settings observer: sets every control from the settings. Calls from another thread are
    /// queued to the view's thread.
    void updateGuiFromSettings();

    /// Resynchronises the navigation sliders to their rest values without moving the camera.
    void resyncNavigationSliders();
    /// Carries out the tool menu's selection on the release of the Control key.
    void applyToolSelection(int selected);
    /// One intro step (the volume is loaded at step 2).
    void introTick();
    /// One simulation tick (everything of a paint but drawing).
    void simulationTick();
    /// Creates the simulation over the loaded volume and starts its thread (after the intro's load).
    void startSimulation();
    /// Counts a frame (unless told otherwise: the ticks without one); once a second shows the frame and
    /// simulation rates at the right of the status bar.
    void showRates(bool countFrame = true);
    /// What the picture depends on now (camera, mode, the simulation's bur, animations).
    ViewState viewState() const;
    /// The view size of the last resizeGL, which the overlay and the screenshot use.
    QSize pixelSize() const { return pixelSize_; }

public slots:
    // The order of this table is the slot order the controls are wired by.
    void setFrontClipDist(int v);
    void updateRotation(int v);
    void updateElevation(int v);
    void updateXpos(int v);
    void updateYpos(int v);
    void updateZpos(int v);
    void resetNavigation();
    void toggleNavigation();
    void toggleNavigationDrill();
    void toggleNavigationLight();
    void togglePause();
    void toggleDrillType(bool on);
    void undoDrilling();
    void updateOpenGL();
    void updateIsoLevel(int v);
    void updateTranparencyLevel(int v);
    void updateStepsize(int v);
    void updateShadowStepsize(int v);
    void updateBoneTransparency(int v);
    void toggleRenderGrid();
    void toggleGraphics();
    void toggleStereo();
    void updateWarningLevel(int v);
    void toggleHeadmount(bool on);
    void toggleLight(bool on);
    void updateIndividualTransparencyLevels(int v);
    void updateSegmentColorInfo(bool on);
    void selectBackgroundColor();
    void selectDuraColor();
    void selectSinusColor();
    void selectFacialisColor();
    void selectCnsColor();
    void selectPlsColor();
    void selectDrumColor();
    void selectStapesColor();
    void selectMalleusColor();
    void selectIncusColor();
    void selectCarotisColor();
    void selectTrigeminusColor();
    void selectVertebralColor();
    void selectTubaColor();
    void toggleMalleus(bool on);
    void toggleStapes(bool on);
    void toggleIncus(bool on);
    void toggleInnerEarSpaces(bool on);
    void restoreVisualSettings();
    void updateHapticsDepthOffset(int slider_val);
    void updateHapticsScale(double value);
    void saveSession();
    void loadSession();
    void resetSession();
    void showHelp();
    void toggle_drill_suctiontool(bool on);
    void updateSharpDrillStrength(int v);
    void updateDiamondDrillStrength(int v);
    void grabFrameBuffer();
    void changeScreenDumpDir();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    /// Any input anywhere in the program (a control moved, a key, the pointer) asks for a frame.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // State read and written by the area helpers and the tests.
    QTimer* updateTimer = nullptr;  // owned through the Qt parent chain
    ShaderContext* shaderContext = nullptr;
    FramebufferPool* framebufferPool = nullptr;
    MainWindowForm* form = nullptr;
    QMainWindow* mainWindow = nullptr;
    std::unique_ptr<VolumeRenderer> renderer;
    /// The drilling simulation on its own thread; null until the volume is loaded.
    std::unique_ptr<SimulationHost> simulation;
    /// Relative steering of the bur (the Drill tab's "Classic steering"); pointing otherwise.
    bool classicSteering = false;
    /// A 3D mouse was found at start: it steers the bur.
    bool hasDevice = false;
    /// Whether bone hid the bur in the last frame (its outline is drawn).
    bool burOutlined = false;
    InputManager* inputManager = nullptr;
    VolumeData* volume = nullptr;
    NavigationSliders navigation;
    bool introActive = true;
    int introStep = 0;
    bool glReady = false;
    bool guiSynced = false;
    bool toolMenuKeyHeld = false;
    bool drillKeyHeld = false;
    QDir screenshotDir;
    QImage watermark;
    /// File, directory and colour dialogs and the browser; tests replace them.
    ViewDialogs dialogs;
    /// Ticks since start (the navigation sliders resynchronise every 100).
    int tickCount = 0;
    /// The stereo setting seen by the previous paint.
    bool lastStereo = false;
    /// Draw on demand: the timer ticks every 5 ms, a frame is drawn only when one is due.
    RedrawGate redraw;
    /// How long the paused overview goes on turning after the last input (one full turn).
    double overviewTurnSeconds = 32.0;
    /// The timer's tick ran the simulation tick since the last paint.
    bool tickedSincePaint = false;
    /// The last program status line, shown again after a notice.
    QString programStatus;
    int noticeGeneration = 0;

private:
    void drawBurOutline();
    int overlayHint() const;

    QSize pixelSize_{512, 512};
    // the frame and simulation rates shown once a second at the right of the status bar
    QLabel* ratesLabel_ = nullptr;
    std::int64_t ratesSince_ = 0;
    int framesSince_ = 0;
    std::uint64_t stepsAtRates_ = 0;
    bool ratesShowedStill_ = false;
    // when the surgery clock label was last set, and the frame count then
    std::int64_t clockShownNs_ = 0;
    std::uint64_t clockFrames_ = 0;
    std::int64_t lastInputNs_ = 0;  // SimulationThread::now() of the last input event
};

}  // namespace tsr
