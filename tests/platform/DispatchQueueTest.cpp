#include "ThreadingSupport.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Once.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/ThreadActivity.h"

#include "platform/testing/MainLoopTest.h"
#include <condition_variable>
#include <functional>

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

// Two serial queues hand blocks back and forth, as a request and its answer do, while the main thread
// queues blocks of its own onto one of them. Workers that have just run a block watch for the next one
// instead of sleeping; every block must still run once, in its order, one at a time on its queue.
TEST_F(DispatchQueueTest, BlocksHandedBackAndForthRunOnceInOrderOneAtATime) {
    constexpr int kRounds = 1000;
    constexpr int kOwn = 300;
    auto a = DispatchQueue::serial("test.exchange.a");
    auto b = DispatchQueue::serial("test.exchange.b");
    std::atomic<int> runningOnA{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> exchange; // touched on a only
    std::vector<int> own;      // touched on a only
    std::atomic<int> onB{0};
    auto enterA = [&] {
        if (runningOnA.fetch_add(1) != 0) {
            overlapped = true;
        }
    };
    std::function<void(int)> sendToA = [&](int round) {
        a->async([&, round] {
            enterA();
            exchange.push_back(round);
            bool current = a->isCurrent() && !b->isCurrent();
            --runningOnA;
            if (!current) {
                overlapped = true;
            }
            if (round + 1 < kRounds) {
                b->async([&, round] {
                    ++onB;
                    sendToA(round + 1);
                });
            }
        });
    };
    sendToA(0);
    for (int i = 0; i < kOwn; ++i) {
        a->async([&, i] {
            enterA();
            own.push_back(i);
            --runningOnA;
        });
    }
    settle();
    EXPECT_FALSE(overlapped) << "a serial queue ran two blocks at once, or a block off its queue";
    ASSERT_EQ(exchange.size(), static_cast<size_t>(kRounds));
    ASSERT_EQ(own.size(), static_cast<size_t>(kOwn));
    EXPECT_EQ(onB, kRounds - 1);
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(exchange[i], i);
    }
    for (int i = 0; i < kOwn; ++i) {
        ASSERT_EQ(own[i], i);
    }
}

// Right after a block, while its worker may still be watching for the next, a concurrent queue is given
// two blocks that each wait for the other: the watching worker takes one and the queue must still start a
// second worker for the other. A delay queued then runs at its time, not before.
TEST_F(DispatchQueueTest, AWatchingWorkerNeitherHoldsBackGrowthNorDelays) {
    auto queue = DispatchQueue::concurrent("test.watching");
    for (int attempt = 0; attempt < 20; ++attempt) {
        Semaphore ran;
        queue->async([&] { ran.signal(); });
        ran.wait();
        Semaphore first;
        Semaphore second;
        std::atomic<int> done{0};
        queue->async([&] {
            first.signal();
            second.wait();
            ++done;
        });
        queue->async([&] {
            second.signal();
            first.wait();
            ++done;
        });
        settle();
        ASSERT_EQ(done, 2) << "attempt " << attempt;
    }

    Log log;
    const double start = now();
    Semaphore ran;
    queue->async([&] { ran.signal(); });
    ran.wait();
    queue->after(0.5, [&] { log.addAt("delayed", start); });
    queue->after(0, [&] { log.addAt("at once", start); });
    settle();
    EXPECT_EQ(log.entries(), (Entries{"at once@0.000"}));
    advanceBy(0.4);
    EXPECT_EQ(log.entries(), (Entries{"at once@0.000"}));
    advanceBy(0.1);
    EXPECT_EQ(log.entries(), (Entries{"at once@0.000", "delayed@0.500"}));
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
