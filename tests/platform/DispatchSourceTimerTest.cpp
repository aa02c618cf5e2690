// The dispatch timer source on virtual time: first firing, period, nested suspension with merged
// firings, cancellation from its own handler.
#include "platform/foundation/DispatchSourceTimer.h"

#include "platform/testing/MainLoopTest.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

class DispatchSourceTimerTest : public MainLoopTest {
protected:
    // Media times of the firings, relative to the test's start.
    std::vector<double> firings() {
        std::lock_guard lock(mutex_);
        return firings_;
    }
    std::shared_ptr<DispatchSourceTimer> makeTimer(double start, double interval) {
        start_ = now();
        auto timer = DispatchSourceTimer::create(DispatchQueue::concurrent("test.timer"));
        timer->setTimer(start, interval);
        timer->setEventHandler([this, queueLabel = std::string("test.timer")] {
            std::lock_guard lock(mutex_);
            onQueue_ = onQueue_ && DispatchQueue::current() && DispatchQueue::current()->label() == queueLabel;
            firings_.push_back(Clock::current()->mediaTime() - start_);
        });
        return timer;
    }

    std::mutex mutex_;
    std::vector<double> firings_;
    bool onQueue_ = true;
    double start_ = 0;
};

TEST_F(DispatchSourceTimerTest, FiresAtOnceThenEveryPeriodOnItsQueueOnceResumed) {
    auto timer = makeTimer(0, 3);
    advanceBy(1);
    EXPECT_TRUE(firings().empty()) << "a new source is suspended";
    // The first firing was due at 0: it comes at the resume, and the schedule keeps its phase.
    timer->resume();
    advanceBy(5.5);
    EXPECT_EQ(firings(), (std::vector<double>{1, 3, 6}));
    EXPECT_TRUE(onQueue_);
    timer->cancel();
}

TEST_F(DispatchSourceTimerTest, SuspensionsNestAndMissedFiringsMergeIntoOne) {
    auto timer = makeTimer(0, 2);
    timer->resume();
    settle();
    ASSERT_EQ(firings().size(), 1u);
    timer->suspend();
    timer->suspend();
    advanceBy(7);
    EXPECT_EQ(firings().size(), 1u);
    timer->resume();
    advanceBy(0.5);
    EXPECT_EQ(firings().size(), 1u) << "still suspended once";
    timer->resume();
    settle();
    EXPECT_EQ(firings().size(), 2u) << "the missed firings come as one";
    // The schedule keeps its phase: the next firing is at 8 (0, 2, 4, 6 were due).
    advanceBy(0.5);
    EXPECT_EQ(firings().size(), 3u);
    EXPECT_DOUBLE_EQ(firings().back(), 8);
    timer->resume(); // one resume too many is ignored
    timer->cancel();
    advanceBy(10);
    EXPECT_EQ(firings().size(), 3u);
    EXPECT_TRUE(timer->isCancelled());
}

TEST_F(DispatchSourceTimerTest, AHandlerCanCancelItsOwnSource) {
    auto timer = DispatchSourceTimer::create(DispatchQueue::serial("test.self"));
    std::weak_ptr<DispatchSourceTimer> weak = timer;
    std::atomic<int> count{0};
    timer->setTimer(1, 1);
    timer->setEventHandler([weak, &count] {
        if (++count == 2) {
            weak.lock()->cancel();
        }
    });
    timer->resume();
    advanceBy(10);
    EXPECT_EQ(count.load(), 2);
}

} // namespace
} // namespace platform
