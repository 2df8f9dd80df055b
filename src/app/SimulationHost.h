#pragma once

#include "interaction/Interactor.h"
#include "simulation/Recording.h"
#include "simulation/Simulation.h"
#include "simulation/SimulationThread.h"
#include "volume/VolumeFile.h"

#include <functional>
#include <memory>
#include <vector>

class QMouseEvent;
class QTabletEvent;
class QWheelEvent;

namespace tsr {

class DrillingTool;
class InputDevice;
class DrillSoundSink;
class VolumeData;

/// What the view knows each frame and the simulation needs.
struct FrameState {
    int mode = 3;
    bool toolMenuOpen = false;
    bool drillKey = false;
    bool toolActive = true;
    Matrix4 viewInverse = Matrix4::identity();
    DrillSettings settings;
};

/// The view's side of the simulation: turns Qt events into timestamped StepInput samples, runs the
/// simulation thread, and each frame hands the picture a consistent copy of the drill and uploads the
/// volume's changed box.
class SimulationHost {
public:
    /// renderDrill is the drill the renderer draws; the simulation steers a copy of its meshes.
    SimulationHost(VolumeData& volume, const DrillingTool& renderDrill, DrillSoundSink* sound);
    ~SimulationHost();

    void start();
    void stop();
    /// Looks for a 3D mouse (before start); the log says what was found. True when one steers the bur.
    bool openDevice();
    bool hasDevice() const { return device_ != nullptr; }

    /// An event in Drill mode; the view's pixel size maps the pointer to a ray.
    void drillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind, int width,
                    int height);
    /// Impulses: U, R, and a reset or load (the undo history no longer applies).
    void undo();
    void bringBack();
    void clearHistory();

    struct Outcome {
        bool undone = false;  // an undo was carried out since the last frame
        std::vector<WarningEvent> warnings;
        SimSnapshot state;
    };
    /// Once per frame with the GL context current: pushes the view's state, copies the drill pose into
    /// renderDrill (seen from the current camera) and uploads the changed box of the volume.
    Outcome frame(const FrameState& state, DrillingTool& renderDrill);

    // ---- the surgery's recording: from Start Surgery to a reset, a load or the end of the program
    /// Starts a surgery: the simulation restarts at step 0 with no undo history and the recording
    /// begins from the volume as it is now. Returns false (with *error) when it cannot be recorded.
    bool beginSurgery(const std::string& settingsText, std::string* error);
    bool surgeryActive() const { return writer_.active(); }
    /// Saves the volume as a session and the recording beside it (NAME.tsrrec), at the same step.
    VolumeResult saveSession(const std::string& sessionPath, std::string* recordingError);
    /// Ends the surgery: an unsaved one (drilled since its last save) leaves its recording in
    /// autosaveDir. Returns the path written, or empty.
    std::string endSurgery(const std::string& autosaveDir, std::string* error);
    /// The data set's bone volume as session bytes (the base every recording's start refers to).
    const std::vector<std::uint8_t>& datasetBone() const { return datasetBone_; }
    std::uint64_t stepCount() const { return simulation_->stepCount(); }

    /// Runs f while no step runs (load, save, reset).
    void withVolume(const std::function<void()>& f) { thread_->withVolume(f); }
    SimulationThread& thread() { return *thread_; }

private:
    void push();
    void pointerAt(float x, float y, int width, int height);

    VolumeData& volume_;
    std::unique_ptr<DrillingTool> drill_;
    std::unique_ptr<InputDevice> device_;
    std::unique_ptr<Simulation> simulation_;
    std::unique_ptr<SimulationThread> thread_;
    StepInput state_;
    float lastX_ = -1.0f, lastY_ = -1.0f;
    float tiltX_ = 0.0f, tiltY_ = 0.0f;
    std::uint64_t undosSeen_ = 0;
    std::vector<std::uint8_t> datasetBone_;
    std::string datasetVersion_;
    RecordingWriter writer_;
    std::uint64_t savedRemovals_ = 0;  // the removal steps at the last save of this surgery
    bool savedOnce_ = false;
};

}  // namespace tsr
