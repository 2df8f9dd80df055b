/*
 * Plays a recorded surgery in the live view, on the live volume. openReplayFile checks the
 * recording, stops the live simulation and gives the volume to a ReplayPlayer, which sets the live
 * density and undo history aside. From then on frame() runs once per paint: it steps the player's
 * own Simulation with the input from InputFeed and poses the drill that is drawn. The panel's
 * controls set what the player is to do, such as play, speed or the step to reach. closeReplay
 * puts back the volume first, then the view's hooks, and starts the live simulation last, because
 * both simulations work on the same VolumeData.
 */
#include <GL/glew.h>

#include "app/ReplayControls.h"

#include "app/MainGLWidget.h"
#include "app/ModuleBridge.h"
#include "app/RenderControls.h"
#include "app/SessionControls.h"
#include "app/SpecimenChoice.h"
#include "app/SimulationHost.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/InputMode.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <new>

namespace tsr::replay {

namespace {

constexpr const char* kRecordingFilter = "Recording (*.tsrrec)";
constexpr const char* kSessionDir = "../Sessions";
constexpr const char* kDataDir = "../Data";
constexpr int kRefreshMs = 50;

using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of the system time cannot make the replay
// jump.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int sliderValue(std::uint64_t steps) {
    // A slider holds an int while steps are counted in 64 bits, so longer recordings are capped at
    // INT_MAX instead of wrapping to a negative value.
    return static_cast<int>(std::min<std::uint64_t>(steps, INT_MAX));
}

QString timeText(std::uint64_t steps) {
    return sessions::surgeryTimeText(static_cast<double>(steps) * Simulation::kStepSeconds);
}

QString speedText(double factor) {
    return QString::number(factor) + QString::fromUtf8("\u00d7");
}

}  // namespace

// ---- input feed ------------------------------------------------------------------------------------------

InputFeed::InputFeed(const Recording& recording) : recording_(recording) {
    // The feed keeps a reference, so the recording must outlive it and stay where it is. Rewinding
    // here also makes current() valid for step 0 at once.
    rewind();
}

// next_ is a record read ahead, held until its step comes. With records at steps 0 and 5, steps 1
// to 4 repeat the first input without its impulses and step 5 takes the second. The match is by
// equality, so records must come in strictly rising step order. After the last record its input
// simply holds.
void InputFeed::take() {
    // a record replaces the input from its own step on
    if (pending_ && next_.step == step_) {
        input_ = next_.input;
        pending_ = cursor_->next(next_);
    }
}

void InputFeed::advance() {
    // Must come before take(): a record that starts on the new step brings impulses of its own,
    // which clearing afterwards would erase.
    input_.clearImpulses();
    ++step_;
    take();
}

void InputFeed::rewind() {
    // The cursor is rebuilt and the first record read ahead before take() runs, which needs both
    // to decide whether step 0 already has a record.
    cursor_.emplace(recording_);
    pending_ = cursor_->next(next_);
    input_ = StepInput();  // steps before the first record get what the writer compares against
    step_ = 0;
    take();
}

// ---- player ----------------------------------------------------------------------------------------------

ReplayPlayer::ReplayPlayer(VolumeData& volume, const DrillingTool& renderDrill)
    : volume_(volume), drill_(std::make_unique<DrillingTool>()) {
    // The replay's simulation moves this drill only. The drill on screen gets its pose in frame(),
    // from the simulation's snapshot.
    drill_->setMeshes(renderDrill.outerHeadMesh, renderDrill.innerHeadMesh, renderDrill.handleMesh,
                      renderDrill.flutedBurMesh);
}

// volume_ is a reference, so the volume must still exist when an active player is destroyed.
ReplayPlayer::~ReplayPlayer() {
    // no upload: the view and its context are on their way out
    if (active_) restoreLive();
}

bool ReplayPlayer::open(Recording recording, std::vector<std::uint8_t> datasetBone, std::string* error) {
    // A second open would save the replay's density as the live one and lose the real one.
    if (active_) {
        if (error) *error = "a replay is already open";
        return false;
    }
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        liveDensity_ = {};
        liveVoxelUndo_ = {};
        liveBatches_ = {};
        return false;
    };
    const float* density = volume_.density();
    // A negative count would turn into a huge size in the cast, so it is raised to 0 and refused
    // below.
    const auto count = static_cast<std::size_t>(std::max(volume_.voxelCount(), 0));
    if (!density || count == 0) return fail("no volume is loaded");
    try {
        // everything that may fail comes before the volume changes
        liveDensity_.assign(density, density + count);
        // With the space reserved here, the push_back calls below need no allocation and cannot
        // throw once the volume holds the recording's start.
        liveVoxelUndo_.reserve(static_cast<std::size_t>(volume_.voxelUndoRing.count()));
        liveBatches_.reserve(static_cast<std::size_t>(volume_.batchRing.count()));
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory to keep the current volume");
    }
    std::string why;
    // The undo rings are emptied only after this has succeeded, so a refusal leaves the live
    // history where it was.
    if (!applyStartVolume(recording.header.start, datasetBone, volume_, &why)) return fail(why);

    // the replay's undo steps use the volume's rings: the live history waits outside them
    while (!volume_.voxelUndoRing.empty()) liveVoxelUndo_.push_back(volume_.voxelUndoRing.pop());
    while (!volume_.batchRing.empty()) liveBatches_.push_back(volume_.batchRing.pop());
    liveMixWeight_ = volume_.mixWeight;

    // The feed refers to the recording it is given, so it is built on the member after the move
    // and not on the argument.
    recording_ = std::move(recording);
    bone_ = std::move(datasetBone);
    feed_ = std::make_unique<InputFeed>(recording_);
    active_ = true;
    playing_ = false;
    restart();
    return true;
}

// Brings volume, simulation and feed back to step 0 together. stepOnce moves simulation and feed
// on by one step each and nothing else keeps them aligned, so resetting one alone would feed
// inputs to the wrong steps. Playing state and speed are left as they are.
void ReplayPlayer::restart() {
    // cannot fail: the same start volume was applied to the same volume at open
    applyStartVolume(recording_.header.start, bone_, volume_, nullptr);
    sim_ = std::make_unique<Simulation>(*drill_, volume_);
    sim_->clearHistory();  // the live recording began with an empty undo history
    feed_->rewind();
    lastInput_ = feed_->current();
    undosSeen_ = 0;
    // Matches the new position, so no seek is pending after a restart; seek() sets its own target
    // afterwards.
    target_ = 0;
    stepDebt_ = 0.0;
    // Only noted here, because a restart can come from a slider event, where no GL context need be
    // current. The next frame() does the upload.
    wholeUpload_ = true;
    restarted_ = true;
}

void ReplayPlayer::restoreLive() {
    // Relies on the volume having the size it had at open(), since the whole saved density is
    // copied without a check.
    std::copy(liveDensity_.begin(), liveDensity_.end(), volume_.density());
    // What the rings hold now are undo steps of the replay, which must not end up in the live
    // history.
    volume_.voxelUndoRing.clear();
    volume_.batchRing.clear();
    // The lists are newest first, so they are pushed from the back: a history 1, 2, 3 was popped
    // as 3, 2, 1 and goes in again as 1, 2, 3.
    for (auto it = liveVoxelUndo_.rbegin(); it != liveVoxelUndo_.rend(); ++it)
        volume_.voxelUndoRing.push(*it);
    for (auto it = liveBatches_.rbegin(); it != liveBatches_.rend(); ++it) volume_.batchRing.push(*it);
    volume_.mixWeight = liveMixWeight_;
}

void ReplayPlayer::close() {
    // A repeated call does nothing, and after a close the destructor finds active_ false and
    // leaves the volume alone.
    if (!active_) return;
    restoreLive();
    // Follows restoreLive() so that the texture receives the live density, not the drilled replay.
    volume_.commitWholeVolume();
    sim_.reset();
    feed_.reset();
    liveDensity_ = {};
    liveVoxelUndo_ = {};
    liveBatches_ = {};
    bone_ = {};
    active_ = false;
    playing_ = false;
}

void ReplayPlayer::setPlaying(bool on) {
    playing_ = on && active_;
    // Fractions of a step from before a pause are dropped, so playing resumes on a whole step.
    stepDebt_ = 0.0;
}

void ReplayPlayer::setSpeed(double factor) {
    // Zero, negative, infinite and NaN factors are ignored and the previous speed stays.
    if (std::isfinite(factor) && factor > 0.0) speed_ = factor;
}

void ReplayPlayer::seek(std::uint64_t step) {
    if (!active_) return;
    step = std::min(step, endStep());
    // the simulation only runs forwards: an earlier step is reached from the start
    if (step < position()) restart();
    // Set after restart(), which clears the target. From step 9000, seek(3000) restarts and leaves
    // 3000 steps to the next frames. Seeking to the present position cancels a pending seek, as
    // seeking() only compares the two.
    target_ = step;
    stepDebt_ = 0.0;
}

// Blocks until the target is reached. Warnings raised on the way are dropped, and nothing is
// uploaded until the next frame().
void ReplayPlayer::finishSeek() {
    while (seeking()) stepOnce(nullptr);
}

void ReplayPlayer::stepOnce(Outcome* out) {
    const StepInput& in = feed_->current();
    sim_->step(in);
    // in refers to the feed's own input, so it is copied before advance() clears the impulses or
    // loads the next record.
    lastInput_ = in;
    feed_->advance();
    // Taken even when there is no Outcome, so that warnings of a skipped step are not left to show
    // up with a later one.
    std::vector<WarningEvent> raised = sim_->takeWarnings();
    if (out) {
        ++out->stepsDone;
        out->warnings.insert(out->warnings.end(), raised.begin(), raised.end());
    }
}

const StepInput& ReplayPlayer::shownInput() const {
    // A default input that lives for the whole program, so the returned reference stays valid
    // without a replay.
    static const StepInput none;
    return active_ ? lastInput_ : none;
}

const SimSnapshot& ReplayPlayer::state() const {
    static const SimSnapshot none;
    return sim_ ? sim_->state() : none;
}

ReplayPlayer::Outcome ReplayPlayer::frame(double elapsedSeconds, DrillingTool& renderDrill,
                                          const Matrix4& viewInverse) {
    Outcome out;
    if (!active_) return out;
    // A pending seek goes before playing: time that passes during it adds no steps, and playing
    // goes on from the target.
    if (seeking()) {
        // a seek runs at full pace within a time budget per frame, so the view stays responsive
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(kSeekSecondsPerFrame));
        // The seek reports into an Outcome of its own and only the step count is passed on, which
        // keeps warnings of sought steps off the panel.
        Outcome sought;
        for (int n = 0; seeking(); ++n) {
            // The clock is read before every 32nd step rather than at each one. Even with the time
            // used up, 31 steps run per frame if that many are left, so a seek makes progress.
            if (n % 32 == 31 && Clock::now() >= deadline) break;
            stepOnce(&sought);
        }
        out.stepsDone = sought.stepsDone;
    } else if (playing_) {
        if (std::isfinite(elapsedSeconds) && elapsedSeconds > 0.0)
            stepDebt_ += elapsedSeconds * speed_ / Simulation::kStepSeconds;
        // Only whole steps run and the rest is carried over: 16.6 ms at normal speed runs 16 steps
        // and keeps 0.6 for the next frame.
        auto whole = static_cast<std::uint64_t>(stepDebt_);
        // At 8 times speed a frame of more than 0.25 s passes the limit of 2000 steps.
        if (whole > static_cast<std::uint64_t>(kMaxStepsPerFrame)) {
            whole = kMaxStepsPerFrame;
            stepDebt_ = 0.0;  // a stalled frame drops the lag rather than racing after it
        } else {
            stepDebt_ -= static_cast<double>(whole);
        }
        // The subtraction is unsigned and must not go below zero. It cannot, because this limit
        // and the clamp in seek() keep the position at or before the end.
        whole = std::min(whole, endStep() - position());
        for (std::uint64_t i = 0; i < whole; ++i) stepOnce(&out);
        // The target follows the position while playing; otherwise the next frame would take the
        // difference for a seek.
        target_ = position();
        if (position() >= endStep()) setPlaying(false);
    }
    out.restarted = restarted_;
    // Reported once, in the first frame after the restart, even if that frame runs no step.
    restarted_ = false;
    out.state = state();
    // Compares running totals, so an undo inside a seek is noticed too. restart() sets the seen
    // count to 0 along with the new simulation.
    out.undone = out.state.undos != undosSeen_;
    undosSeen_ = out.state.undos;

    // the drill as the picture shows it: the replay's head seen from the camera the picture uses
    const Matrix4 vi = camera(viewInverse);
    poseFromSnapshot(out.state, vi, renderDrill);

    if (wholeUpload_) {
        volume_.commitWholeVolume();
        wholeUpload_ = false;
    } else {
        volume_.commit();
    }
    return out;
}

// ---- the view's side -------------------------------------------------------------------------------------

struct ReplayPanel::ViewState {
    // The live simulation is started again on close only if this is set; one that was stopped
    // before stays stopped.
    bool hostWasRunning = false;
    bool background = false;  // the skin-model graphics were shown
    std::function<void(QMouseEvent*, QWheelEvent*, QTabletEvent*, EventKind)> drillEventSink;
    std::function<RenderInputs()> inputSource;
    VolumeRenderer* renderer = nullptr;  // whose inputSource was replaced
    // Each entry holds the enabled state from before the replay, so what was disabled stays
    // disabled. The QPointer turns null if the object is deleted meanwhile, and it is then
    // skipped.
    std::vector<std::pair<QPointer<QAction>, bool>> actions;
    std::vector<std::pair<QPointer<QWidget>, bool>> widgets;
    // 0 means that no frame has been shown yet, so no time has passed for the first one.
    std::int64_t lastFrameNs = 0;
    Matrix4 lastCamera;
    bool cameraShown = false;
};

namespace {

// Each change made here is recorded in viewState first and undone by giveBackView, so a new change
// needs its counterpart there. The panel must already have its viewState.
void takeOverView(MainGLWidget& view, ReplayPanel& panel) {
    ReplayPanel::ViewState& state = *panel.viewState;
    // drill events would queue up in the stopped simulation and all land on its first step
    // (and without any sink the input manager would drill the volume itself every tick)
    if (view.inputManager) {
        state.drillEventSink = view.inputManager->drillEventSink;
        view.inputManager->drillEventSink = [](QMouseEvent*, QWheelEvent*, QTabletEvent*, EventKind) {};
    }
    if (view.renderer) {
        // the picture shows the recording's mode (the drill is drawn in Drill) and, when followed, its camera
        state.renderer = view.renderer.get();
        state.inputSource = view.renderer->inputSource();
        // The renderer may call this function after the panel is gone. The guard is then null and
        // the live inputs pass through unchanged, as they also do once the player is inactive.
        QPointer<ReplayPanel> guard(&panel);
        std::function<RenderInputs()> live = state.inputSource;
        view.renderer->setInputSource([guard, live] {
            RenderInputs in = live ? live() : RenderInputs{};
            const ReplayPlayer* p = guard ? guard->player.get() : nullptr;
            if (!p || !p->active()) return in;
            in.mode = p->recordedMode();
            in.viewInverse = p->camera(in.viewInverse);
            // Derived again from the camera just chosen, so that the matrix and its inverse
            // describe the same view.
            in.viewMatrix = in.viewInverse.inverse();
            return in;
        });
        view.renderer->invalidateCaches();
    }
    ParameterSettings& s = ParameterSettings::instance();
    state.background = s.use_background;
    if (s.use_background) {
        s.use_background = false;
        rendering::startBackgroundFade(view, false);
    }
    if (view.form) {
        // what would change the live volume or the surgery under the replay
        MainWindowForm& f = *view.form;
        for (QAction* a : {f.actionLoad, f.actionSave, f.actionActionReset}) {
            // The state is read before the action is disabled, or false would be restored for all
            // of them.
            state.actions.emplace_back(a, a->isEnabled());
            a->setEnabled(false);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{f.UndoButton, f.bring_drill_back_button,
                                                          f.toggle_pause_button}) {
            state.widgets.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
    }
    bridge::stopSound();
}

void giveBackView(MainGLWidget& view, ReplayPanel::ViewState& state) {
    if (view.inputManager) view.inputManager->drillEventSink = state.drillEventSink;
    // Only the renderer whose source was replaced gets the old one back; a renderer made during
    // the replay keeps its own.
    if (view.renderer && view.renderer.get() == state.renderer) {
        view.renderer->setInputSource(state.inputSource);
        view.renderer->invalidateCaches();
    }
    if (view.inputManager) view.inputManager->markViewChanging();
    ParameterSettings& s = ParameterSettings::instance();
    // If the graphics were switched on during the replay they are already as they were, and no
    // second fade starts.
    if (state.background && !s.use_background) {
        s.use_background = true;
        rendering::startBackgroundFade(view, true);
    }
    for (auto& [a, on] : state.actions)
        if (a) a->setEnabled(on);
    for (auto& [w, on] : state.widgets)
        if (w) w->setEnabled(on);
    // Comes last, and needs the live density to be back already, since the simulation steps the
    // volume as soon as it runs.
    if (view.simulation && state.hostWasRunning) view.simulation->start();
}

// The live simulation keeps the data set's bone that its recordings refer to; without one the file is read.
std::string datasetBone(MainGLWidget& view, std::vector<std::uint8_t>& out) {
    // Returns an empty text on success with the bone in out, otherwise the reason for the failure.
    const auto count = static_cast<std::size_t>(view.volume->voxelCount());
    try {
        // A kept bone whose size differs from the volume, an empty one included, is passed over
        // and the file is read instead.
        if (view.simulation && view.simulation->datasetBone().size() == count) {
            out = view.simulation->datasetBone();
            return {};
        }
        VolumeFileData bone;
        if (const VolumeResult read =
                readVolumeFile(VolumeManager::instance().boneVolumePath(), bone, HeaderCheck::Dimensions);
            !read)
            return "the data set's bone volume cannot be read: " + read.message;
        out.assign(bone.payload.get(), bone.payload.get() + bone.payloadSize);
    } catch (const std::bad_alloc&) {
        return "there is not enough memory for the data set's bone volume";
    }
    return {};
}

}  // namespace

ReplayPanel::ReplayPanel(MainGLWidget& view, const QString& title, std::unique_ptr<ReplayPlayer> p)
    : QWidget(&view, Qt::Tool), player(std::move(p)), view_(view) {
    setObjectName("replayPanel");
    setWindowTitle("Replay: " + title);

    playButton = new QPushButton("Play", this);
    playButton->setObjectName("replayPlayButton");
    speedBox = new QComboBox(this);
    speedBox->setObjectName("replaySpeedBox");
    for (double factor : ReplayPlayer::kSpeeds) speedBox->addItem(speedText(factor), factor);
    // Chosen before the signal is connected, so the player is not told. It need not be, as its own
    // speed starts at 1.0.
    speedBox->setCurrentIndex(2);  // 1×
    timeLabel = new QLabel("0:00 / 0:00", this);
    timeLabel->setObjectName("replayTimeLabel");
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName("replaySlider");
    // a drag seeks once, where it is let go: every seek backwards starts again from the beginning
    slider->setTracking(false);
    slider->setMinimumWidth(320);
    cameraBox = new QCheckBox("Follow the recorded camera", this);
    cameraBox->setObjectName("replayCameraBox");
    cameraBox->setChecked(true);
    noteLabel = new QLabel(this);
    noteLabel->setObjectName("replayNoteLabel");
    closeButton = new QPushButton("Close", this);
    closeButton->setObjectName("replayCloseButton");

    auto* top = new QHBoxLayout;
    top->addWidget(playButton);
    top->addWidget(speedBox);
    top->addWidget(slider, 1);
    top->addWidget(timeLabel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cameraBox);
    bottom->addWidget(noteLabel, 1);
    bottom->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    connect(playButton, &QPushButton::clicked, this, [this] {
        if (!player || !player->active()) return;
        // Play at the end plays it again from the start
        if (!player->playing() && !player->seeking() && player->position() >= player->endStep())
            player->seek(0);
        // Allowed during a seek as well: the flag is set now and playing begins once the target is
        // reached.
        player->setPlaying(!player->playing());
        refresh();
    });
    connect(speedBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Qt reports index -1 when nothing is selected, so the index is checked before it is used
        // on the array.
        if (player && i >= 0 && i < static_cast<int>(ReplayPlayer::kSpeeds.size()))
            player->setSpeed(ReplayPlayer::kSpeeds[static_cast<std::size_t>(i)]);
    });
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (player) player->seek(static_cast<std::uint64_t>(std::max(v, 0)));
        refresh();
    });
    connect(cameraBox, &QCheckBox::toggled, this, [this](bool on) {
        if (player) player->followCamera = on;
        // Switching the camera can move the picture at once, even in a paused replay, so the view
        // is cast again from fresh caches.
        if (view_.inputManager) view_.inputManager->markViewChanging();
        if (view_.renderer) view_.renderer->invalidateCaches();
    });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeReplay(view_); });

    // the live volume is back before anything at exit may save it
    if (QWidget* window = view.window(); window && window != &view) window->installEventFilter(this);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ReplayPanel::refresh);
    timer_->start(kRefreshMs);
}

// Defined here, after ViewState, because the unique_ptr needs the complete type to delete it.
ReplayPanel::~ReplayPanel() = default;

void ReplayPanel::setBusy(bool on) {
    // refresh() calls this on every timer tick, so the cursors are touched only when the state
    // changes.
    if (on == busy_) return;
    busy_ = on;
    if (on) {
        setCursor(Qt::BusyCursor);
        view_.setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        view_.unsetCursor();
    }
}

void ReplayPanel::refresh() {
    if (!player || !player->active()) {
        setBusy(false);
        return;
    }
    {
        // Without the block, setting the range or the value would emit valueChanged and turn each
        // refresh into a seek.
        const QSignalBlocker block(slider);
        slider->setMaximum(sliderValue(player->endStep()));
        // A handle being dragged is left alone. The target is shown rather than the position, so
        // the handle stays where it was dropped while the seek catches up.
        if (!slider->isSliderDown()) slider->setValue(sliderValue(player->target()));
    }
    timeLabel->setText(timeText(player->position()) + " / " + timeText(player->endStep()));
    playButton->setText(player->playing() ? "Pause" : "Play");
    setBusy(player->seeking());
}

void ReplayPanel::setNote(const QString& text) {
    noteLabel->setText(text);
}

void ReplayPanel::closeEvent(QCloseEvent* event) {
    // the window's close button ends the replay like the Close button
    event->accept();
    // viewState is empty once closeReplay has run, so closing the window afterwards does not end
    // the replay twice.
    if (viewState) closeReplay(view_);
}

bool ReplayPanel::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the main window's close event before the window does, so the replay ends
    // first. The event is then passed on and the window handles it as usual.
    if (event->type() == QEvent::Close && viewState) closeReplay(view_);
    return QWidget::eventFilter(watched, event);
}

// ---- actions ---------------------------------------------------------------------------------------------

ReplayPanel* panel(const MainGLWidget& view) {
    // A closed panel stays a child of the view until its delayed deletion. It has lost its
    // viewState by then, which tells it from the running one.
    for (ReplayPanel* p : view.findChildren<ReplayPanel*>(QString(), Qt::FindDirectChildrenOnly))
        if (p->viewState) return p;
    return nullptr;
}

ReplayPlayer* player(const MainGLWidget& view) {
    ReplayPanel* p = panel(view);
    return p ? p->player.get() : nullptr;
}

bool active(const MainGLWidget& view) {
    const ReplayPlayer* p = player(view);
    return p && p->active();
}

void openReplay(MainGLWidget& view) {
    QString name;
    // An exception from the dialog is logged and ends the action like a cancel.
    try {
        name = view.dialogs.getOpenFileName("Replay a recording", kSessionDir, kRecordingFilter);
    } catch (const std::exception& e) {
        Log::instance().line() << "Replay exception!! :" << e.what();
        return;
    }
    if (name.isEmpty()) return;  // cancelled
    openReplayFile(view, name);
}

// Every check on the file, the specimen, the size and the bone comes before closeReplay and the
// stop of the simulation. A recording refused by them therefore leaves a running replay or the
// live surgery as it was.
void openReplayFile(MainGLWidget& view, const QString& name) {
    const std::string path = name.toLocal8Bit().toStdString();
    auto fail = [&](const std::string& why) {
        Log::instance().line() << "Replay failed: " << path << ": " << why;
        sessions::showNotice(view,
                             "The recording " + name + " cannot be replayed: " + QString::fromStdString(why));
    };
    if (!view.volume || !view.volume->density()) return fail("no volume is loaded");

    std::string error;
    const std::string version = readDatasetVersion(kDataDir, &error);
    if (version.empty()) return fail("the data set's version is unknown (" + error + ")");
    Recording recording;
    if (const RecordingResult read = readRecordingFile(path, version, recording); !read)
        return fail(read.message);
    // the start volume is stored against the specimen's bone: another specimen would replay nonsense
    if (recording.header.specimen != recordingSpecimenName())
        return fail("it was made on the specimen \"" +
                    (recording.header.specimen.empty() ? std::string("Generated phantom")
                                                       : recording.header.specimen) +
                    "\", \"" + currentSpecimenName() + "\" is open (File > Open Specimen...)");
    const StartVolume& start = recording.header.start;
    const VolumeData& volume = *view.volume;
    if (start.dimX != volume.dimX() || start.dimY != volume.dimY() || start.dimZ != volume.dimZ())
        return fail("it was made on a volume of " + std::to_string(start.dimX) + " x " +
                    std::to_string(start.dimY) + " x " + std::to_string(start.dimZ) +
                    " voxels, the loaded one has " + std::to_string(volume.dimX()) + " x " +
                    std::to_string(volume.dimY()) + " x " + std::to_string(volume.dimZ()));
    std::vector<std::uint8_t> boneBytes;
    if (const std::string why = datasetBone(view, boneBytes); !why.empty()) return fail(why);

    closeReplay(view);  // one replay at a time
    // Read after closeReplay, which may have just started the live simulation again. Read earlier,
    // it would be false during a replay and the simulation would stay stopped after this one.
    const bool hostWasRunning = view.simulation && view.simulation->thread().running();
    // the live simulation must not step the volume the replay drills
    if (view.simulation) view.simulation->stop();
    auto p = std::make_unique<ReplayPlayer>(*view.volume, DrillingTool::instance());
    if (!p->open(std::move(recording), std::move(boneBytes), &error)) {
        // The player changed nothing when open() failed, so the live simulation can go on with its
        // volume.
        if (hostWasRunning) view.simulation->start();
        return fail(error);
    }
    auto* shown = new ReplayPanel(view, QFileInfo(name).fileName(), std::move(p));
    // From here on panel() finds this replay, and takeOverView needs the object to store what it
    // changes.
    shown->viewState = std::make_unique<ReplayPanel::ViewState>();
    shown->viewState->hostWasRunning = hostWasRunning;
    takeOverView(view, *shown);
    shown->refresh();
    shown->show();
    sessions::showNotice(view, "Replaying " + name);
}

void closeReplay(MainGLWidget& view) {
    ReplayPanel* p = panel(view);
    if (!p) return;
    // the whole volume goes back to the texture: the view's context must be current
    view.makeCurrent();
    p->player->close();
    view.doneCurrent();
    p->player.reset();
    p->refresh();  // clears the busy cursor
    // Moved out of the panel before the view is given back, so panel() no longer finds it and a
    // close event on the way cannot start this a second time.
    const std::unique_ptr<ReplayPanel::ViewState> state = std::move(p->viewState);
    giveBackView(view, *state);
    p->hide();
    p->deleteLater();  // it may be the sender of the click that closed it
}

bool frame(MainGLWidget& view) {
    ReplayPanel* pn = panel(view);
    ReplayPlayer* p = pn ? pn->player.get() : nullptr;
    if (!p || !p->active()) return false;
    ReplayPanel::ViewState& state = *pn->viewState;
    const std::int64_t now = nowNs();
    // A gap counts as at most one second: after a stall of 3 s the replay goes on by 1 s of time,
    // not 3.
    const double elapsed = state.lastFrameNs != 0
                               ? std::clamp(static_cast<double>(now - state.lastFrameNs) * 1e-9, 0.0, 1.0)
                               : 0.0;
    state.lastFrameNs = now;

    const Matrix4 live = view.inputManager ? view.inputManager->viewInverse() : Matrix4::identity();
    const ReplayPlayer::Outcome out = p->frame(elapsed, DrillingTool::instance(), live);
    // After a restart or an undo removed bone is back in the volume, so cached results no longer
    // match it.
    if ((out.restarted || out.undone) && view.renderer) view.renderer->invalidateCaches();
    // a moving recorded camera moves the picture: the renderer casts the whole view again
    const Matrix4 camera = p->camera(live);
    // The view is marked on the first frame and whenever the recorded camera differs from the one
    // last shown, so a still camera causes no recast.
    if (p->followCamera && (!state.cameraShown || !(state.lastCamera == camera)) && view.inputManager)
        view.inputManager->markViewChanging();
    state.lastCamera = camera;
    state.cameraShown = true;
    // A note from the run before would refer to a time the replay has yet to reach.
    if (out.restarted) pn->setNote({});
    // shown, not counted: the warnings belong to the recorded surgery, not to the live one
    for (const WarningEvent& w : out.warnings)
        pn->setNote(timeText(w.step) + "  " +
                    QString::fromStdString(SurgerySession::instance().message(w.segment)));
    // The outline needs all three: a hidden drill, a recording in Drill mode and an active state
    // in the snapshot.
    view.burOutlined = out.state.hidden && p->recordedMode() == Drill && out.state.active;
    return true;
}

}  // namespace tsr::replay
