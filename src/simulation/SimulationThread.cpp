/*
 * Turns real time into fixed 1 ms steps. Pushed samples wait in a queue; a step folds the due ones
 * into current_, overlays the polled device, advances the simulation and publishes its state and
 * warnings. The thread loop and advanceTo only decide which step times are due. A step takes
 * snapshotMutex_ while holding stepMutex_, so nothing may take the two in reverse order.
 */
#include "simulation/SimulationThread.h"

#include "settings/Log.h"
#include "simulation/InputDevice.h"

#include <algorithm>

namespace tsr {

namespace {
constexpr std::int64_t kStepNs = 1'000'000;
}

SimulationThread::SimulationThread(Simulation& simulation) : sim_(simulation) {
    snapshot_ = sim_.state();
}

SimulationThread::~SimulationThread() {
    stop();
}

std::int64_t SimulationThread::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SimulationThread::start() {
    if (running_.load()) return;
    // Cleared before the thread exists, or a start after stop() would end at the loop's first
    // check.
    stopRequested_.store(false);
    running_.store(true);
    thread_ = std::thread([this] { run(); });
}

void SimulationThread::stop() {
    stopRequested_.store(true);
    if (thread_.joinable()) thread_.join();
    running_.store(false);
}

void SimulationThread::push(const InputSample& sample) {
    const std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(sample);
}

SimSnapshot SimulationThread::snapshot() const {
    const std::lock_guard<std::mutex> lock(snapshotMutex_);
    return snapshot_;
}

std::vector<WarningEvent> SimulationThread::takeWarnings() {
    const std::lock_guard<std::mutex> lock(snapshotMutex_);
    std::vector<WarningEvent> out;
    out.swap(warnings_);
    return out;
}

// f must not call withVolume again: the mutex is not recursive. It can call snapshot(), which
// takes another lock.
void SimulationThread::withVolume(const std::function<void()>& f) {
    const std::lock_guard<std::mutex> lock(stepMutex_);
    f();
}

void SimulationThread::stepOnce(std::int64_t stepTimeNs) {
    {
        // every sample taken up to this step's time; the impulses of all of them add up
        const std::lock_guard<std::mutex> lock(queueMutex_);
        // Only the front is tested, so samples are expected in time order; one stamped after this
        // step stays queued.
        while (!queue_.empty() && queue_.front().timeNs <= stepTimeNs) {
            current_.merge(queue_.front().input);
            queue_.pop_front();
        }
    }
    const std::lock_guard<std::mutex> lock(stepMutex_);
    // The device writes into a copy, so when its poll is not valid the pushed values in current_
    // apply again.
    StepInput in = current_;
    if (device_) {
        const DeviceSample d = device_->poll(Simulation::kStepSeconds);
        if (d.valid) {
            in.deviceValid = true;
            in.devicePosition = d.position;
            in.orientation = d.orientation;
            if (d.buttons & 1u) in.drillKey = true;
            if (d.buttons & 2u) in.bringBack = true;
            if (d.pressure >= 0.0f) in.pressure = d.pressure;
        }
    }
    if (sink_) sink_(sim_.stepCount(), in);
    sim_.step(in);
    // State in current_ holds until a newer sample replaces it, but a drag or an undo must count
    // in one step only.
    current_.clearImpulses();
    if (device_) {
        const double scale = in.settings.hapticsScale;
        device_->applyForce(sim_.state().force * static_cast<float>(std::isfinite(scale) ? scale : 0.0));
    }
    std::vector<WarningEvent> raised = sim_.takeWarnings();
    const std::lock_guard<std::mutex> snap(snapshotMutex_);
    snapshot_ = sim_.state();
    warnings_.insert(warnings_.end(), raised.begin(), raised.end());
}

void SimulationThread::advanceTo(std::int64_t originNs, std::int64_t timeNs) {
    for (;;) {
        // k continues from all steps done so far, so repeated calls need the same originNs. With 3
        // done, the next is due at originNs + 4 ms.
        const auto k = static_cast<std::int64_t>(stepsDone_.load()) + 1;
        const std::int64_t stepTime = originNs + k * kStepNs;
        if (stepTime > timeNs) return;
        stepOnce(stepTime);
        stepsDone_.fetch_add(1);
    }
}

void SimulationThread::run() {
    std::int64_t origin = now();
    std::uint64_t done = 0;  // steps since origin
    lastStepNs_ = 0;
    while (!stopRequested_.load()) {
        const std::int64_t t = now();
        auto due = static_cast<std::int64_t>((t - origin) / kStepNs) - static_cast<std::int64_t>(done);
        if (due > kMaxCatchUp) {
            // a stall: catch up the last 50 steps and let the rest of the lag go
            const std::int64_t dropped = due - kMaxCatchUp;
            // Moving the origin keeps done a count of steps really run. At 200 ms with 100 done,
            // due is 100: 50 are dropped, the origin moves 50 ms and step 150 falls at 200 ms.
            // Queued samples are not dropped with the steps.
            origin += dropped * kStepNs;
            stepsDropped_.fetch_add(static_cast<std::uint64_t>(dropped));
            Log::instance().line() << "simulation: stalled for " << (due * kStepNs) / 1'000'000 << " ms, "
                                   << dropped << " steps dropped";
            due = kMaxCatchUp;
        }
        for (std::int64_t i = 0; i < due; ++i) {
            ++done;
            stepOnce(origin + static_cast<std::int64_t>(done) * kStepNs);
            stepsDone_.fetch_add(1);
        }
        if (due > 0) {
            const std::int64_t stepped = now();
            // Gaps run from the end of one round of steps to the end of the next; 0 means no round
            // yet.
            if (lastStepNs_ != 0) {
                const std::int64_t gap = stepped - lastStepNs_;
                if (gap > longestGapNs_.load()) longestGapNs_.store(gap);
            }
            lastStepNs_ = stepped;
        }
        // sleep to the next step's time rather than spin
        const std::int64_t next = origin + static_cast<std::int64_t>(done + 1) * kStepNs;
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(next)));
    }
}

}  // namespace tsr
