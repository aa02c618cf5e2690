#pragma once
// The one place where platform threads sleep: run loops, queue workers, semaphores and joins wait here,
// with a deadline on the current Clock. A gate keeps ThreadActivity's count right: a counted thread is idle
// while it sleeps, and whoever wakes it counts it busy again.

#include <condition_variable>
#include <list>
#include <mutex>

namespace platform {

class WaitGate {
public:
    WaitGate();
    ~WaitGate();
    WaitGate(const WaitGate&) = delete;
    WaitGate& operator=(const WaitGate&) = delete;

    // The mutex that guards the gate and the state of its owner.
    std::mutex& mutex() { return mutex_; }

    // With `lock` holding mutex(): sleeps until woken or until media time reaches `deadline`
    // (Clock::kNoDeadline for none). Returns with the lock held; may return early, so callers loop.
    void sleep(std::unique_lock<std::mutex>& lock, double deadline);
    // With mutex() held: wakes every sleeper. Answers whether anyone slept.
    bool wakeAllLocked();
    // With mutex() held: wakes the sleeper that went to sleep last (the one whose caches are warmest),
    // leaving the others asleep. Answers whether anyone slept.
    bool wakeOneLocked();

    // With mutex() held: how many threads sleep here and have not been woken yet.
    size_t sleeperCountLocked() const { return sleepers_.size(); }

    // Take mutex() themselves: the earliest sleeper deadline, and waking the sleepers due at `mediaTime`.
    double earliestDeadline();
    void wakeDue(double mediaTime);
    void wakeAll();

private:
    // Each sleeper waits on a condition of its own, so that waking one wakes no other thread.
    struct Sleeper {
        double deadline;
        bool counted;
        bool woken = false;
        std::condition_variable cv;
    };
    void wakeLocked(Sleeper* sleeper);

    std::mutex mutex_;
    std::list<Sleeper*> sleepers_;
};

} // namespace platform
