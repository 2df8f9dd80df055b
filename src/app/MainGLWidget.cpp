#include <GL/glew.h>

#include "app/MainGLWidget.h"

#include "app/DrillControls.h"
#include "app/GuiRefresh.h"
#include "app/ModuleBridge.h"
#include "app/NavigationControls.h"
#include "app/RenderControls.h"
#include "app/SegmentControls.h"
#include "app/ReplayControls.h"
#include "app/SessionControls.h"
#include "app/SimulationHost.h"
#include "app/StartUp.h"
#include "app/TraineeFeedback.h"
#include "app/ViewFrame.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "loaders/ImageLoader.h"
#include "render/FramebufferPool.h"
#include "render/ShaderContext.h"
#include "render/VolumeRenderer.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/MemberFunctionHandler.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"
#include "volume/VolumeManager.h"

#include <GL/glu.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace tsr {

using segments::Colour;

MainGLWidget::MainGLWidget(QWidget* parent) : QOpenGLWidget(parent), screenshotDir(QDir::current()) {
    dialogs = ViewDialogs::standard(this);
    // every key goes to the view, also while a dock control has the focus (takes effect once mapped)
    grabKeyboard();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // creates the settings (which read their file) and the drilling tool
    inputManager = &InputManager::instance();
    bridge::startSound();
    ParameterSettings::instance().addObserver(
        new MemberFunctionHandler<MainGLWidget>(this, &MainGLWidget::updateGuiFromSettings));
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
    lastInputNs_ = SimulationThread::now();
    // "../Screenshots", or the parent of the working directory when there is none
    QDir screenshots = QDir::current();
    screenshots.cdUp();
    screenshots.cd("Screenshots");
    screenshotDir = screenshots;
    watermark.load("../Data/Textures/wm.png");  // a missing watermark leaves screenshots unmarked
}

MainGLWidget::~MainGLWidget() {
    // the simulation thread drills the volume the renderer uploads: it stops first
    if (simulation) simulation->stop();
    inputManager->drillEventSink = nullptr;
    // the renderer's GL objects belong to this view's context
    makeCurrent();
    renderer.reset();
    doneCurrent();
}

void MainGLWidget::setForm(MainWindowForm* f, QMainWindow* window) {
    form = f;
    mainWindow = window;
}

void MainGLWidget::updateGuiFromSettings() {
    redraw.request();
    if (QThread::currentThread() != thread()) {
        // the widgets may only be touched on their own thread
        QMetaObject::invokeMethod(
            this, [this] { updateGuiFromSettings(); }, Qt::QueuedConnection);
        return;
    }
    gui::refreshFromSettings(*this);
}

void MainGLWidget::resyncNavigationSliders() {
    navigation::resync(*this);
}

void MainGLWidget::applyToolSelection(int selected) {
    drill::applyToolSelection(*this, selected);
}

// ---- slots -----------------------------------------------------------------------------------------------

void MainGLWidget::setFrontClipDist(int v) {
    rendering::setFrontClipDistance(*this, v);
}
void MainGLWidget::updateRotation(int v) {
    navigation::sliderMoved(*this, navigation::Axis::Rotation, v);
}
void MainGLWidget::updateElevation(int v) {
    navigation::sliderMoved(*this, navigation::Axis::Elevation, v);
}
void MainGLWidget::updateXpos(int v) {
    navigation::sliderMoved(*this, navigation::Axis::X, v);
}
void MainGLWidget::updateYpos(int v) {
    navigation::sliderMoved(*this, navigation::Axis::Y, v);
}
void MainGLWidget::updateZpos(int v) {
    navigation::sliderMoved(*this, navigation::Axis::Z, v);
}
void MainGLWidget::resetNavigation() {
    navigation::resetView(*this);
}
void MainGLWidget::toggleNavigation() {
    navigation::navigate(*this);
}
void MainGLWidget::toggleNavigationDrill() {
    navigation::drill(*this);
}
void MainGLWidget::toggleNavigationLight() {
    navigation::moveLight(*this);
}
void MainGLWidget::togglePause() {
    sessions::togglePause(*this);
}
void MainGLWidget::toggleDrillType(bool) {}
void MainGLWidget::undoDrilling() {
    drill::undo(*this, true);
}
void MainGLWidget::updateOpenGL() {
    if (isVisible()) {
        if (!glReady || introActive) {
            repaint();
            return;
        }
        // the tick runs at the timer's rate (navigation, transitions, the surgery clock); the picture
        // only when something it shows has changed
        simulationTick();
        tickedSincePaint = true;
        showRates(false);
        if (renderer) {
            ParameterSettings& s = ParameterSettings::instance();
            const RenderParams now = paramsFromSettings(s, renderer->params());
            // the stereo bar shows the separation the stereo frames use (set here, between frames)
            if (s.use_stereo) s.eye_separation = now.eyeSeparation();
            // a setting the picture shows changed without an event (a reload)
            if (now != renderer->params()) redraw.request();
        }
        if (redraw.frameDue(viewState())) repaint();
        return;
    }
    // before the window is shown (splash): a render of the widget's own framebuffer initialises GL and
    // runs the intro
    QOpenGLWidget::grabFramebuffer();
}
void MainGLWidget::updateIsoLevel(int v) {
    rendering::setIsoLevel(*this, v);
}
void MainGLWidget::updateTranparencyLevel(int v) {
    rendering::setTransparencyLevel(*this, v);
}
void MainGLWidget::updateStepsize(int v) {
    rendering::setStepsize(*this, v);
}
void MainGLWidget::updateShadowStepsize(int v) {
    rendering::setShadowStepsize(*this, v);
}
void MainGLWidget::updateBoneTransparency(int v) {
    rendering::setBoneTransparency(*this, v);
}
void MainGLWidget::toggleRenderGrid() {
    rendering::toggleGrid(*this);
}
void MainGLWidget::toggleGraphics() {
    rendering::toggleGraphics(*this);
}
void MainGLWidget::toggleStereo() {
    rendering::toggleStereo(*this);
}
void MainGLWidget::updateWarningLevel(int v) {
    drill::setWarningLevel(v);
}
void MainGLWidget::toggleHeadmount(bool on) {
    rendering::setHeadmounted(*this, on);
}
void MainGLWidget::toggleLight(bool on) {
    rendering::setLighting(*this, on);
}
void MainGLWidget::updateIndividualTransparencyLevels(int) {
    segments::opacitiesFromSliders(*this);
}
void MainGLWidget::updateSegmentColorInfo(bool) {
    segments::colourSwitchesChanged(*this);
}
void MainGLWidget::selectBackgroundColor() {
    rendering::selectBackgroundColour(*this);
}
void MainGLWidget::selectDuraColor() {
    segments::selectColour(*this, Colour::Dura);
}
void MainGLWidget::selectSinusColor() {
    segments::selectColour(*this, Colour::Sinus);
}
void MainGLWidget::selectFacialisColor() {
    segments::selectColour(*this, Colour::Facialis);
}
void MainGLWidget::selectCnsColor() {
    segments::selectColour(*this, Colour::Cns);
}
void MainGLWidget::selectPlsColor() {
    segments::selectColour(*this, Colour::Pls);
}
void MainGLWidget::selectDrumColor() {
    segments::selectColour(*this, Colour::Drum);
}
void MainGLWidget::selectStapesColor() {
    segments::selectColour(*this, Colour::Stapes);
}
void MainGLWidget::selectMalleusColor() {
    segments::selectColour(*this, Colour::Malleus);
}
void MainGLWidget::selectIncusColor() {
    segments::selectColour(*this, Colour::Incus);
}
void MainGLWidget::selectCarotisColor() {
    segments::selectColour(*this, Colour::Carotis);
}
void MainGLWidget::selectTrigeminusColor() {
    segments::selectColour(*this, Colour::Trigeminus);
}
void MainGLWidget::selectVertebralColor() {
    segments::selectColour(*this, Colour::Vertebral);
}
void MainGLWidget::selectTubaColor() {
    segments::selectColour(*this, Colour::Tuba);
}
void MainGLWidget::toggleMalleus(bool on) {
    segments::include(*this, Colour::Malleus, on);
}
// the button reads "Include Drum Segment": it drives the drum
void MainGLWidget::toggleStapes(bool on) {
    segments::include(*this, Colour::Drum, on);
}
void MainGLWidget::toggleIncus(bool on) {
    segments::include(*this, Colour::Incus, on);
}
void MainGLWidget::toggleInnerEarSpaces(bool on) {
    segments::include(*this, Colour::Pls, on);
}
void MainGLWidget::restoreVisualSettings() {
    segments::restoreDefaults(*this);
}
void MainGLWidget::updateHapticsDepthOffset(int slider_val) {
    drill::setHapticsDepthOffset(slider_val);
}
void MainGLWidget::updateHapticsScale(double value) {
    drill::setHapticsScale(value);
}
void MainGLWidget::saveSession() {
    sessions::saveSession(*this);
}
void MainGLWidget::loadSession() {
    sessions::loadSession(*this);
}
void MainGLWidget::resetSession() {
    sessions::resetSession(*this);
}
void MainGLWidget::showHelp() {
    sessions::showHelp(*this);
}
void MainGLWidget::toggle_drill_suctiontool(bool on) {
    drill::setToolActive(on);
}
void MainGLWidget::updateSharpDrillStrength(int v) {
    drill::setSharpStrength(v);
}
void MainGLWidget::updateDiamondDrillStrength(int v) {
    drill::setDiamondStrength(v);
}
void MainGLWidget::grabFrameBuffer() {
    sessions::grabFrameBuffer(*this);
}
void MainGLWidget::changeScreenDumpDir() {
    sessions::changeScreenDumpDir(*this);
}

// ---- input -----------------------------------------------------------------------------------------------

void MainGLWidget::mousePressEvent(QMouseEvent* e) {
    inputManager->handleEvent(e, nullptr, nullptr, Press);
}

void MainGLWidget::mouseReleaseEvent(QMouseEvent* e) {
    inputManager->handleEvent(e, nullptr, nullptr, Release);
    if (navigation.dirty) resyncNavigationSliders();
}

void MainGLWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    inputManager->handleEvent(e, nullptr, nullptr, DoubleClick);
}

void MainGLWidget::mouseMoveEvent(QMouseEvent* e) {
    inputManager->handleEvent(e, nullptr, nullptr, Move);
}
void MainGLWidget::wheelEvent(QWheelEvent* e) {
    inputManager->handleEvent(nullptr, e, nullptr, Wheel);
}

void MainGLWidget::tabletEvent(QTabletEvent* e) {
    inputManager->handleEvent(nullptr, nullptr, e, Tablet);
    e->accept();  // no synthesised mouse events on top of the pen's
}

void MainGLWidget::showEvent(QShowEvent* e) {
    QOpenGLWidget::showEvent(e);
    // a grab before the window is mapped does nothing: take it once the view is on screen
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !QWidget::keyboardGrabber()) grabKeyboard();
    });
}

void MainGLWidget::keyPressEvent(QKeyEvent* e) {
    const int mode = inputManager->mode;
    // held keys repeat; only the bur size and undo keys act on every repeat
    const bool repeat = e->isAutoRepeat();
    switch (e->key()) {
        case Qt::Key_Escape:
            if (!repeat && mainWindow) mainWindow->close();
            break;
        case Qt::Key_Space:
            if (repeat || mode == Paused) break;
            if (renderer) renderer->invalidateCaches();
            if (mode == Drill) {
                inputManager->setCaptured(false);
            } else {
                inputManager->setCaptured(!inputManager->captured);
                bridge::stopSound();
            }
            toggleNavigation();
            break;
        case Qt::Key_D:
            drillKeyHeld = true;
            break;
        case Qt::Key_G:
            if (!repeat) grabFrameBuffer();
            break;
        case Qt::Key_U:
            // a stopped live simulation would undo on its restart
            if (!replay::active(*this)) drill::undo(*this, false);
            break;
        case Qt::Key_R:
            if (!repeat && !replay::active(*this)) drill::bringBack(*this);
            break;
        case Qt::Key_Up:
            drill::stepBur(*this, +1);
            break;
        case Qt::Key_Down:
            drill::stepBur(*this, -1);
            break;
        case Qt::Key_Control:
            if (repeat || mode == Paused || (mode != Drill && !inputManager->captured)) break;
            if (renderer) renderer->invalidateCaches();
            inputManager->setCaptured(true);
            toggleNavigation();
            toolMenuKeyHeld = true;
            break;
        case Qt::Key_F1:
            if (!repeat && renderer) {
                makeCurrent();
                renderer->reloadShaders();
            }
            break;
        default:
            QOpenGLWidget::keyPressEvent(e);
    }
}

void MainGLWidget::keyReleaseEvent(QKeyEvent* e) {
    if (e->isAutoRepeat()) return;  // the key is still held
    const int mode = inputManager->mode;
    switch (e->key()) {
        case Qt::Key_D:
            drillKeyHeld = false;
            break;
        case Qt::Key_Control:
            // the menu key is released in every mode, or the menu would stay open after a mode change
            toolMenuKeyHeld = false;
            if (mode == Paused || (mode != Drill && !inputManager->captured)) break;
            Log::instance().line() << "control off";
            applyToolSelection(bridge::toolMenuSelection());
            break;
        default:
            QOpenGLWidget::keyReleaseEvent(e);
    }
}

// ---- GL --------------------------------------------------------------------------------------------------

void MainGLWidget::initializeGL() {
    makeCurrent();
    shaderContext = &ShaderContext::instance();
    framebufferPool = &FramebufferPool::instance();
    framebufferPool->setDefaultFramebuffer(defaultFramebufferObject());

    renderer = std::make_unique<VolumeRenderer>();
    renderer->setViewChangingHook([this] { inputManager->markViewChanging(); });
    std::string error;
    if (!renderer->setUp(&error))
        refuseStartUp(*this, "renderer set-up failed: " + error, "cannot start the renderer: " + error);
    // tools draw without the ear and drape; the program does not
    if (!renderer->sceneMeshes()) refuseStartUp(*this, renderer->sceneMeshes());

    initImageLibrary();
    if (!bridge::startOverlay(&error)) {
        refuseStartUp(*this, "AntTweakBar initialization failed:" + error,
                      "cannot start the overlay: " + error);
    }
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_MULTISAMPLE);
    glReady = true;

    ParameterSettings::instance().notifyObservers();
    inputManager->setMode(Paused);
}

void MainGLWidget::resizeGL(int width, int height) {
    pixelSize_ = QSize(width, height);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0, height > 0 ? static_cast<double>(width) / height : 1.0, 0.01, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    if (renderer) renderer->resize(width, height);
    bridge::resizeOverlay(width, height);
}

void MainGLWidget::introTick() {
    if (introStep == 2) {
        VolumeManager& manager = VolumeManager::instance();
        if (const VolumeResult loaded = manager.loadVolumes(); !loaded)
            refuseStartUp(*this, "Start-up aborted: " + loaded.message,
                          "cannot load the volume data: " + loaded.message);
        // a missing colour volume is no reason to stop, but the trainee should know why the bone is plain
        if (!manager.warning().empty())
            sessions::showStatus(*this, QString::fromStdString(manager.warning()));
        renderer->setParams(paramsFromSettings(ParameterSettings::instance(), renderer->params()));
        renderer->buildColourTable();
        renderer->buildAlphaTable();
        renderer->buildBoneTransparencyTable();
        volume = manager.volumeData();
        DrillingTool::instance().setVolume(volume);
        renderer->setVolume(volume);
        startSimulation();
    }
    if (introStep > 9) introActive = false;
    ++introStep;
}

void MainGLWidget::startSimulation() {
    if (!volume || simulation) return;
    DrillingTool& drill = DrillingTool::instance();
    simulation = std::make_unique<SimulationHost>(*volume, drill, drill.soundSink);
    inputManager->drillEventSink = [this](QMouseEvent* m, QWheelEvent* w, QTabletEvent* t, EventKind kind) {
        simulation->drillEvent(m, w, t, kind, width(), height());
    };
    // a 3D mouse, when one is plugged in, steers the bur (unless classic steering is chosen)
    hasDevice = simulation->openDevice();
    simulation->start();
    feedback::volumeLoaded(*this);
}

void MainGLWidget::simulationTick() {
    ++tickCount;
    FrameTimer& timer = FrameTimer::instance();
    timer.advance();
    if (renderer) renderer->updateClipPlane();

    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QWidget* window = mainWindow ? static_cast<QWidget*>(mainWindow) : this;
    // the paused overview turns while someone is at the simulator; left alone it holds still after a
    // full turn (and costs nothing) until the next input
    const bool overviewResting = inputManager->mode == Paused && inputManager->interactor &&
                                 inputManager->interactor->transitionProgress >= 1.0f &&
                                 SimulationThread::now() - lastInputNs_ > overviewTurnSeconds * 1e9;
    if (!overviewResting)
        inputManager->update(window->width(), window->height(), width(), height(), window->x(), window->y(),
                             origin.x(), origin.y());
    if (tickCount % 100 == 0) resyncNavigationSliders();

    if (toolMenuKeyHeld)
        bridge::openToolMenu();
    else
        bridge::closeToolMenu();

    const int mode = inputManager->mode;
    if (mode != Paused && !replay::active(*this)) {
        SurgerySession& session = SurgerySession::instance();
        session.advanceTime(timer.dt);
        // every change of a label recomposes the whole window (about a fifth of a core at one a second
        // under a software rasteriser): over a still view the clock is brought up to date every 10 s,
        // and at once with the next frame
        const std::int64_t now = SimulationThread::now();
        const bool clockDue = clockShownNs_ == 0 || redraw.framesDrawn() != clockFrames_ ||
                              now - clockShownNs_ >= 10'000'000'000LL;
        if (form && clockDue) {
            form->session_timer_label->setText(
                sessions::surgeryTimeText(session.currentRecord().elapsedTime));
            clockShownNs_ = now;
            clockFrames_ = redraw.framesDrawn();
        }
    }
    // the bur only runs in Drill: a key held into another mode must not go on cutting
    if (!simulation) DrillingTool::instance().drilling = mode == Drill && drillKeyHeld;
    if (auto* mouse = dynamic_cast<MouseInteractor*>(inputManager->interactor.get()))
        mouse->drillKey = drillKeyHeld;
}

int MainGLWidget::overlayHint() const {
    if (inputManager->mode == Paused) return 0;
    if (inputManager->captured) return 2;
    if (inputManager->mode == Drill) return 3;
    return 1;
}

void MainGLWidget::showRates(bool countFrame) {
    if (countFrame) ++framesSince_;
    const std::int64_t now = SimulationThread::now();
    if (ratesSince_ == 0) {
        ratesSince_ = now;
        framesSince_ = 0;
        stepsAtRates_ = simulation ? simulation->thread().stepsDone() : 0;
        return;
    }
    const double seconds = static_cast<double>(now - ratesSince_) / 1e9;
    if (seconds < 1.0 || !form) return;
    if (!ratesLabel_) {
        ratesLabel_ = new QLabel(form->statusbar);
        form->statusbar->addPermanentWidget(ratesLabel_);
    }
    const std::uint64_t steps = simulation ? simulation->thread().stepsDone() : 0;
    // a still view draws nothing: the label stays as it is rather than make the window recompose
    const bool still = framesSince_ == 0 && ratesShowedStill_;
    ratesShowedStill_ = framesSince_ == 0;
    if (!still)
        ratesLabel_->setText(QString("%1 frames/s · simulation %2 Hz")
                                 .arg(framesSince_ / seconds, 0, 'f', 1)
                                 .arg(static_cast<double>(steps - stepsAtRates_) / seconds, 0, 'f', 0));
    ratesSince_ = now;
    framesSince_ = 0;
    stepsAtRates_ = steps;
}

ViewState MainGLWidget::viewState() const {
    ViewState v;
    v.view = inputManager->viewMatrix();
    v.mode = inputManager->mode;
    v.captured = inputManager->captured;
    v.viewChanging = inputManager->isViewChanging();
    v.toolMenuOpen = toolMenuKeyHeld;
    v.animating = introActive || (renderer && renderer->animating()) || bridge::overlayAnimating() ||
                  replay::active(*this);
    if (simulation) v.takeBur(simulation->thread().snapshot());
    return v;
}

bool MainGLWidget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            redraw.request();
            lastInputNs_ = SimulationThread::now();
            break;
        case QEvent::Resize:
        case QEvent::Show:
            // other widgets resize whenever a label's text changes: only the view's own counts
            if (watched == this) redraw.request();
            break;
        default:
            break;
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

void MainGLWidget::drawBurOutline() {
    // bone hides the bur: its outline is drawn through the bone, a ring round the head facing the eye
    const DrillingTool& drill = DrillingTool::instance();
    const float radius = 0.95f * drill.size * std::max(drill.outerHeadRadius(), 1e-3f);
    const Vector3 c = drill.position;
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glViewport(0, 0, pixelSize_.width(), pixelSize_.height());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(2, 0x0F0F);
    glLineWidth(2.0f);
    glColor3f(1.0f, 0.85f, 0.2f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 48; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 48.0f;
        glVertex3f(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a), c.z());
    }
    glEnd();
    glPopAttrib();
    glPopMatrix();
}

void MainGLWidget::paintGL() {
    ParameterSettings& s = ParameterSettings::instance();
    if (s.use_stereo != lastStereo) {
        // the targets change their use: let the previous frames drain
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        lastStereo = s.use_stereo;
    }
    if (!glReady) return;
    if (introActive) {
        introTick();
        return;
    }
    // a paint Qt asks for itself (a resize) has had no tick of its own
    if (!tickedSincePaint) simulationTick();
    tickedSincePaint = false;
    const ViewState drawnState = viewState();
    if (replay::frame(*this)) {
        // the replay posed the drill and uploaded the volume; the live simulation waits
        feedback::frame(*this, nullptr);
    } else if (simulation) {
        const Steering steering = classicSteering ? Steering::Classic
                                  : hasDevice     ? Steering::Device
                                                  : Steering::Pointing;
        SimSnapshot state;
        burOutlined = handOverSimulation(*simulation, renderer.get(), *inputManager, toolMenuKeyHeld,
                                         drillKeyHeld, steering, &state);
        feedback::frame(*this, &state);
    }
    renderViewFrame(*renderer, defaultFramebufferObject(), pixelSize_.width(), pixelSize_.height());
    if (burOutlined) drawBurOutline();
    showRates();
    bridge::drawOverlay(overlayHint());
    redraw.drawn(drawnState);
}

}  // namespace tsr
