/*
 * Keeps the record of the current surgery and decides which contact warnings are shown and
 * counted. raiseWarning applies the repeat, hidden-structure and range rules, while showWarning
 * checks the range alone; both then offer the text to the callback, or to the session's own gate
 * when none is set, and count it on acceptance. advanceTime moves both the time that the repeat
 * detector compares and that gate, so requests made without it in between belong to one tick.
 */
#include "drilling/SurgerySession.h"

#include "settings/ParameterSettings.h"
#include "volume/SegmentType.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tsr {

namespace {

SurgerySession* testInstance = nullptr;

}  // namespace

int warningRepeatsNeeded(int warningLevel) {
    switch (warningLevel) {
        case 10:
            return 2;
        case 30:
            return 5;
        case 60:
            return 15;
        default:
            return 0;
    }
}

// Reads the settings on each call, so an opacity change takes effect at the next contact. A
// hideable id without a case here counts as visible.
bool isSegmentHidden(int id) {
    if (!isHideableSegment(id)) return false;
    const ParameterSettings& settings = ParameterSettings::instance();
    switch (id) {
        case 3:
            return settings.seg_drum_value < 0.01f;
        case 7:
            return settings.seg_mallues_value < 0.01f;
        case 8:
            return settings.seg_incus_value < 0.01f;
        case 14:
            return settings.seg_pls_value < 0.01f;
        default:
            return false;
    }
}

std::string segmentName(int id) {
    return std::string(segmentNameText(id));
}

SurgerySession::SurgerySession() {
    for (int i = 0; i < kMessageCount; ++i)
        messages_[static_cast<std::size_t>(i)] = "Warning the drill is touching the \n     " + segmentName(i);
}

SurgerySession& SurgerySession::instance() {
    if (testInstance) return *testInstance;
    static SurgerySession session;
    return session;
}

void SurgerySession::setInstanceForTesting(SurgerySession* replacement) {
    testInstance = replacement;
}

void SurgerySession::setMessageCallback(MessageCallback callback) {
    callback_ = std::move(callback);
}

const std::string& SurgerySession::message(int i) const {
    static const std::string none;
    if (i < 0 || i >= kMessageCount) return none;
    return messages_[static_cast<std::size_t>(i)];
}

void SurgerySession::raiseWarning(int segment) {
    // The time advances once per tick, so the repeat count is the number of earlier requests in this tick.
    const double t = current_.elapsedTime;
    // The tolerance treats equal surgery times as one tick. At level 30 five earlier requests are
    // needed: the request that opens a new tick sets the count to 0, and the sixth reaches 5 and
    // passes.
    if (std::fabs(t - previousTime_) < 0.0001) {
        ++repeatCount_;
    } else {
        repeatCount_ = 0;
        previousTime_ = t;
    }

    const int needed = warningRepeatsNeeded(ParameterSettings::instance().warning_level);
    // Returning before the text is offered keeps a suppressed request from restarting the gate's
    // hold time.
    if (needed > 0 && repeatCount_ < needed) return;
    if (isSegmentHidden(segment)) return;
    if (segment < 0 || segment >= kMessageCount) return;

    const std::string& text = messages_[static_cast<std::size_t>(segment)];
    const bool accepted = callback_ ? callback_(text) : fallbackGate_.tryAccept();
    if (accepted) ++current_.warnings;
}

void SurgerySession::showWarning(int segment) {
    if (segment < 0 || segment >= kMessageCount) return;
    const std::string& text = messages_[static_cast<std::size_t>(segment)];
    const bool accepted = callback_ ? callback_(text) : fallbackGate_.tryAccept();
    if (accepted) ++current_.warnings;
}

void SurgerySession::startNewSession() {
    history_.push_back(current_);
    current_ = SessionRecord{};
}

void SurgerySession::advanceTime(double dt) {
    // A long stall counts as one second at most: a dt of 3.0 adds 1.0 to both clocks.
    const double dtc = std::min(dt, 1.0);
    current_.elapsedTime += dtc;
    fallbackGate_.advance(static_cast<float>(dtc));
}

}  // namespace tsr
