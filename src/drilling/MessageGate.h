#pragma once

namespace tsr {

// Accepts a new on-screen message only when the previous one has been shown for at least
// 1.5 seconds. Header-only so the overlay can reuse it without linking the drilling module.
class MessageGate {
public:
    static constexpr float kHoldSeconds = 1.5f;

    // The timer starts above the hold time, so the first message shows at once.
    explicit MessageGate(float initialTimer = 2.0f) : timer_(initialTimer) {}

    // Seconds since the current message was accepted.
    float timer() const { return timer_; }

    // Advances the timer by one frame's step; callers pass min(dt, 1).
    void advance(float seconds) { timer_ += seconds; }

    // True (and the timer restarts) when a new message may replace the current one.
    bool tryAccept() {
        if (timer_ < kHoldSeconds) return false;
        timer_ = 0.0f;
        return true;
    }

private:
    float timer_;
};

}  // namespace tsr
