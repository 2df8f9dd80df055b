#pragma once

#include "drilling/MessageGate.h"
#include "simulation/StepInput.h"
#include "simulation/UndoBatches.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tsr {

class DrillingTool;
class DrillSoundSink;
class VolumeData;

/// What the picture and the application read after a step: a consistent copy, taken under a lock.
struct SimSnapshot {
    std::uint64_t step = 0;                     // steps done
    Vector3 proxy{0.5f, 0.5f, 0.5f};            // bur centre, volume frame
    Vector3 device{0.5f, 0.5f, 0.5f};           // the hand's point, volume frame
    Matrix4 orientation = Matrix4::identity();  // view frame
    float spinSpeed = 0.0f, spinAngle = 0.0f;
    float burSize = 0.225346148f;
    float burRadius = 0.0f;  // collision radius of the head, volume frame
    bool active = true, drilling = false, contact = false;
    bool hidden = false;             // bone lies between the eye and the bur: draw its outline
    Vector3 force;                   // coupling force on the hand, view frame, newtons
    float pushDepthMm = 0.0f;        // pointing: how far past the surface the hand reaches
    std::uint64_t removalSteps = 0;  // steps that changed the volume so far
    std::uint64_t undos = 0;         // undo steps carried out so far
};

/// Poses the drill the picture draws as the snapshot's head seen from the given camera (view frame ->
/// volume frame).
void poseFromSnapshot(const SimSnapshot& state, const Matrix4& viewInverse, DrillingTool& drill);

/// A warning the step decided to show: segment id and the step it was raised in.
struct WarningEvent {
    std::int32_t segment = 0;
    std::uint64_t step = 0;
};

/// Called after every step with the step's number, input and outcome (metrics, assessment).
struct StepObserver {
    virtual ~StepObserver() = default;
    virtual void stepDone(std::uint64_t step, const StepInput& input, const SimSnapshot& state) = 0;
};

/// The drilling simulation: one call advances one fixed step of 1 ms. It owns no thread and reads no
/// global state: it is handed the drill (meshes and pose), the volume and its sinks, and it takes
/// everything else from StepInput.
class Simulation {
public:
    static constexpr double kStepSeconds = 0.001;

    /// The drill provides the head meshes and receives the pose; the volume is drilled. Both outlive
    /// the simulation. The volume's density may change only between steps.
    Simulation(DrillingTool& drill, VolumeData& volume);

    void step(const StepInput& input);

    std::uint64_t stepCount() const { return steps_; }
    const SimSnapshot& state() const { return state_; }

    /// Warnings raised since the last call, oldest first.
    std::vector<WarningEvent> takeWarnings();
    /// Optional sinks: the drill sound follows every step; the observer sees every step.
    void setSoundSink(DrillSoundSink* sink) { sound_ = sink; }
    void setObserver(StepObserver* observer) { observer_ = observer; }

    /// Forgets the undo history (reset, load): the volume's rings and the open batch.
    void clearHistory();
    /// Back to the state of a fresh start (steps, bur, history), keeping the volume as it is.
    void restart();

    /// Removal scale of one step at full push and spin: removal per second equals the classic tick's.
    double removalAmount() const;

private:
    void applyModeChange(const StepInput& in);
    Vector3 pickSurface(const Vector3& eye, const Vector3& direction, bool* hit) const;
    void updatePush(const StepInput& in);
    bool pointedDevice(const StepInput& in, float pushMm, Vector3* out);
    void updateDevicePoint(const StepInput& in);
    void place(const StepInput& in);
    void moveProxy(const Vector3& eye, bool drilling);
    bool collides(const Vector3& centre) const;
    Vector3 contactNormal(const Vector3& centre) const;
    void unstick(const Vector3& eye);
    void updateSpin(bool running);
    void removeBone(const StepInput& in, const Matrix4& viewMatrix);
    void raiseWarning(int segment);
    bool boneBetween(const Vector3& eye, const Vector3& point) const;
    void publishPose(const StepInput& in, const Matrix4& viewMatrix);
    float densityAt(const Vector3& q) const;
    float headRadius() const;

    DrillingTool& drill_;
    VolumeData& volume_;
    DrillSoundSink* sound_ = nullptr;
    StepObserver* observer_ = nullptr;

    DrillSettings settings_;
    std::int32_t mode_ = 3;
    std::uint64_t steps_ = 0;
    SimSnapshot state_;
    StepInput last_;  // the previous step's input (for edges: mode, pen, pointer)

    // the hand
    Vector3 device_{0.5f, 0.5f, 0.5f};
    Vector3 previousDevice_{0.5f, 0.5f, 0.5f};
    Vector3 proxy_{0.5f, 0.5f, 0.5f};
    float pushDepthMm_ = 0.0f;
    float deviceDistance_ = -1.0f;  // distance of the device point from the eye (a ray that misses)
    bool placed_ = false;           // the bur has been put on the bone since entering Drill
    bool contact_ = false;
    Vector3 normal_;
    Vector3 lift_;          // the way out of a hole this step, or zero
    Vector3 deviceOffset_;  // from the device's point to the hand's, set when the head is placed
    Vector3 force_;         // on the hand, volume frame
    float spinSpeed_ = 0.0f, spinAngle_ = 0.0f;
    bool penDown_ = false;

    // removal
    UndoBatches batches_;
    std::vector<WarningEvent> warnings_;
    MessageGate gate_;
    std::uint64_t repeatStep_ = ~0ull;
    int repeatCount_ = 0;
    std::vector<Vector3> headDirections_;  // collision points on the unit sphere
    std::vector<Vector3> samples_;         // scratch
};

}  // namespace tsr
