// Worker tasks: each runs on a thread of its own (servers, refresh loops and question waits block
// for the life of the process, so no fixed-size pool may run them). Tasks are counted so tests can
// wait until the short ones have finished.
#pragma once

#include <functional>
#include <string>

namespace worker {

// Starts fn on a new detached thread.
void Go(std::string name, std::function<void()> fn);

// Tasks started and not yet finished.
size_t RunningTasks();
// Waits until no task runs (for tests whose tasks all end).
void WaitForTasks();

} // namespace worker
