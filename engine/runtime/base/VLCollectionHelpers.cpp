/*
 * Gives bounds-tolerant array access and block-based timers on top of the platform's types.
 */
#include "engine/runtime/base/VLCollectionHelpers.h"

platform::Value vl_safeObjectAtIndex(const platform::Value& array, size_t index) {
    auto members = array.asArray();
    // A value that is no array gives nil, just like an index past the end.
    return members ? vl_safeObjectAtIndex(*members, index) : platform::Value();
}

platform::Value vl_safeObjectAtIndex(const platform::Array& array, size_t index) {
    return array.objectAtIndex(index); // answers nil past the end, and never raises
}

std::shared_ptr<platform::Timer> vl_scheduledTimerWithTimeInterval(double interval, std::function<void()> block,
                                                                   bool repeats) {
    return platform::Timer::scheduled(interval, repeats, [block = std::move(block)](platform::Timer&) {
        // An empty block still yields a timer, whose firings do nothing.
        if (block) {
            block();
        }
    });
}
