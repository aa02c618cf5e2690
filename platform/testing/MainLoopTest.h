#pragma once
// A GoogleTest fixture that owns the main thread's run loop under virtual time: tests post work, then
// pump the main loop (and every platform thread) until a condition holds.

#include "platform/testing/VirtualTime.h"

#include <functional>
#include <gtest/gtest.h>

namespace platform {

class MainLoopTest : public ::testing::Test {
protected:
    // Pumps until the condition holds, moving virtual time through due times for at most
    // `maxVirtualSeconds`; answers the condition.
    bool pumpUntil(const std::function<bool()>& condition, double maxVirtualSeconds = 60) {
        return time_.runUntil(condition, maxVirtualSeconds);
    }
    void settle() { time_.settle(); }
    void advanceBy(double seconds) { time_.advanceBy(seconds); }
    double now() const { return time_.now(); }

    VirtualTime time_;
};

} // namespace platform
