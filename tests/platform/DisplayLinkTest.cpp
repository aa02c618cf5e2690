#include "platform/ui/DisplayLink.h"

#include "ThreadingSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/testing/MainLoopTest.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace platform {
namespace {

class DisplayLinkTest : public MainLoopTest {
protected:
    // A link on the main loop that counts its ticks and records their timestamps.
    std::shared_ptr<DisplayLink> countingLink() {
        auto link = DisplayLink::create([this](DisplayLink& l) {
            ++ticks_;
            stamps_.push_back(l.timestamp());
        });
        link->addToRunLoop(RunLoop::main(), RunLoop::kDefaultMode);
        return link;
    }
    static bool onFrameGrid(double time) {
        const double frames = time * DisplayLink::kFramesPerSecond;
        return std::abs(frames - std::round(frames)) < 1e-6;
    }

    int ticks_ = 0;
    std::vector<double> stamps_;
};

TEST_F(DisplayLinkTest, TicksSixtyTimesAVirtualSecondOnTheFrameGrid) {
    auto link = countingLink();
    advanceBy(1);
    EXPECT_EQ(ticks_, 60);
    for (size_t i = 1; i < stamps_.size(); ++i) {
        EXPECT_NEAR(stamps_[i] - stamps_[i - 1], 1.0 / 60, 1e-9);
    }
    EXPECT_TRUE(onFrameGrid(stamps_.front()));
    EXPECT_NEAR(link->targetTimestamp() - link->timestamp(), 1.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(link->duration(), 1.0 / 60);
    link->invalidate();
}

TEST_F(DisplayLinkTest, PausedFrameIntervalAndRate) {
    auto link = countingLink();
    link->setPaused(true);
    advanceBy(1);
    EXPECT_EQ(ticks_, 0) << "a paused link does not tick";
    link->setPaused(false);
    advanceBy(0.5);
    EXPECT_EQ(ticks_, 30) << "resumed at the next frame";

    ticks_ = 0;
    link->setFrameInterval(2);
    advanceBy(1);
    EXPECT_EQ(ticks_, 30);
    EXPECT_EQ(link->preferredFramesPerSecond(), 30);

    ticks_ = 0;
    link->setFrameInterval(0);
    EXPECT_EQ(link->frameInterval(), 1) << "an interval below 1 counts as 1";
    advanceBy(1);
    EXPECT_EQ(ticks_, 60);

    ticks_ = 0;
    link->setPreferredFramesPerSecond(20);
    EXPECT_EQ(link->frameInterval(), 3);
    advanceBy(1);
    EXPECT_EQ(ticks_, 20);
    link->invalidate();
}

TEST_F(DisplayLinkTest, AStalledLoopGetsOneTickWithTheLatestFrame) {
    auto link = countingLink();
    advanceBy(0.1);
    ASSERT_EQ(ticks_, 6);
    // The main loop does not run while the clock moves half a second and a bit.
    time_.clock().advanceBy(0.51);
    settle();
    EXPECT_EQ(ticks_, 7) << "one tick, never a burst";
    const double latestFrame = std::floor(now() * 60 + 1e-6) / 60;
    EXPECT_DOUBLE_EQ(link->timestamp(), latestFrame);
    EXPECT_TRUE(onFrameGrid(link->targetTimestamp()));
    EXPECT_GT(link->targetTimestamp(), now());
    advanceBy(1.0 / 60);
    EXPECT_EQ(ticks_, 8) << "and back on the grid";
    link->invalidate();
}

TEST_F(DisplayLinkTest, TicksOnItsLoopsThreadAndHoldsItsTargetUntilInvalidated) {
    struct Target {
        std::atomic<int> ticks{0};
        std::atomic<bool> onWorker{true};
        std::shared_ptr<Thread> worker;
        void tick(DisplayLink&) {
            ++ticks;
            if (!worker->isCurrent()) {
                onWorker = false;
            }
        }
    };
    LoopThread worker("test.component");
    auto target = std::make_shared<Target>();
    target->worker = worker.thread();
    std::weak_ptr<Target> weakTarget = target;
    std::shared_ptr<DisplayLink> link;
    worker.thread()->performSync([&] {
        link = DisplayLink::create(target, &Target::tick);
        link->addToRunLoop(RunLoop::current(), RunLoop::kDefaultMode);
    });
    target.reset();
    std::weak_ptr<DisplayLink> weakLink = link;
    link.reset();
    advanceBy(0.5);
    auto held = weakTarget.lock();
    ASSERT_TRUE(held) << "the link holds its target, and the run loop holds the link";
    EXPECT_EQ(held->ticks, 30);
    EXPECT_TRUE(held->onWorker);
    held.reset();

    worker.thread()->performSync([&] { weakLink.lock()->invalidate(); });
    settle();
    EXPECT_TRUE(weakTarget.expired()) << "invalidate releases the target";
    EXPECT_TRUE(weakLink.expired()) << "and the loop lets the link go";
}

TEST_F(DisplayLinkTest, ATargetMayInvalidateItsLinkInsideATick) {
    auto link = DisplayLink::create([this](DisplayLink& l) {
        if (++ticks_ == 3) {
            l.invalidate();
        }
    });
    link->addToRunLoop(RunLoop::main(), RunLoop::kDefaultMode);
    link->addToRunLoop(RunLoop::main(), RunLoop::kTrackingMode);
    advanceBy(1);
    EXPECT_EQ(ticks_, 3);
    EXPECT_FALSE(link->isValid());
}

// An idle link ticks nowhere, yet its frames stay due on the clock and it wakes no thread for them;
// leaving idle, it ticks at exactly the moments a link that never idled ticks at, and a pause ends idling.
TEST_F(DisplayLinkTest, AnIdleLinkKeepsItsFramesDueAndTicksWithTheGridWhenItLeaves) {
    LoopThread worker("test.component");
    std::mutex mutex;
    std::vector<double> steadyTicks;
    std::vector<double> idledTicks;
    std::shared_ptr<DisplayLink> steady;
    std::shared_ptr<DisplayLink> idled;
    auto record = [&mutex](std::vector<double>& into) {
        return [&mutex, &into](DisplayLink&) {
            std::lock_guard<std::mutex> lock(mutex);
            into.push_back(Clock::current()->mediaTime());
        };
    };
    // The steady link ticks on the main loop, which is no counted thread: it wakes nothing either.
    steady = DisplayLink::create(record(steadyTicks));
    steady->addToRunLoop(RunLoop::main(), RunLoop::kDefaultMode);
    worker.thread()->performSync([&] {
        idled = DisplayLink::create(record(idledTicks));
        idled->addToRunLoop(RunLoop::current(), RunLoop::kDefaultMode);
    });
    advanceBy(0.1 + 0.5 / 60);
    // Idle for a stretch: the idled link does not tick and its thread does not wake, but the clock still
    // stops at every frame.
    worker.thread()->performSync([&] { idled->setIdle(true); });
    EXPECT_TRUE(idled->isIdle());
    const size_t before = idledTicks.size();
    settle();
    // The main loop's own timers aside: the threads' deadlines and the beats.
    const double due = ThreadActivity::shared().earliestDeadline();
    EXPECT_GT(due, now());
    EXPECT_LE(due, now() + 1.0 / 60 + 1e-9);
    const uint64_t changes = ThreadActivity::shared().changeCount();
    advanceBy(0.2);
    EXPECT_EQ(ThreadActivity::shared().changeCount(), changes) << "no thread woken";
    EXPECT_EQ(idledTicks.size(), before);
    // Leaving idle mid-frame, the idled link ticks with the link that never idled, to the last bit of the
    // clock's reading.
    worker.thread()->performSync([&] { idled->setIdle(false); });
    const size_t left = idledTicks.size();
    const size_t steadyLeft = steadyTicks.size();
    advanceBy(0.1);
    ASSERT_EQ(idledTicks.size() - left, 6u);
    ASSERT_EQ(steadyTicks.size() - steadyLeft, 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(onFrameGrid(idledTicks[left + i]));
        EXPECT_EQ(idledTicks[left + i], steadyTicks[steadyLeft + i]);
    }
    // A pause while idle ends idling: the frames are no longer due.
    steady->invalidate();
    worker.thread()->performSync([&] {
        idled->setIdle(true);
        idled->setPaused(true);
    });
    EXPECT_FALSE(idled->isIdle());
    settle();
    EXPECT_GT(ThreadActivity::shared().earliestDeadline(), now() + 10);
    worker.thread()->performSync([&] { idled->invalidate(); });
}

// A skipping link wakes no thread for its skipped frames, which stay due on the clock. Taken up mid-way,
// the frames that came are handed back with the times their ticks would have seen, and the link ticks on
// at the next frame; not taken, it ticks again at the frame after them. Both tick to the last bit of the
// clock's reading with a link that never skipped; a pause drops the frames.
TEST_F(DisplayLinkTest, ASkippingLinkWakesNoThreadAndHandsBackItsFramesWithTheirTimes) {
    LoopThread worker("test.component");
    struct Tick {
        double at;
        double stamp;
        double target;
        bool operator==(const Tick&) const = default;
    };
    std::mutex mutex;
    std::vector<Tick> steadyTicks;
    std::vector<Tick> skippedTicks;
    auto record = [&mutex](std::vector<Tick>& into) {
        return [&mutex, &into](DisplayLink& link) {
            std::lock_guard<std::mutex> lock(mutex);
            into.push_back({Clock::current()->mediaTime(), link.timestamp(), link.targetTimestamp()});
        };
    };
    auto steady = DisplayLink::create(record(steadyTicks));
    steady->addToRunLoop(RunLoop::main(), RunLoop::kDefaultMode);
    std::shared_ptr<DisplayLink> skipped;
    worker.thread()->performSync([&] {
        skipped = DisplayLink::create(record(skippedTicks));
        skipped->addToRunLoop(RunLoop::current(), RunLoop::kDefaultMode);
    });
    const double frame = 1.0 / DisplayLink::kFramesPerSecond;
    advanceBy(0.1 + 0.5 * frame);

    // Five frames skipped, three of them come and taken up mid-frame.
    worker.thread()->performSync([&] { skipped->skipFrames(5); });
    EXPECT_TRUE(skipped->isSkippingForTesting());
    settle();
    const double due = ThreadActivity::shared().earliestDeadline();
    EXPECT_GT(due, now());
    EXPECT_LE(due, now() + frame + 1e-9) << "the skipped frames stay due";
    const uint64_t changes = ThreadActivity::shared().changeCount();
    const size_t skippedBefore = skippedTicks.size();
    const size_t steadyBefore = steadyTicks.size();
    advanceBy(3 * frame);
    EXPECT_EQ(ThreadActivity::shared().changeCount(), changes) << "no thread woken";
    EXPECT_EQ(skippedTicks.size(), skippedBefore);
    ASSERT_EQ(steadyTicks.size() - steadyBefore, 3u);
    std::vector<Tick> taken;
    int count = 0;
    worker.thread()->performSync([&] {
        count = skipped->takeSkippedFrames([&] {
            taken.push_back(
                {steadyTicks[steadyBefore + taken.size()].at, skipped->timestamp(), skipped->targetTimestamp()});
        });
    });
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(skipped->isSkippingForTesting());
    EXPECT_EQ(taken,
              std::vector<Tick>(steadyTicks.begin() + static_cast<std::ptrdiff_t>(steadyBefore), steadyTicks.end()));
    // Ticking on at the next frame.
    size_t from = skippedTicks.size();
    size_t steadyFrom = steadyTicks.size();
    advanceBy(4 * frame);
    ASSERT_EQ(skippedTicks.size() - from, 4u);
    EXPECT_EQ(std::vector<Tick>(skippedTicks.begin() + static_cast<std::ptrdiff_t>(from), skippedTicks.end()),
              std::vector<Tick>(steadyTicks.begin() + static_cast<std::ptrdiff_t>(steadyFrom), steadyTicks.end()));

    // Four skipped and never taken: the link ticks again at the fifth frame, as the steady link does.
    worker.thread()->performSync([&] { skipped->skipFrames(4); });
    from = skippedTicks.size();
    steadyFrom = steadyTicks.size();
    advanceBy(6 * frame);
    ASSERT_EQ(steadyTicks.size() - steadyFrom, 6u);
    ASSERT_EQ(skippedTicks.size() - from, 2u);
    EXPECT_EQ(skippedTicks[from], steadyTicks[steadyFrom + 4]);
    EXPECT_EQ(skippedTicks[from + 1], steadyTicks[steadyFrom + 5]);
    EXPECT_FALSE(skipped->isSkippingForTesting());

    // Nothing to take when not skipping; a pause while skipping drops the frames: none stays due.
    steady->invalidate();
    worker.thread()->performSync([&] {
        EXPECT_EQ(skipped->takeSkippedFrames(nullptr), 0);
        skipped->skipFrames(3);
        skipped->setPaused(true);
    });
    EXPECT_FALSE(skipped->isSkippingForTesting());
    settle();
    EXPECT_GT(ThreadActivity::shared().earliestDeadline(), now() + 10);
    worker.thread()->performSync([&] { skipped->invalidate(); });
}

} // namespace
} // namespace platform
