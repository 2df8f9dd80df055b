#include <GL/glew.h>

#include "app/SimulationHost.h"

#include "app/SpecimenChoice.h"

#include "devices/HidSpaceMouse.h"
#include "drilling/DrillingTool.h"
#include "settings/Log.h"
#include "volume/VolumeData.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <cmath>
#include <ctime>

namespace tsr {

namespace {
constexpr float kHalfFovTangent = 0.46630766f;  // tan(25°): the view's 50° vertical field
}

SimulationHost::SimulationHost(VolumeData& volume, const DrillingTool& renderDrill, DrillSoundSink* sound)
    : volume_(volume), drill_(std::make_unique<DrillingTool>()) {
    drill_->setMeshes(renderDrill.outerHeadMesh, renderDrill.innerHeadMesh, renderDrill.handleMesh,
                      renderDrill.flutedBurMesh);
    simulation_ = std::make_unique<Simulation>(*drill_, volume_);
    simulation_->setSoundSink(sound);
    thread_ = std::make_unique<SimulationThread>(*simulation_);
    // the volume holds the data set's bone now: every recording's start is told against it
    datasetBone_.resize(static_cast<std::size_t>(volume_.voxelCount()));
    if (const float* density = volume_.density())
        for (std::size_t i = 0; i < datasetBone_.size(); ++i) datasetBone_[i] = valueToByte(density[i]);
    std::string error;
    datasetVersion_ = readDatasetVersion("../Data", &error);
    // called on the simulation thread under the step lock, before each step
    thread_->setInputSink([this](std::uint64_t step, const StepInput& in) {
        if (writer_.active()) writer_.add(step, in);
    });
}

bool SimulationHost::beginSurgery(const std::string& settingsText, std::string* error) {
    bool ok = true;
    thread_->withVolume([&] {
        simulation_->restart();
        RecordingHeader header;
        header.datasetVersion = datasetVersion_;
        header.settings = state_.settings;
        header.settingsText = settingsText;
        header.startTime = static_cast<std::int64_t>(std::time(nullptr));
        header.specimen = recordingSpecimenName();
        if (!makeStartVolume(volume_, datasetBone_, header.start, error)) {
            ok = false;
            return;
        }
        writer_.begin(header);
        savedRemovals_ = 0;
        savedOnce_ = false;
    });
    return ok;
}

VolumeResult SimulationHost::saveSession(const std::string& sessionPath, std::string* recordingError) {
    VolumeResult result;
    thread_->withVolume([&] {
        result = volume_.saveData(sessionPath);
        if (!result || !writer_.active()) return;
        // the same step as the volume just saved: a replay of it writes these bytes again
        const std::uint64_t step = simulation_->stepCount();
        const RecordingResult written = writer_.writeTo(recordingPathFor(sessionPath), step);
        if (!written) {
            if (recordingError) *recordingError = written.message;
            return;
        }
        savedRemovals_ = simulation_->state().removalSteps;
        savedOnce_ = true;
    });
    return result;
}

std::string SimulationHost::endSurgery(const std::string& autosaveDir, std::string* error) {
    std::string written;
    thread_->withVolume([&] {
        if (!writer_.active()) return;
        const std::uint64_t step = simulation_->stepCount();
        const std::uint64_t removals = simulation_->state().removalSteps;
        // drilled since the last save (a surgery that cut nothing leaves nothing to review)
        if (removals > 0 && (!savedOnce_ || removals != savedRemovals_)) {
            const std::vector<std::uint8_t> bytes = writer_.bytesUpTo(step);
            const RecordingResult r = writeAutosave(autosaveDir, bytes, std::time(nullptr), &written);
            if (!r && error) *error = r.message;
        }
        writer_.end();  // not recording until the next surgery begins
    });
    return written;
}

SimulationHost::~SimulationHost() {
    stop();  // the thread polls the device: it stops first
}

void SimulationHost::start() {
    thread_->start();
}

void SimulationHost::stop() {
    if (thread_) thread_->stop();
}

bool SimulationHost::openDevice() {
    if (thread_->running()) return hasDevice();
    std::string message;
    device_ = openSpaceMouse(&message);
    Log::instance().line() << message;
    thread_->setDevice(device_.get());
    return hasDevice();
}

void SimulationHost::push() {
    thread_->push(InputSample{SimulationThread::now(), state_});
    state_.clearImpulses();
}

void SimulationHost::pointerAt(float x, float y, int width, int height) {
    const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    const float ndcX = 2.0f * (x + 0.5f) / w - 1.0f, ndcY = 1.0f - 2.0f * (y + 0.5f) / h;
    state_.pointerValid = true;
    state_.rayDirection = Vector3(ndcX * kHalfFovTangent * (w / h), ndcY * kHalfFovTangent, -1.0f);
    if (lastX_ >= 0.0f) {
        const float dx = x - lastX_, dy = y - lastY_;
        state_.pointerMoveX += dx;
        state_.pointerMoveY += dy;
        if ((state_.buttons & 1u) || state_.drillKey) {
            state_.dragX += dx;
            state_.dragY += dy;
        }
        if (state_.buttons & 2u) state_.rightDragY += dy;
    }
    lastX_ = x;
    lastY_ = y;
}

void SimulationHost::drillEvent(QMouseEvent* mouse, QWheelEvent* wheel, QTabletEvent* tablet, EventKind kind,
                                int width, int height) {
    if (mouse) {
        std::uint32_t buttons = 0;
        if (mouse->buttons() & Qt::LeftButton) buttons |= 1u;
        if (mouse->buttons() & Qt::RightButton) buttons |= 2u;
        if (mouse->buttons() & Qt::MiddleButton) buttons |= 4u;
        state_.buttons = buttons;
        pointerAt(static_cast<float>(mouse->position().x()), static_cast<float>(mouse->position().y()), width,
                  height);
    } else if (wheel && kind == Wheel) {
        state_.wheelDelta += static_cast<float>(wheel->angleDelta().y());
    } else if (tablet) {
        pointerAt(static_cast<float>(tablet->position().x()), static_cast<float>(tablet->position().y()),
                  width, height);
        if (tablet->type() == QEvent::TabletRelease) {
            state_.pressure = -1.0f;
        } else {
            state_.pressure = static_cast<float>(std::clamp(tablet->pressure(), 0.0, 1.0));
            // the tilt is smoothed per sample as the pen reports it (degrees; radians = degrees / 90)
            tiltX_ = 0.75f * tiltX_ + 0.25f * static_cast<float>(tablet->xTilt() / 90.0);
            tiltY_ = 0.75f * tiltY_ + 0.25f * static_cast<float>(tablet->yTilt() / 90.0);
            state_.orientation = Matrix4::rotationY(tiltX_) * Matrix4::rotationX(tiltY_);
        }
    }
    push();
}

void SimulationHost::undo() {
    state_.undo = true;
    push();
}

void SimulationHost::bringBack() {
    state_.bringBack = true;
    push();
}

void SimulationHost::clearHistory() {
    // at once, not through the queue: the volume was replaced under the lock just now
    thread_->withVolume([this] { simulation_->clearHistory(); });
}

SimulationHost::Outcome SimulationHost::frame(const FrameState& frame, DrillingTool& renderDrill) {
    state_.mode = frame.mode;
    state_.toolMenuOpen = frame.toolMenuOpen;
    state_.drillKey = frame.drillKey;
    state_.toolActive = frame.toolActive;
    // the automatic camera of the paused overview and its transitions is left out: it would add a record
    // every frame for as long as the surgery is paused, and nothing is drilled then
    if (frame.mode != Paused && frame.mode != Resuming) state_.viewInverse = frame.viewInverse;
    state_.settings = frame.settings;
    push();

    Outcome out;
    out.state = thread_->snapshot();
    out.warnings = thread_->takeWarnings();
    out.undone = out.state.undos != undosSeen_;
    undosSeen_ = out.state.undos;

    // the drill as the picture shows it: the simulation's head seen from the current camera
    poseFromSnapshot(out.state, frame.viewInverse, renderDrill);

    thread_->withVolume([this] { volume_.commit(); });
    return out;
}

}  // namespace tsr
