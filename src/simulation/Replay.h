#pragma once
// Replays a recording through a fresh Simulation: the same start volume, the same input on every
// step, so the volume ends as the live one did.

#include "simulation/Recording.h"
#include "simulation/Simulation.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tsr {

class DrillingTool;
class VolumeData;

struct ReplayOptions {
    /// progress is called after every `every` steps (0: never); returning false stops the replay.
    std::uint64_t every = 0;
    std::function<bool(const Simulation&)> progress;
    /// Sees every step, as in the live program (metrics, assessment).
    StepObserver* observer = nullptr;
};

struct ReplayResult {
    bool ok = false;
    std::string message;  // why it failed or stopped
    std::uint64_t steps = 0;
    std::vector<WarningEvent> warnings;  // raised during the replay, oldest first
    explicit operator bool() const { return ok; }
};

/// Sets the volume to the data set's bone volume plus the recording's start difference, then steps a
/// new Simulation from step 0 to the end step. Each step gets the latest recorded input at or before
/// it, with the impulses only on the step they were recorded for. The drill provides the head meshes;
/// the volume must hold the data set's labels.
ReplayResult replayRecording(const Recording& recording, std::span<const std::uint8_t> datasetBone,
                             DrillingTool& drill, VolumeData& volume, const ReplayOptions& options = {});

}  // namespace tsr
