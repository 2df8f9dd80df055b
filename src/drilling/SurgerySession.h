#pragma once

#include "drilling/MessageGate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsr {

// Name text of a segment id ("EMPTY Segment" ... "COLESTEATOMA Segment"); empty for any other id.
std::string segmentName(int id);

// True for the drum, malleus, incus and inner ear while their opacity setting is below 0.01:
// the drill then passes through them without resistance or warning.
bool isSegmentHidden(int id);

// Earlier requests needed within one tick (or step) before a warning shows, by warning level; 0 = none.
int warningRepeatsNeeded(int warningLevel);

// One surgery: its name, elapsed surgery time and the number of warnings shown.
struct SessionRecord {
    std::string name = "initial session";
    double elapsedTime = 0.0;
    std::int32_t warnings = 0;
};

// The record of the current surgery, its history and the contact warnings shown to the trainee.
class SurgerySession {
public:
    static constexpr int kMessageCount = 18;

    // Hands a warning text to the on-screen message box; returns whether it was accepted.
    using MessageCallback = std::function<bool(const std::string&)>;

    SurgerySession();

    static SurgerySession& instance();
    static void setInstanceForTesting(SurgerySession* replacement);

    // Set by the application once the overlay exists. Until then warnings pass a gate of the
    // session's own, advanced with the surgery time, so they are still counted.
    void setMessageCallback(MessageCallback callback);

    // Shows the warning of segment s (subject to the repeat rule, hidden structures and the
    // 1.5 s message rule) and counts it in the current record when it was shown.
    void raiseWarning(int segment);

    // Shows the warning of segment s as decided elsewhere (the simulation applied the repeat, hidden and
    // 1.5 s rules) and counts it when the message box took it.
    void showWarning(int segment);

    // Appends the current record to the history and starts a fresh "initial session".
    void startNewSession();

    // Advances the surgery time by min(dt, 1); the view calls it every tick while not paused.
    void advanceTime(double dt);

    SessionRecord& currentRecord() { return current_; }
    const SessionRecord& currentRecord() const { return current_; }
    const std::vector<SessionRecord>& history() const { return history_; }

    // Warning text of segment i, 0 <= i < kMessageCount; empty for any other index.
    const std::string& message(int i) const;

    // Repeat detector: number of earlier warning requests at the same surgery time.
    int repeatCount() const { return repeatCount_; }

private:
    std::array<std::string, kMessageCount> messages_;
    SessionRecord current_;
    std::vector<SessionRecord> history_;
    MessageCallback callback_;
    MessageGate fallbackGate_;
    double previousTime_ = 0.0;
    int repeatCount_ = 0;
};

}  // namespace tsr
