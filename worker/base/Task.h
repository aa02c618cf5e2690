// Worker tasks: each runs on a thread of its own (servers, refresh loops and question waits block
// for the life of the process, so no fixed-size pool may run them). Tasks are counted so tests can
// wait until the short ones have finished.
#pragma once

#include <functional>
#include <string>

namespace worker {

// Starts fn on a new detached thread.
void Go(std::string name, std::function<void()> fn);

// While it lives, the task that made it does not count as running: a task that lasts as long as
// the process (a refresh loop) holds one over each wait between its rounds, so that waiting for the
// short tasks does not wait for it. Outside a task it does nothing.
class IdleWait {
public:
    IdleWait();
    ~IdleWait();
    IdleWait(const IdleWait&) = delete;
    IdleWait& operator=(const IdleWait&) = delete;

private:
    bool counted_ = false;
};

// Tasks started and not yet finished.
size_t RunningTasks();
// Waits until no task runs (for tests whose tasks all end).
void WaitForTasks();

} // namespace worker
