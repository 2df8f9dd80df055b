#pragma once
// The recording-based facts of an assessment: the recording replayed through the real simulation with
// an observer on every step. Reads the drill meshes and the settings singleton the drill is built
// with (the program's, or a tool's own).
#include <functional>
#include <string>
#include <vector>

#include "assessment/Assessment.h"

namespace tsr::assessment {

struct ReplaySetup {
    std::string dataDir;
    std::string recordingPath;
    int threads = 1;
    std::function<void(double)> progress;  // 0..1 of the replay
    std::function<bool()> cancelled;       // true stops the replay (checked every second of it)
};

/// False with one line in *error: unreadable, truncated or damaged recording, another data set's
/// recording, missing drill meshes.
bool replayFacts(const Dataset& dataset, const ReplaySetup& setup, const std::vector<std::uint8_t>& session,
                 RecordingFacts& out, std::string* error);

}  // namespace tsr::assessment
