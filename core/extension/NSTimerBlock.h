#pragma once
// A timer that runs a completion callback, scheduled on the current thread's run loop; the countdown
// button of splash views ticks through it.

#include "platform/foundation/Timer.h"

#include <functional>
#include <memory>

class NSTimerBlock {
public:
    using Block = std::function<void(platform::Timer&)>;
    // Schedules a timer with the interval and repeat flag on the current run loop (default mode); each
    // firing calls the callback held by the timer until it is invalidated.
    static std::shared_ptr<platform::Timer> pelk_scheduledTimerWithTimeInterval(double interval, Block block,
                                                                                bool repeats);

private:
    static void blockInvoke(platform::Timer& timer, const std::shared_ptr<Block>& block);
};
