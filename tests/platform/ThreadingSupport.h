#pragma once
// Small helpers of the run-loop and queue tests: a thread that runs its loop as the engine's long-lived
// threads do, and a log that any thread may write.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Runs its loop once per turn in the default mode with a far limit, holding a port so that it never runs
// out of sources, until its stop flag is seen after a turn.
class LoopThread {
public:
    explicit LoopThread(const std::string& name) {
        thread_ = Thread::create([this] {
            auto port = RunLoop::current()->addPort();
            while (!stop_) {
                RunLoop::current()->runMode(RunLoop::kDefaultMode, Clock::kDistantFuture);
            }
            port->remove();
        });
        thread_->setName(name);
        thread_->start();
    }
    ~LoopThread() {
        thread_->perform([this] { stop_ = true; });
        thread_->join();
    }
    const std::shared_ptr<Thread>& thread() const { return thread_; }
    void setStop() { stop_ = true; }

private:
    std::shared_ptr<Thread> thread_;
    std::atomic<bool> stop_{false};
};

class Log {
public:
    void add(std::string entry) {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(std::move(entry));
    }
    // "name@seconds" with the seconds since `start` on the current clock.
    void addAt(const std::string& name, double start) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "@%.3f", Clock::current()->mediaTime() - start);
        add(name + buffer);
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

using Entries = std::vector<std::string>;

} // namespace platform
