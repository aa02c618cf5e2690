/*
 * Puts the callback in a shared holder that the timer's closure owns, so each firing reaches the
 * same callback, and an empty callback gives a timer that fires without effect.
 */
#include "core/extension/NSTimerBlock.h"

std::shared_ptr<platform::Timer> NSTimerBlock::pelk_scheduledTimerWithTimeInterval(double interval, Block block,
                                                                                   bool repeats) {
    auto held = block ? std::make_shared<Block>(std::move(block)) : nullptr;
    return platform::Timer::scheduled(interval, repeats, [held](platform::Timer& timer) { blockInvoke(timer, held); });
}

void NSTimerBlock::blockInvoke(platform::Timer& timer, const std::shared_ptr<Block>& block) {
    if (block && *block) {
        (*block)(timer);
    }
}
