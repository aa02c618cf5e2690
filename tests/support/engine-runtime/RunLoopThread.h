#pragma once
// A thread of the tests' own that stands for the page script's bridge thread: its run loop, held open
// by a port, runs the blocks posted to it until the test stops it.

#include "platform/foundation/Thread.h"

#include <atomic>
#include <memory>

namespace vltest {

class RunLoopThread {
public:
    // Creates and starts the thread; answers it, for the bridge manager and the test to post to.
    std::shared_ptr<platform::Thread> start();
    // Ends the loop from the thread itself, so that the blocks posted before still run, and joins it.
    void stop();

private:
    std::shared_ptr<platform::Thread> thread_;
    std::atomic<bool> stop_{false};
};

} // namespace vltest
