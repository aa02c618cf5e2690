#include "worker/base/Task.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace worker {

namespace {

struct TaskCount {
    std::mutex mutex;
    std::condition_variable cv;
    size_t running = 0;
};

// Shared with every task thread, so a task that finishes while the process exits still finds it.
const std::shared_ptr<TaskCount>& Shared() {
    static const std::shared_ptr<TaskCount> count = std::make_shared<TaskCount>();
    return count;
}

TaskCount& Count() {
    return *Shared();
}

// Set on the threads that Go starts.
thread_local bool onTask = false;

} // namespace

void Go(std::string name, std::function<void()> fn) {
    std::shared_ptr<TaskCount> count = Shared();
    {
        std::lock_guard lock(count->mutex);
        ++count->running;
    }
    std::thread([fn = std::move(fn), count, name = std::move(name)] {
        // Thread names show in debuggers; the system limits them to 15 characters.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        onTask = true;
        fn();
        std::lock_guard lock(count->mutex);
        --count->running;
        count->cv.notify_all();
    }).detach();
}

IdleWait::IdleWait() : counted_(onTask) {
    if (!counted_) {
        return;
    }
    onTask = false;
    TaskCount& count = Count();
    std::lock_guard lock(count.mutex);
    --count.running;
    count.cv.notify_all();
}

IdleWait::~IdleWait() {
    if (!counted_) {
        return;
    }
    onTask = true;
    TaskCount& count = Count();
    std::lock_guard lock(count.mutex);
    ++count.running;
}

size_t RunningTasks() {
    TaskCount& count = Count();
    std::lock_guard lock(count.mutex);
    return count.running;
}

void WaitForTasks() {
    TaskCount& count = Count();
    std::unique_lock lock(count.mutex);
    count.cv.wait(lock, [&] { return count.running == 0; });
}

} // namespace worker
