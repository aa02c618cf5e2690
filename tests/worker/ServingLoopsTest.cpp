// The loopback server's readiness loops: a turn that blocks hands its loop to another thread, so
// the loop's other descriptors are still served; the thread bound holds; a thread that was held
// gives the loop back when its turn ends; stopping waits for turns in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "tests/support/worker/WaitUntil.h"
#include "worker/proxy/ServingLoops.h"

namespace {

// Event counters armed in the loops: signalling one makes its descriptor ready once.
class ServingLoopsTest : public ::testing::Test {
protected:
    void start(size_t loops, size_t threads, std::function<void()> onHeld = {}) {
        serving = std::make_unique<worker::ServingLoops>(loops, threads, [this](void* tag) { turn(tag); });
        if (onHeld) {
            serving->onHeld(std::move(onHeld));
        }
        serving->start();
    }

    void TearDown() override {
        if (serving) {
            serving->stop();
        }
        for (auto& [tag, fd] : fds) {
            ::close(fd);
        }
    }

    // A descriptor in the given loop's set, tagged by its number.
    void add(int number, size_t loop) {
        int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        fds[number] = fd;
        sets[number] = serving->set(loop);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = static_cast<std::uint64_t>(number);
        ASSERT_EQ(::epoll_ctl(sets[number], EPOLL_CTL_ADD, fd, &ev), 0);
    }

    void signal(int number) {
        std::uint64_t one = 1;
        ASSERT_EQ(::write(fds[number], &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
    }

    void turn(void* tag) {
        const int number = static_cast<int>(reinterpret_cast<std::uintptr_t>(tag));
        std::uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(fds[number], &value, sizeof(value));
        std::shared_future<void> hold;
        {
            std::lock_guard lock(mutex);
            auto it = holds.find(number);
            if (it != holds.end()) {
                hold = it->second;
                ++held[number];
            }
        }
        if (hold.valid()) {
            hold.wait();
        }
        {
            std::lock_guard lock(mutex);
            ++served[number];
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = static_cast<std::uint64_t>(number);
        ::epoll_ctl(sets[number], EPOLL_CTL_MOD, fds[number], &ev);
    }

    int servedCount(int number) {
        std::lock_guard lock(mutex);
        return served[number];
    }

    // How many turns of a descriptor have reached their hold.
    int heldCount(int number) {
        std::lock_guard lock(mutex);
        return held[number];
    }

    // The next turn of a descriptor waits until the returned promise is kept.
    std::promise<void> holdNext(int number) {
        std::promise<void> release;
        std::lock_guard lock(mutex);
        holds[number] = release.get_future().share();
        return release;
    }

    void unhold(int number) {
        std::lock_guard lock(mutex);
        holds.erase(number);
    }

    std::unique_ptr<worker::ServingLoops> serving;
    std::map<int, int> fds;
    std::map<int, int> sets;
    std::mutex mutex;
    std::map<int, std::shared_future<void>> holds;
    std::map<int, int> served;
    std::map<int, int> held;
};

TEST_F(ServingLoopsTest, ABlockedTurnHandsItsLoopToAnotherThread) {
    start(1, 3);
    for (int number : {1, 2, 3}) {
        add(number, 0);
    }
    std::promise<void> releaseFirst = holdNext(1);
    signal(1);
    signal(2);
    // Served while the first turn is still held: another thread took the loop up.
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(2) == 1; }));
    EXPECT_EQ(servedCount(1), 0);
    EXPECT_EQ(serving->threadCount(), 2u);

    // A second blocked turn takes the last thread the bound allows.
    std::promise<void> releaseSecond = holdNext(2);
    signal(2);
    signal(3);
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(3) == 1; }));
    EXPECT_EQ(serving->threadCount(), 3u);

    // With every thread of the bound held, the loop waits for one of them to come back.
    std::promise<void> releaseThird = holdNext(3);
    signal(3);
    signal(1);
    releaseFirst.set_value();
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(1) == 2; }));
    EXPECT_EQ(serving->threadCount(), 3u);
    releaseSecond.set_value();
    releaseThird.set_value();
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(2) == 2 && servedCount(3) == 2; }));

    // The threads that were held went back to the spares: the loop goes on with one thread, and
    // a later block is taken up by a spare, not a new thread.
    unhold(1);
    unhold(2);
    unhold(3);
    for (int round = 0; round < 20; ++round) {
        signal(1 + round % 3);
        ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(1 + round % 3) == 2 + round / 3 + 1; }));
    }
    std::promise<void> releaseLate = holdNext(1);
    signal(1);
    signal(2);
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(2) == 2 + 7 + 1; }));
    releaseLate.set_value();
    EXPECT_EQ(serving->threadCount(), 3u);
}

// Events that come back as soon as a turn ends, as the next request of a kept-alive page does, find
// the loop's thread still looking instead of asleep. Each is served once; a turn held right after them
// still hands the loop over; a stop that comes while the thread looks ends it.
TEST_F(ServingLoopsTest, EventsThatComeBackAtOnceAreEachServedOnceAndHandOverAndStopStillHold) {
    start(1, 2);
    add(1, 0);
    add(2, 0);
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        const int number = 1 + round % 2;
        signal(number);
        ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(number) == round / 2 + 1; })) << round;
    }
    EXPECT_EQ(servedCount(1), kRounds / 2);
    EXPECT_EQ(servedCount(2), kRounds / 2);
    // How many threads the rounds took is not fixed: a turn descheduled past the hand-over bound rightly
    // hands its loop on. A held turn brings the second thread in either way.

    std::promise<void> release = holdNext(1);
    signal(1);
    signal(2);
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(2) == kRounds / 2 + 1; }));
    EXPECT_EQ(servedCount(1), kRounds / 2);
    EXPECT_EQ(serving->threadCount(), 2u);
    release.set_value();
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(1) == kRounds / 2 + 1; }));

    unhold(1);
    signal(2);
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(2) == kRounds / 2 + 2; }));
    std::future<void> stopped = std::async(std::launch::async, [&] { serving->stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// The server appends the log lines of held-up requests when told; a turn held past the hand-over
// bound tells it, before the turn ends.
TEST_F(ServingLoopsTest, ATurnHeldPastTheBoundIsReportedBeforeItEnds) {
    std::atomic<int> reports{0};
    start(1, 2, [&] { ++reports; });
    add(1, 0);
    std::promise<void> release = holdNext(1);
    signal(1);
    ASSERT_TRUE(zevtest::WaitUntil([&] { return reports.load() >= 1; }));
    EXPECT_EQ(servedCount(1), 0);
    release.set_value();
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(1) == 1; }));
}

TEST_F(ServingLoopsTest, EachLoopHasItsOwnSetAndThreadAndStopWaitsForTurns) {
    start(4, 4);
    std::set<int> distinct;
    for (size_t loop = 0; loop < serving->loopCount(); ++loop) {
        distinct.insert(serving->set(loop));
    }
    EXPECT_EQ(distinct.size(), 4u);
    std::set<int> handedOut;
    for (int i = 0; i < 8; ++i) {
        handedOut.insert(serving->nextSet());
    }
    EXPECT_EQ(handedOut, distinct);
    // A turn blocked in one loop holds up none of the others.
    for (int number = 0; number < 4; ++number) {
        add(number, static_cast<size_t>(number));
    }
    std::promise<void> release = holdNext(0);
    signal(0);
    for (int number = 1; number < 4; ++number) {
        signal(number);
    }
    ASSERT_TRUE(zevtest::WaitUntil([&] { return servedCount(1) + servedCount(2) + servedCount(3) == 3; }));
    EXPECT_EQ(serving->threadCount(), 4u);
    // Stopping returns only once the held turn has ended (the turn must have begun first: a stop that
    // comes before it rightly serves nothing more).
    ASSERT_TRUE(zevtest::WaitUntil([&] { return heldCount(0) == 1; }));
    std::future<void> stopped = std::async(std::launch::async, [&] { serving->stop(); });
    release.set_value();
    stopped.get();
    EXPECT_EQ(servedCount(0), 1);
}

} // namespace
