/*
 * Draws a bar on stderr that a carriage return repaints in place, and reports the time of a step
 * when it ends. start opens a step and closes a running one, update moves the bar, and finish
 * closes the step; update and finish do nothing between steps.
 */
#include "scans/TerminalProgress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tsr::scans {

namespace {
constexpr int kWidth = 30;
}

TerminalProgress::TerminalProgress(bool quiet) : quiet_(quiet), terminal_(::isatty(2) == 1) {}

void TerminalProgress::start(const std::string& step) {
    if (running_) finish();
    step_ = step;
    running_ = true;
    // No bar has -1 cells, so the empty bar of a new step is drawn.
    drawn_ = -1;
    started_ = std::chrono::steady_clock::now();
    draw(0.0);
}

void TerminalProgress::update(double fraction) {
    if (running_) draw(std::clamp(fraction, 0.0, 1.0));
}

void TerminalProgress::draw(double fraction) {
    if (quiet_ || !terminal_) return;
    const int filled = static_cast<int>(fraction * kWidth);
    // Repaints only when a cell fills: 0.50 and 0.53 both give 15 of 30 cells, so the second is
    // skipped.
    if (filled == drawn_) return;
    drawn_ = filled;
    std::fprintf(
        stderr, "\r%-28s [%s%s] %3d%%", step_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
        std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), static_cast<int>(fraction * 100));
    std::fflush(stderr);
}

void TerminalProgress::finish() {
    if (!running_) return;
    running_ = false;
    if (quiet_) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (terminal_)
        std::fprintf(stderr, "\r%-28s [%s] done in %.2f s\n", step_.c_str(), std::string(kWidth, '#').c_str(),
                     s);
    else
        std::printf("%s: done in %.2f s\n", step_.c_str(), s);
}

}  // namespace tsr::scans
