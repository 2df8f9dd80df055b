#pragma once
// File → Replay…: a recording plays in the view, with its own simulation over the view's volume, while
// the live simulation waits. The live density and undo history are put back when the replay closes.

#include "math/Matrix4.h"
#include "simulation/Recording.h"
#include "simulation/Simulation.h"
#include "volume/VolumeData.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace tsr {
class DrillingTool;
class MainGLWidget;
}  // namespace tsr

namespace tsr::replay {

/// The input of every step of a recording in step order: the latest record at or before the step,
/// its impulses on the step they were recorded for only (what replayRecording feeds its simulation).
class InputFeed {
public:
    explicit InputFeed(const Recording& recording);
    InputFeed(const InputFeed&) = delete;
    InputFeed& operator=(const InputFeed&) = delete;

    /// The input of step step().
    const StepInput& current() const { return input_; }
    std::uint64_t step() const { return step_; }
    /// On to the next step (the impulses of this one are spent).
    void advance();
    /// Back to step 0.
    void rewind();

private:
    void take();

    const Recording& recording_;
    std::optional<StepCursor> cursor_;
    RecordedStep next_;
    bool pending_ = false;
    StepInput input_;
    std::uint64_t step_ = 0;
};

/// Plays a recording into a volume: its own Simulation and drill, the recording's start volume, and
/// the recorded input on every step. Widget-free; the view drives it once per frame.
class ReplayPlayer {
public:
    static constexpr int kMaxStepsPerFrame = 2000;
    /// Wall-clock time a frame may spend on a seek: a long one runs over several frames.
    static constexpr double kSeekSecondsPerFrame = 0.04;
    static constexpr std::array<double, 6> kSpeeds = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};

    /// renderDrill provides the head meshes; the player's simulation steers a copy.
    ReplayPlayer(VolumeData& volume, const DrillingTool& renderDrill);
    /// Puts the live density back when still active (without an upload: the view is going).
    ~ReplayPlayer();
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    /// Keeps the live density and undo history and sets the volume to the recording's start. Nothing
    /// may step the volume while the player is active. False with *error, and nothing changed, when
    /// the recording does not fit the volume or memory runs out.
    bool open(Recording recording, std::vector<std::uint8_t> datasetBone, std::string* error);
    /// Puts the live density and undo history back and uploads the whole volume (GL context current).
    void close();
    bool active() const { return active_; }

    void setPlaying(bool on);
    bool playing() const { return playing_; }
    /// Replay speed, a factor of real time (kSpeeds are the offered ones).
    void setSpeed(double factor);
    double speed() const { return speed_; }

    /// Steps done, and the recording's length in steps (1 ms each).
    std::uint64_t position() const { return sim_ ? sim_->stepCount() : 0; }
    std::uint64_t endStep() const { return recording_.endStep; }

    /// Goes to a step (clamped to the end). An earlier one starts again from the start volume; the
    /// steps up to it run at full pace in the next frames (or at once with finishSeek).
    void seek(std::uint64_t step);
    bool seeking() const { return active_ && target_ != position(); }
    /// The step a seek goes to (the position when none is pending).
    std::uint64_t target() const { return target_; }
    void finishSeek();

    struct Outcome {
        std::uint64_t stepsDone = 0;         // this frame
        bool restarted = false;              // the volume went back to the start: every cache is stale
        bool undone = false;                 // a recorded undo ran this frame
        std::vector<WarningEvent> warnings;  // raised by played (not sought) steps
        SimSnapshot state;
    };
    /// Once per frame with the GL context current: advances speed × elapsedSeconds of steps while
    /// playing (at most kMaxStepsPerFrame) or a part of a pending seek, copies the pose into
    /// renderDrill as seen from the camera (the recorded one when followCamera), and uploads the volume.
    Outcome frame(double elapsedSeconds, DrillingTool& renderDrill, const Matrix4& viewInverse);

    /// The drill is shown from the recording's camera rather than the view's.
    bool followCamera = true;
    /// The camera and mode of the step last played (of the first step before any).
    Matrix4 recordedViewInverse() const { return shownInput().viewInverse; }
    int recordedMode() const { return shownInput().mode; }
    /// The camera the picture uses: the recorded one when following it, else the given one.
    Matrix4 camera(const Matrix4& viewInverse) const {
        return followCamera ? recordedViewInverse() : viewInverse;
    }

    const Recording& recording() const { return recording_; }
    const SimSnapshot& state() const;

private:
    void restart();
    void restoreLive();
    void stepOnce(Outcome* out);
    const StepInput& shownInput() const;

    VolumeData& volume_;
    std::unique_ptr<DrillingTool> drill_;
    Recording recording_;
    std::vector<std::uint8_t> bone_;
    std::unique_ptr<InputFeed> feed_;
    std::unique_ptr<Simulation> sim_;
    StepInput lastInput_;
    std::uint64_t undosSeen_ = 0;
    std::uint64_t target_ = 0;
    double stepDebt_ = 0.0;  // fractions of a step carried to the next frame
    double speed_ = 1.0;
    bool playing_ = false;
    bool active_ = false;
    bool wholeUpload_ = false;  // the next frame uploads the whole volume (after a restart)
    bool restarted_ = false;    // reported by the next frame

    // the live state, put back by close()
    std::vector<float> liveDensity_;
    std::vector<VoxelRecord> liveVoxelUndo_;  // newest first
    std::vector<int> liveBatches_;            // newest first
    float liveMixWeight_ = 0.33f;
};

/// The non-modal panel of a replay: Play/Pause, speed, position slider, time, the recorded camera. It
/// owns the player; openReplay creates it as a tool window of the view, and closing it ends the replay.
class ReplayPanel : public QWidget {
    Q_OBJECT

public:
    ReplayPanel(MainGLWidget& view, const QString& title, std::unique_ptr<ReplayPlayer> player);
    ~ReplayPanel() override;

    /// Shows the player's position, time and state (a timer calls it; tests call it directly).
    void refresh();
    /// A line beside the controls (the recording's warnings).
    void setNote(const QString& text);

    std::unique_ptr<ReplayPlayer> player;

    QPushButton* playButton = nullptr;
    QComboBox* speedBox = nullptr;
    QSlider* slider = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* noteLabel = nullptr;
    QCheckBox* cameraBox = nullptr;
    QPushButton* closeButton = nullptr;

    /// What the replay changed in the view, put back by closeReplay (defined beside it).
    struct ViewState;
    std::unique_ptr<ViewState> viewState;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBusy(bool on);

    MainGLWidget& view_;
    QTimer* timer_ = nullptr;
    bool busy_ = false;
};

/// The File → Replay… action: asks for a recording, reads it against the data set and starts its replay
/// in the view. A recording that cannot be replayed gives one notice and changes nothing.
void openReplay(MainGLWidget& view);
/// The same for a given recording (File → Records…).
void openReplayFile(MainGLWidget& view, const QString& path);
/// Ends the replay: the live volume back on screen, the live simulation running again.
void closeReplay(MainGLWidget& view);
/// The panel of the running replay, or null.
ReplayPanel* panel(const MainGLWidget& view);
/// The running replay's player, or null.
ReplayPlayer* player(const MainGLWidget& view);
/// Whether a replay holds the view: the live simulation is stopped, and U and R must not reach it.
bool active(const MainGLWidget& view);
/// paintGL's part, GL context current: advances the replay and poses the view's drill. False without
/// a replay (the live simulation's frame runs instead).
bool frame(MainGLWidget& view);

}  // namespace tsr::replay
