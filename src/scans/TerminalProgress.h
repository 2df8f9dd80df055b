// A progress bar on stderr for the command-line tools: redrawn in place on a terminal, one line per
// step elsewhere (logs, tests).
#pragma once

#include <chrono>
#include <string>

namespace tsr::scans {

class TerminalProgress {
public:
    explicit TerminalProgress(bool quiet = false);
    /// Starts a step; a running one is finished first.
    void start(const std::string& step);
    /// Fraction of the current step done, 0 to 1.
    void update(double fraction);
    /// Finishes the current step with its time.
    void finish();

private:
    void draw(double fraction);

    bool quiet_;
    bool terminal_;
    bool running_ = false;
    int drawn_ = -1;
    std::string step_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace tsr::scans
