// Waiting in a test for another thread's work that has no signal of its own (a value the worker
// sets, a server that starts listening): the condition is tested again as soon as the thread may
// have moved, never after a fixed sleep, so a loaded machine only makes the wait longer.
#pragma once

#include <chrono>
#include <functional>

namespace zevtest {

// True once cond holds; false when it did not within guard (a broken test, not a timing assertion).
bool WaitUntil(const std::function<bool()>& cond, std::chrono::seconds guard = std::chrono::seconds(60));

} // namespace zevtest
