// Thread helpers (main thread, a named thread, the component thread), float comparisons, versions, the
// safe array read and block timers.

#include "engine/runtime/base/VLCollectionHelpers.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLFloatHelpers.h"
#include "engine/runtime/base/VLPlainComponentThread.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/MainLoopTest.h"

#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <limits>
#include <mutex>
#include <pthread.h>

namespace {

using platform::Value;

TEST(FloatHelpersTest, ToleranceEdgesAndNaN) {
    // Equal to 2^-23. The rows with 0.0 against eps differ by exactly this much and count as
    // equal, so the tolerance includes its own edge.
    const double eps = 1.1920928955078125e-07;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double a, b;
        bool equal, less, greater;
    };
    // Around 1.0, a gap of 1e-7 is under eps (about 1.19e-7) and counts as equal, while 1e-6 is
    // over it and is ordered. Around 0.0, eps itself is equal and 2 * eps is not. With a NaN on
    // either side all three answers are false, so "not less and not greater" must not be read as
    // "equal".
    const Row rows[] = {
        {1.0, 1.0 + 1e-7, true, false, false}, {1.0 + 1e-6, 1.0, false, false, true},
        {1.0, 1.0 + 1e-6, false, true, false}, {0.0, eps, true, false, false},
        {eps, 0.0, true, false, false},        {0.0, 2 * eps, false, true, false},
        {nan, 1.0, false, false, false},       {1.0, nan, false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VLFloatEqual(row.a, row.b), row.equal) << row.a << " " << row.b;
        EXPECT_EQ(VLFloatLessThan(row.a, row.b), row.less) << row.a << " " << row.b;
        EXPECT_EQ(VLFloatGreaterThan(row.a, row.b), row.greater) << row.a << " " << row.b;
    }
    // The gap of 0.5 is exact in binary and matches the precision, so the edge is included here
    // too. For the same reason the next line answers no although 1.0 is below 1.5.
    EXPECT_TRUE(VLFloatEqualWithPrecision(1.0, 1.5, 0.5));
    EXPECT_FALSE(VLFloatLessThanWithPrecision(1.0, 1.5, 0.5));
    EXPECT_TRUE(VLFloatGreaterThanWithPrecision(2.0, 1.0, 0.5));
    // NaN is not equal even to itself, however wide the precision.
    EXPECT_FALSE(VLFloatEqualWithPrecision(nan, nan, 1.0));
}

TEST(VersionTest, EngineVersionAndBuildTime) {
    EXPECT_EQ(GetVellSDKVersion(), "1.0.0");
    EXPECT_EQ(GetVellSDKBuildTime(), "2026-01-01 00:00:00 UTC");
    // The same moment as the text above: 20454 days after the Unix epoch, times 86400 seconds.
    EXPECT_EQ(GetVellSDKBuildTimestamp(), 1767225600);
}

TEST(CollectionHelpersTest, SafeObjectAtIndexAnswersNilAtTheCount) {
    Value array = Value::array({Value("a"), Value("b")});
    EXPECT_EQ(vl_safeObjectAtIndex(array, 1).string(), "b");
    // Index 2 is the count of this array, the first index past the end.
    EXPECT_TRUE(vl_safeObjectAtIndex(array, 2).isNil());
    // A value that is not an array answers nil as well, so callers need not test the type first.
    EXPECT_TRUE(vl_safeObjectAtIndex(Value("not an array"), 0).isNil());
}

class MainThreadHelpersTest : public platform::MainLoopTest {};

TEST_F(MainThreadHelpersTest, OnTheMainThreadBlocksRunBeforeReturning) {
    std::vector<std::string> order;
    // Called on the main thread, even the async form runs its block at once. If it were queued,
    // "after" would come before "async".
    VLPerformBlockOnMainThread([&] { order.push_back("async"); });
    VLPerformBlockSyncOnMainThread([&] { order.push_back("sync"); });
    order.push_back("after");
    // A null block is accepted and adds no entry.
    VLPerformBlockOnMainThread(nullptr);
    EXPECT_THAT(order, ::testing::ElementsAre("async", "sync", "after"));
}

TEST_F(MainThreadHelpersTest, ElsewhereTheAsyncFormReturnsAtOnceAndTheSyncFormWaits) {
    // Platform threads, so that virtual time waits for them while they run.
    std::atomic<bool> asyncRan{false};
    auto poster = platform::Thread::create([&] { VLPerformBlockOnMainThread([&] { asyncRan = true; }); });
    poster->start();
    poster->join(); // returned while the main thread was not running its loop
    // The poster has finished, yet the block has not run: it waits for the main loop, which first
    // turns in pumpUntil.
    EXPECT_FALSE(asyncRan);
    EXPECT_TRUE(pumpUntil([&] { return asyncRan.load(); }));

    std::atomic<bool> syncDone{false};
    bool ranOnMain = false;
    auto waiter = platform::Thread::create([&] {
        VLPerformBlockSyncOnMainThread([&] { ranOnMain = platform::Thread::isMainThread(); });
        syncDone = true;
    });
    waiter->start();
    // The loop must be pumped before the join. The waiter is blocked until the main thread runs
    // its block, so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(pumpUntil([&] { return syncDone.load(); }));
    waiter->join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(MainThreadHelpersTest, BlockTimerRunsItsBlockAtEachFiring) {
    int fired = 0;
    auto timer = vl_scheduledTimerWithTimeInterval(
        0.5, [&] { ++fired; }, true);
    // With a 0.5 second interval, 1.6 seconds cover the firings at 0.5, 1.0 and 1.5; the next
    // would come at 2.0.
    advanceBy(1.6);
    // The block holds a reference to the local counter, so the timer is stopped before that
    // counter goes out of scope.
    timer->invalidate();
    EXPECT_EQ(fired, 3);
}

std::string currentThreadName() {
    // Zero-filled, so the result is a terminated string even when nothing is written into it.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ComponentThreadTest, DefaultThreadRunsQueuedBlocksInOrderAndSyncBlocksInline) {
    // Drops a thread that another test may have installed, so the default one is used.
    VLComponentThreadInterface::resetForTesting();
    std::mutex mutex;
    std::vector<std::string> order;
    // Entries are added on the component thread and read on the test thread, hence the lock.
    auto note = [&](std::string entry) {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(std::move(entry));
    };
    EXPECT_FALSE(VLIsComponentThread());
    std::string threadName;
    // Queued without waiting, while capturing locals by reference. That works because the sync
    // call further down returns after this block has run.
    VLPerformBlockOnComponentThread([&] {
        note("first");
        // On the component thread both forms run inline.
        VLPerformBlockOnComponentThread([&] { note("inline"); });
        VLPerformBlockSyncOnComponentThread([&] { note("inline sync"); });
        threadName = currentThreadName();
    });
    VLPerformBlockOnComponentThread([&] { note("second"); });
    bool onThread = false;
    // Also serves as a barrier: it queues behind "first" and "second", so both entries and the
    // thread name are complete once it returns.
    VLPerformBlockSyncOnComponentThread([&] { onThread = VLIsComponentThread(); });
    EXPECT_TRUE(onThread);
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_THAT(order, ::testing::ElementsAre("first", "inline", "inline sync", "second"));
    // The kernel keeps 15 bytes of a thread's name.
    EXPECT_EQ(threadName, std::string(VLPlainComponentThread::kThreadName).substr(0, 15));
}

// A component thread installed by a later subsystem replaces the default.
class InstalledThread : public VLComponentThreadInterface {
public:
    InstalledThread() {
        // The thread's function never returns: whenever run() comes back, the loop is entered
        // again. The port stays in a local for that whole time.
        thread_ = platform::Thread::create([] {
            auto loop = platform::RunLoop::current();
            auto port = loop->addPort();
            while (true) {
                loop->run();
            }
        });
        thread_->start();
    }
    std::shared_ptr<platform::Thread> componentThread() override { return thread_; }

private:
    std::shared_ptr<platform::Thread> thread_;
};

TEST(ComponentThreadTest, InstalledThreadTakesOverUntilReset) {
    static auto installed = std::make_shared<InstalledThread>(); // its thread runs for the process
    VLComponentThreadInterface::setShared(installed);
    std::shared_ptr<platform::Thread> ranOn;
    // The sync form has finished the block by the time it returns, so ranOn can be read without a
    // lock.
    VLPerformBlockSyncOnComponentThread([&] { ranOn = platform::Thread::current(); });
    EXPECT_EQ(ranOn, installed->componentThread());
    // Uninstalls the thread so that later tests in the process do not run on it.
    VLComponentThreadInterface::resetForTesting();
    EXPECT_NE(VLComponentThreadInterface::shared(), installed);
}

TEST(ThreadHelpersTest, BlockOnThreadIsPostedWithoutWaitingOrRunInlineThere) {
    std::atomic<bool> done{false};
    std::atomic<bool> inlineThere{false};
    auto thread = VLComponentThreadInterface::shared()->componentThread();
    VLPerformBlockOnThread(
        [&] {
            // Set by the nested call and read on the very next line, so it is true only if that
            // block ran inline rather than being queued behind the current one.
            bool ran = false;
            VLPerformBlockOnThread([&] { ran = true; }, platform::Thread::current());
            inlineThere = ran;
            done = true;
        },
        thread);
    VLPerformBlockSyncOnComponentThread([] {}); // the posted block ran before this one
    EXPECT_TRUE(done);
    EXPECT_TRUE(inlineThere);
    // A null block and a null thread are both accepted. There is nothing to expect afterwards; the
    // calls just have to return.
    VLPerformBlockOnThread(nullptr, thread);
    VLPerformBlockOnThread([] {}, nullptr);
}

} // namespace
