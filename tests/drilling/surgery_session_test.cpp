// Contact warnings: the repeat rule per warning level, hidden structures, the 1.5 s message rule
// and the session record.
#include "DrillingFixtures.h"

#include "drilling/MessageGate.h"

#include <string>
#include <vector>

namespace tsr::test {
namespace {

// Fixture that puts a MessageGate behind the session's message callback. `requests` gets each text
// the session passes on, `shown` just those the gate accepted, so an empty `requests` proves that
// the session itself held the warning back.
class Warnings : public DrillingEnvironment {
protected:
    void SetUp() override {
        DrillingEnvironment::SetUp();
        // The return value tells the session whether the text was displayed; the tests expect a
        // refused text to leave the warning count alone.
        session.setMessageCallback([this](const std::string& text) {
            requests.push_back(text);
            if (!gate.tryAccept()) return false;
            shown.push_back(text);
            return true;
        });
    }

    // One tick later: the surgery time and the message box timer advance.
    void nextTick(double dt = 0.1) {
        session.advanceTime(dt);
        // Capped at one second per tick, as the session also counts a 5 s step as one second.
        gate.advance(static_cast<float>(std::min(dt, 1.0)));
    }
    // Two full ticks: any previous message has expired.
    void expire() {
        // A single tick gives the gate at most 1 s, short of the 1.5 s limit, so it takes two.
        nextTick(1.0);
        nextTick(1.0);
    }

    MessageGate gate;
    std::vector<std::string> requests, shown;
};

TEST_F(Warnings, RepeatRequirementPerWarningLevel) {
    struct Case {
        int level;
        int firstShownRequest;  // 1-based request within one tick that shows the message; 0 never
    };
    // Here 10, 30 and 60 demand repeats, while 20 lies between two of them and still shows the
    // first request: the levels act as exact values, not as thresholds.
    const Case cases[] = {{10, 3}, {30, 6}, {60, 16}, {65, 1}, {20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        settings->warning_level = c.level;
        expire();
        int shownAt = 0;
        for (int request = 1; request <= 20 && shownAt == 0; ++request) {
            const std::size_t before = shown.size();
            session.raiseWarning(4);
            if (shown.size() > before) shownAt = request;
        }
        EXPECT_EQ(shownAt, c.firstShownRequest);
    }
    // The inner loop stops at the first shown message, so 27 requests in five cases leave five
    // counted warnings.
    EXPECT_EQ(session.currentRecord().warnings, 5);
}

TEST_F(Warnings, RepeatCountRestartsInEveryTick) {
    settings->warning_level = 10;
    // Ten requests in all, but two per tick: a count that ran on across ticks would reach the
    // three that level 10 needs in the second tick.
    for (int tick = 0; tick < 5; ++tick) {
        expire();
        session.raiseWarning(5);
        session.raiseWarning(5);
    }
    EXPECT_TRUE(requests.empty());
    expire();
    for (int i = 0; i < 3; ++i) session.raiseWarning(5);
    EXPECT_EQ(shown, std::vector<std::string>{"Warning the drill is touching the \n     SINUS Segment"});
}

TEST_F(Warnings, HiddenStructuresDoNotWarn) {
    struct Case {
        int segment;
        float ParameterValues::*visibility;
    };
    // Each row pairs a segment with the setting that hides it. The limit lies between 0.0099,
    // which silences the warning, and 0.01, which lets it through.
    const Case cases[] = {{3, &ParameterValues::seg_drum_value},
                          {7, &ParameterValues::seg_mallues_value},
                          {8, &ParameterValues::seg_incus_value},
                          {14, &ParameterValues::seg_pls_value}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        (*settings).*c.visibility = 0.0099f;
        expire();
        session.raiseWarning(c.segment);
        EXPECT_TRUE(requests.empty());
        (*settings).*c.visibility = 0.01f;
        session.raiseWarning(c.segment);
        EXPECT_EQ(requests.size(), 1u);
        requests.clear();
    }
    // Other segments ignore those settings.
    settings->seg_mallues_value = 0.0f;
    expire();
    session.raiseWarning(6);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(Warnings, MessageWithinOneAndAHalfSecondsIsNeitherShownNorCounted) {
    nextTick();
    session.raiseWarning(2);
    nextTick(1.0);
    session.raiseWarning(4);  // 1 s after the first
    // The steps are exact in binary, so the gate reads 1.25 here and precisely 1.5 after the next
    // one; the refusals in between leave it running.
    nextTick(0.25);
    session.raiseWarning(4);  // 1.25 s
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(session.currentRecord().warnings, 1);
    nextTick(0.25);
    session.raiseWarning(4);  // 1.5 s: accepted
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Warning the drill is touching the \n     FACIALIS Segment");
    EXPECT_EQ(session.currentRecord().warnings, 2);
}

TEST_F(Warnings, WithoutTheOverlayWarningsAreStillGatedAndCounted) {
    // With no callback to answer, the session applies the 1.5 s rule by itself: 1.0 s after the
    // long step is refused, 1.5 s after the next half second is counted.
    session.setMessageCallback(nullptr);
    session.advanceTime(0.5);
    session.raiseWarning(2);
    EXPECT_EQ(session.currentRecord().warnings, 1);
    session.advanceTime(5.0);  // counts one second
    session.raiseWarning(2);
    EXPECT_EQ(session.currentRecord().warnings, 1);
    session.advanceTime(0.5);
    session.raiseWarning(2);
    EXPECT_EQ(session.currentRecord().warnings, 2);
}

TEST_F(Warnings, OnlyIdsWithAMessageWarn) {
    for (int id : {18, -1, 1000}) {
        expire();
        session.raiseWarning(id);
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(session.currentRecord().warnings, 0);
    // 16 and 17 have messages without a segment name.
    expire();
    session.raiseWarning(17);
    EXPECT_EQ(shown, std::vector<std::string>{"Warning the drill is touching the \n     "});
}

TEST(SurgerySessionRecord, NamesMessagesAndNewSessions) {
    EXPECT_EQ(segmentName(0), "EMPTY Segment");
    EXPECT_EQ(segmentName(12), "TRIGENIMUS Segment");
    EXPECT_EQ(segmentName(15), "COLESTEATOMA Segment");
    EXPECT_EQ(segmentName(16), "");
    EXPECT_EQ(segmentName(-1), "");

    SurgerySession session;
    EXPECT_EQ(session.message(17), "Warning the drill is touching the \n     ");
    EXPECT_EQ(session.message(14), "Warning the drill is touching the \n     INNER EAR Segment");
    EXPECT_EQ(session.message(18), "");

    EXPECT_EQ(session.currentRecord().name, "initial session");
    session.advanceTime(3.0);  // counts one second
    session.currentRecord().warnings = 4;
    // Files the current record in the history and opens a fresh one with the same name and zeroed
    // figures.
    session.startNewSession();
    ASSERT_EQ(session.history().size(), 1u);
    EXPECT_EQ(session.history()[0].elapsedTime, 1.0);
    EXPECT_EQ(session.history()[0].warnings, 4);
    EXPECT_EQ(session.currentRecord().name, "initial session");
    EXPECT_EQ(session.currentRecord().elapsedTime, 0.0);
    EXPECT_EQ(session.currentRecord().warnings, 0);
}

TEST(MessageGateRule, AcceptsAfterOneAndAHalfSeconds) {
    MessageGate gate;
    EXPECT_TRUE(gate.tryAccept());  // starts at 2 s: the first message shows at once
    EXPECT_EQ(gate.timer(), 0.0f);
    gate.advance(1.49f);
    EXPECT_FALSE(gate.tryAccept());
    EXPECT_FLOAT_EQ(gate.timer(), 1.49f);  // a rejection does not restart the timer
    gate.advance(0.01f);
    EXPECT_TRUE(gate.tryAccept());
}

}  // namespace
}  // namespace tsr::test
