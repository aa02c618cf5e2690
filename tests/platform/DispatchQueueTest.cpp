#include "ThreadingSupport.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Once.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/ThreadActivity.h"

#include "platform/testing/MainLoopTest.h"
#include <condition_variable>

namespace platform {
namespace {

class DispatchQueueTest : public MainLoopTest {};

TEST_F(DispatchQueueTest, SyncWaitsAndRunsInlineOnItsOwnQueue) {
    auto queue = DispatchQueue::serial("test.sync");
    bool onQueue = false;
    bool onMain = true;
    queue->sync([&] {
        onQueue = queue->isCurrent() && DispatchQueue::current() == queue;
        onMain = Thread::isMainThread();
    });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onMain);

    // The platform deadlocks on a sync onto the queue that is running; ours runs the block inline.
    Log log;
    queue->sync([&] {
        queue->sync([&] { log.add("inner"); });
        log.add("outer");
    });
    EXPECT_EQ(log.entries(), (Entries{"inner", "outer"}));

    bool inline_ = false;
    DispatchQueue::main()->sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_) << "the main queue's sync from the main thread runs inline";
}

TEST_F(DispatchQueueTest, GlobalQueueGrowsPastABlockThatNeverReturns) {
    Semaphore release;
    std::atomic<bool> second{false};
    std::atomic<bool> firstDone{false};
    auto global = DispatchQueue::global();
    global->async([&] {
        release.wait();
        firstDone = true;
    });
    global->async([&] {
        second = true;
        release.signal();
    });
    settle();
    EXPECT_TRUE(second);
    EXPECT_TRUE(firstDone);
}

TEST_F(DispatchQueueTest, ConcurrentQueueRunsBlocksAtTheSameTime) {
    auto queue = DispatchQueue::concurrent("test.concurrent");
    Semaphore a;
    Semaphore b;
    std::atomic<int> done{0};
    // Each block waits for the other: both finish only when both run at once.
    queue->async([&] {
        a.signal();
        b.wait();
        ++done;
    });
    queue->async([&] {
        b.signal();
        a.wait();
        ++done;
    });
    settle();
    EXPECT_EQ(done, 2);
}

TEST_F(DispatchQueueTest, TimedWaitsReadTheClock) {
    Log log;
    const double start = now();
    Semaphore never;
    Semaphore later;
    auto waiter = Thread::create([&] {
        log.addAt(never.wait(5) ? "signalled" : "timed out", start);
        log.addAt(later.wait(5) ? "signalled" : "timed out", start);
    });
    waiter->start();
    advanceBy(4.9);
    EXPECT_EQ(log.size(), 0u);
    advanceBy(0.1);
    EXPECT_EQ(log.entries(), (Entries{"timed out@5.000"}));
    advanceBy(1);
    later.signal();
    waiter->join();
    EXPECT_EQ(log.entries(), (Entries{"timed out@5.000", "signalled@6.000"}));
}

TEST_F(DispatchQueueTest, OnceRunsOnceForManyThreads) {
    Once once;
    std::atomic<int> runs{0};
    std::atomic<int> sawRun{0};
    for (int i = 0; i < 8; ++i) {
        DispatchQueue::global()->async([&] {
            once.call([&] { ++runs; });
            if (runs == 1) {
                ++sawRun;
            }
        });
    }
    settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sawRun, 8) << "every caller returns after the one run";
}

TEST_F(DispatchQueueTest, AWaitOutsideThePlatformDoesNotHoldVirtualTime) {
    std::mutex mutex;
    std::condition_variable changed;
    bool event = false;
    std::atomic<bool> handled{false};
    std::atomic<bool> waiting{false};
    Semaphore finished;
    DispatchQueue::global()->async([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Said before the thread counts as idle, or the pump may see it idle and the flag still false.
            waiting = true;
            ThreadActivity::OutsideWait outside;
            changed.wait(lock, [&] { return event; });
        }
        handled = true;
        finished.signal();
    });
    EXPECT_TRUE(pumpUntil([&] { return waiting.load(); }));
    advanceBy(10);
    EXPECT_FALSE(handled) << "time moved while the block waited outside the platform";
    {
        std::lock_guard<std::mutex> guard(mutex);
        event = true;
    }
    changed.notify_all();
    // An outside event is not ordered against virtual time: the test waits for it in its own way.
    finished.wait();
    EXPECT_TRUE(handled);
}

TEST_F(DispatchQueueTest, ThreadsCarryNamesAndQualityOfService) {
    std::string seen;
    auto thread = Thread::create([&seen] { seen = Thread::current()->name(); });
    thread->setName("com.tarvik.vell.component");
    thread->setQualityOfService(Thread::QualityOfService::UserInteractive);
    thread->start();
    thread->join();
    EXPECT_EQ(seen, "com.tarvik.vell.component");
    EXPECT_EQ(thread->qualityOfService(), Thread::QualityOfService::UserInteractive);
    EXPECT_TRUE(thread->isFinished());
    EXPECT_EQ(Thread::main()->qualityOfService(), Thread::QualityOfService::UserInteractive);
    EXPECT_TRUE(Thread::main()->isCurrent());
}

} // namespace
} // namespace platform
