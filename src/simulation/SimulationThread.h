#pragma once

#include "simulation/Simulation.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tsr {

class InputDevice;

/// A StepInput stamped with the time it was taken (steady clock, nanoseconds).
struct InputSample {
    std::int64_t timeNs = 0;
    StepInput input;
};

/// Called on the simulation thread with every step's merged input before it runs (recording).
using StepInputSink = std::function<void(std::uint64_t step, const StepInput& input)>;

/// Steps a Simulation at 1 kHz of real time on a thread of its own. The GUI thread pushes samples; each
/// step takes the samples stamped up to its own time. After a stall it catches up in whole steps, at
/// most 50 at once (the rest of the lag is dropped and logged).
class SimulationThread {
public:
    static constexpr int kMaxCatchUp = 50;
    using Clock = std::chrono::steady_clock;

    explicit SimulationThread(Simulation& simulation);
    ~SimulationThread();  // stops the thread
    SimulationThread(const SimulationThread&) = delete;
    SimulationThread& operator=(const SimulationThread&) = delete;

    void start();
    void stop();
    bool running() const { return running_.load(); }

    /// Without the thread (tests, tools): steps on the caller's thread, as the thread would, every step
    /// whose time lies at or before timeNs, step k taking place at originNs + k ms.
    void advanceTo(std::int64_t originNs, std::int64_t timeNs);

    /// GUI thread: queue a sample (stamped by the caller, normally now()).
    void push(const InputSample& sample);
    static std::int64_t now();

    /// A consistent copy of the state after the latest step.
    SimSnapshot snapshot() const;
    /// Warnings raised since the last call.
    std::vector<WarningEvent> takeWarnings();
    /// Runs f while no step runs: the volume may be read or changed (upload, load, save, reset).
    void withVolume(const std::function<void()>& f);

    /// Set before start or under withVolume: a device polled every step, a sink seeing every input.
    void setDevice(InputDevice* device) { device_ = device; }
    void setInputSink(StepInputSink sink) { sink_ = std::move(sink); }

    /// Measured: steps done, steps dropped after stalls, the longest gap between two steps (ms).
    std::uint64_t stepsDone() const { return stepsDone_.load(); }
    std::uint64_t stepsDropped() const { return stepsDropped_.load(); }
    double longestGapMs() const { return longestGapNs_.load() / 1e6; }
    void resetGapStatistics() { longestGapNs_.store(0); }

private:
    void run();
    void stepOnce(std::int64_t stepTimeNs);

    Simulation& sim_;
    InputDevice* device_ = nullptr;
    StepInputSink sink_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};

    mutable std::mutex stepMutex_;  // held for a step and by withVolume
    mutable std::mutex queueMutex_;
    std::deque<InputSample> queue_;
    StepInput current_;

    mutable std::mutex snapshotMutex_;
    SimSnapshot snapshot_;
    std::vector<WarningEvent> warnings_;

    std::atomic<std::uint64_t> stepsDone_{0};
    std::atomic<std::uint64_t> stepsDropped_{0};
    std::atomic<std::int64_t> longestGapNs_{0};
    std::int64_t lastStepNs_ = 0;
};

}  // namespace tsr
