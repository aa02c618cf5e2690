/*
 * Runs entries on detached threads, each tied to a run loop, and hands blocks from one thread to
 * another. start() moves the entry into the new thread, which installs itself and its loop as
 * current, runs the entry, then sets finished_ and wakes those in join(). The mutex of gate_
 * guards the state the threads share, and ThreadActivity is told before the thread is launched and
 * again when it ends. The main thread and threads made elsewhere are wrapped as started objects
 * without an entry.
 */
#include "platform/foundation/Thread.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/ThreadActivity.h"

#include <pthread.h>

namespace platform {

namespace {

// Static initialisation runs on the main thread, before main(): that thread is the platform's main thread.
const std::thread::id gMainThreadId = std::this_thread::get_id();

thread_local std::shared_ptr<Thread> tCurrentThread;

} // namespace

Thread::Thread(Key, Block entry, std::shared_ptr<RunLoop> loop, bool started)
    : entry_(std::move(entry)), started_(started), loop_(std::move(loop)) {}

std::thread::id Thread::mainThreadId() {
    return gMainThreadId;
}

bool Thread::isMainThread() {
    return std::this_thread::get_id() == gMainThreadId;
}

std::shared_ptr<Thread> Thread::create(Block entry) {
    // No thread exists yet, so the loop is made with an empty thread id; start() later installs it
    // as the new thread's current loop.
    return std::make_shared<Thread>(Key(), std::move(entry),
                                    std::make_shared<RunLoop>(RunLoop::Key(), std::thread::id()), false);
}

std::shared_ptr<Thread> Thread::main() {
    static Immortal<std::shared_ptr<Thread>> thread([] {
        auto main = std::make_shared<Thread>(Key(), nullptr, RunLoop::main(), true);
        main->name_ = "main";
        main->qos_ = QualityOfService::UserInteractive;
        main->id_ = gMainThreadId;
        return main;
    }());
    return thread.get();
}

std::shared_ptr<Thread> Thread::current() {
    if (isMainThread()) {
        return main();
    }
    if (!tCurrentThread) {
        tCurrentThread = std::make_shared<Thread>(Key(), nullptr, RunLoop::current(), true);
        // Written without the lock because no other thread can reach the new wrapper yet.
        tCurrentThread->id_ = std::this_thread::get_id();
    }
    return tCurrentThread;
}

void Thread::setName(std::string name) {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    name_ = std::move(name);
}

std::string Thread::name() const {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    return name_;
}

void Thread::setQualityOfService(QualityOfService qos) {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    qos_ = qos;
}

Thread::QualityOfService Thread::qualityOfService() const {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    return qos_;
}

void Thread::start() {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(gate_.mutex());
        // Tested and set under one lock, so of two calls at the same time just one launches a
        // thread.
        if (started_) {
            return;
        }
        started_ = true;
        // The kernel's name comes from this copy, so a setName() after start() changes only what
        // name() answers.
        name = name_;
    }
    // Counted busy from here, so that virtual time never sees the gap before the thread runs.
    ThreadActivity::shared().begin();
    // The captured reference keeps the Thread alive while the detached body runs, even if the
    // caller drops its own.
    std::thread([self = shared_from_this(), name] {
        ThreadActivity::setCurrentThreadCounted(true);
        if (!name.empty()) {
            // The kernel keeps 15 bytes of a thread's name.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        }
        tCurrentThread = self;
        RunLoop::setCurrent(self->loop_);
        Block entry;
        {
            std::lock_guard<std::mutex> guard(self->gate_.mutex());
            self->id_ = std::this_thread::get_id();
            // Taken out under the lock but run without it, so the entry can call name(),
            // isFinished() and the like on its own thread.
            entry = std::move(self->entry_);
        }
        if (entry) {
            entry();
        }
        // What the entry captured is destroyed before finished_ is set, so that it is gone by the
        // time join() returns.
        entry = nullptr;
        {
            std::lock_guard<std::mutex> guard(self->gate_.mutex());
            self->finished_ = true;
            self->gate_.wakeAllLocked();
        }
        RunLoop::setCurrent(nullptr);
        tCurrentThread.reset();
        ThreadActivity::setCurrentThreadCounted(false);
        // The count drops last: ended before the wake above, it could reach zero while threads in
        // join() were still asleep, and virtual time could move on.
        ThreadActivity::shared().end();
    }).detach();
}

bool Thread::isStarted() const {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    return started_;
}

bool Thread::isFinished() const {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    return finished_;
}

void Thread::join() {
    std::unique_lock<std::mutex> lock(gate_.mutex());
    // A thread never started, or joining itself, has nothing to wait for.
    while (started_ && !finished_ && id_ != std::this_thread::get_id()) {
        gate_.sleep(lock, Clock::kNoDeadline);
    }
}

bool Thread::isCurrent() const {
    if (this == main().get()) {
        return isMainThread();
    }
    std::lock_guard<std::mutex> guard(gate_.mutex());
    // Until the thread runs, id_ is the empty id, which equals no running thread's id, so the
    // answer is false.
    return id_ == std::this_thread::get_id();
}

void Thread::perform(Block block) {
    loop_->perform(std::move(block), RunLoop::kCommonModes);
}

// Called from another thread, this returns only after the target's loop has run the block, so that
// loop must be run in the common modes or the caller keeps waiting.
void Thread::performSync(Block block) {
    if (!block) {
        return;
    }
    if (isCurrent()) {
        block();
        return;
    }
    // Shared by both sides because the caller may see the flag and return while the target thread
    // is still letting go of the gate's mutex.
    auto done = std::make_shared<std::pair<WaitGate, bool>>();
    done->second = false;
    loop_->perform(
        [block = std::move(block), done] {
            block();
            std::lock_guard<std::mutex> guard(done->first.mutex());
            done->second = true;
            done->first.wakeAllLocked();
        },
        RunLoop::kCommonModes);
    std::unique_lock<std::mutex> lock(done->first.mutex());
    // The flag decides, not the wake: the block may have finished before the caller gets here, and
    // then there is no sleep at all.
    while (!done->second) {
        done->first.sleep(lock, Clock::kNoDeadline);
    }
}

void performOnThread(const std::shared_ptr<Thread>& thread, Thread::Block block) {
    if (!thread || !block) {
        return;
    }
    if (thread->isCurrent()) {
        block();
    } else {
        thread->perform(std::move(block));
    }
}

void performOnMainThread(Thread::Block block) {
    if (!block) {
        return;
    }
    if (Thread::isMainThread()) {
        block();
    } else {
        // Goes through the main dispatch queue, whereas performOnThread posts to the thread's run
        // loop.
        DispatchQueue::main()->async(std::move(block));
    }
}

void performSyncOnMainThread(Thread::Block block) {
    if (!block) {
        return;
    }
    if (Thread::isMainThread()) {
        block();
    } else {
        DispatchQueue::main()->sync(std::move(block));
    }
}

} // namespace platform
