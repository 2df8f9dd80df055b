#include "settings/FrameTimer.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

TEST(FrameTimer, StepIsAtLeastTheMinimumAndConsumersClampToOneSecond) {
    FrameTimer t;
    EXPECT_EQ(t.dt, 0.0);
    struct Step {
        std::int64_t reading;
        double dt, dtc;
    };
    // frequency 1000 ticks per second; the first step measures from reading 0
    const Step steps[] = {
        {5000, 5.0, 1.0},                      // whole running time: consumers see one second
        {5002, 0.01, 0.01},                    // 2 ms is raised to the minimum step
        {5002, 0.01, 0.01},                    // no time at all, too
        {5052, 0.05, 0.05}, {6552, 1.5, 1.0},  // a stalled tick counts one second
    };
    for (const Step& s : steps) {
        t.advanceTo(s.reading, 1000);
        EXPECT_DOUBLE_EQ(t.dt, s.dt) << s.reading;
        EXPECT_DOUBLE_EQ(t.dtc(), s.dtc) << s.reading;
        EXPECT_EQ(t.previous, s.reading);
    }
}

TEST(FrameTimer, SteadyClockAdvanceAndReplacement) {
    FrameTimer t;
    t.advance();
    EXPECT_GT(t.previous, 0);
    t.advance();  // back to back: well under 10 ms
    EXPECT_DOUBLE_EQ(t.dt, FrameTimer::minimumStep);

    FrameTimer& normal = FrameTimer::instance();
    FrameTimer::setInstanceForTesting(&t);
    EXPECT_EQ(&FrameTimer::instance(), &t);
    FrameTimer::setInstanceForTesting(nullptr);
    EXPECT_EQ(&FrameTimer::instance(), &normal);
}

}  // namespace
}  // namespace tsr
