/*
 * Keeps a run loop going on a thread of its own, with a port added before the first run.
 */
#include "tests/support/engine-runtime/RunLoopThread.h"

#include "platform/foundation/RunLoop.h"

namespace vltest {

std::shared_ptr<platform::Thread> RunLoopThread::start() {
    thread_ = platform::Thread::create([this] {
        auto loop = platform::RunLoop::current();
        auto port = loop->addPort();
        while (!stop_) {
            loop->run();
        }
    });
    thread_->start();
    return thread_;
}

void RunLoopThread::stop() {
    thread_->perform([this] {
        // The flag is set before the loop stops, or the while would run it again.
        stop_ = true;
        platform::RunLoop::current()->stop();
    });
    thread_->join();
}

} // namespace vltest
