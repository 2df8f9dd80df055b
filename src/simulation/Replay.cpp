/*
 * Builds the start volume, then drives a new Simulation through the recording, reading one record
 * ahead. An input stays in force until the next record replaces it. Warnings are drained after
 * each step, and ok turns true once the loop has run to the end step.
 */
#include "simulation/Replay.h"

#include "volume/VolumeData.h"

namespace tsr {

ReplayResult replayRecording(const Recording& recording, std::span<const std::uint8_t> datasetBone,
                             DrillingTool& drill, VolumeData& volume, const ReplayOptions& options) {
    ReplayResult result;
    std::string error;
    if (!applyStartVolume(recording.header.start, datasetBone, volume, &error)) {
        result.message = error;
        return result;
    }
    Simulation sim(drill, volume);
    // the live recording began with an empty undo history
    sim.clearHistory();
    sim.setObserver(options.observer);

    StepCursor cursor(recording);
    RecordedStep next;
    bool pending = cursor.next(next);
    StepInput input;  // steps before the first record got what the writer compares against
    for (std::uint64_t step = 0; step < recording.endStep; ++step) {
        // Needs strictly ascending record steps: a record whose step had already passed would
        // never match and would hold back the rest.
        if (pending && next.step == step) {
            input = next.input;
            pending = cursor.next(next);
        }
        sim.step(input);
        input.clearImpulses();
        for (const WarningEvent& w : sim.takeWarnings()) result.warnings.push_back(w);
        result.steps = step + 1;
        if (options.every != 0 && options.progress && result.steps % options.every == 0 &&
            !options.progress(sim)) {
            // ok stays false, yet the steps and warnings so far are returned.
            result.message = "stopped at step " + std::to_string(result.steps);
            return result;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace tsr
