#pragma once
// Small helpers over the platform's arrays and timers. Lists that must not own their members are
// platform::UnretainedArray; there is no reference-counting trick to give up.

#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>

// The member at the index, or nil when the index is at or past the count (or the value is no array).
platform::Value vl_safeObjectAtIndex(const platform::Value& array, size_t index);
platform::Value vl_safeObjectAtIndex(const platform::Array& array, size_t index);

// A timer on the current thread's run loop that runs the block at each firing.
std::shared_ptr<platform::Timer> vl_scheduledTimerWithTimeInterval(double interval, std::function<void()> block,
                                                                   bool repeats);
