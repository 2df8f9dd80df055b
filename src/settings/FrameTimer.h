#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tsr {

/// The per-tick time step of the simulation, advanced first thing in every tick.
class FrameTimer {
public:
    /// Shortest step ever reported, in seconds.
    static constexpr double minimumStep = 0.01;

    static FrameTimer& instance();
    /// nullptr restores the normal instance.
    static void setInstanceForTesting(FrameTimer* replacement);

    /// Reads the steady clock: dt = time since the previous reading (the first reading measures from 0).
    void advance() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        advanceTo(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), 1000000000);
    }
    /// The same from an explicit counter reading and frequency (ticks per second).
    void advanceTo(std::int64_t reading, std::int64_t frequency) {
        dt = static_cast<double>(reading - previous) / static_cast<double>(frequency);
        previous = reading;
        if (dt < minimumStep) dt = minimumStep;
    }
    /// The clamped step consumers use: min(dt, 1), so a stalled tick counts at most one second.
    double dtc() const { return std::min(dt, 1.0); }

    double dt = 0.0;
    std::int64_t previous = 0;
};

}  // namespace tsr
