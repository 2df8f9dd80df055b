/*
 * Hands out one shared timer, built on first use, unless a replacement, which is not owned, is
 * set.
 */
#include "settings/FrameTimer.h"

namespace tsr {

namespace {
FrameTimer* replacementTimer = nullptr;
}

FrameTimer& FrameTimer::instance() {
    if (replacementTimer) return *replacementTimer;
    static FrameTimer timer;
    return timer;
}

void FrameTimer::setInstanceForTesting(FrameTimer* replacement) {
    replacementTimer = replacement;
}

}  // namespace tsr
