/*
 * Supplies the machine's clock and holds the one in use, which can be swapped at run time. Readers
 * get a shared pointer, so a replaced clock lives on while someone still uses it.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/ThreadActivity.h"

#include <chrono>

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    int64_t wallMicros() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

    double mediaTime() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline) const override {
        // Waits without a timeout: kDistantFuture is about 6.3e19 nanoseconds, more than a signed
        // 64-bit count holds.
        if (deadline == kNoDeadline || deadline >= kDistantFuture) {
            cv.wait(lock);
            return;
        }
        double remaining = deadline - mediaTime();
        if (remaining <= 0) {
            return;
        }
        cv.wait_for(lock, std::chrono::duration<double>(remaining));
    }
};

std::mutex gClockMutex;

// Call with gClockMutex held, as it returns the slot itself.
std::shared_ptr<Clock>& currentSlot() {
    static Immortal<std::shared_ptr<Clock>> slot(Clock::system());
    return slot.get();
}

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static Immortal<std::shared_ptr<Clock>> clock(std::make_shared<SystemClock>());
    return clock.get();
}

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard<std::mutex> guard(gClockMutex);
    return currentSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    // Outlives the inner block, so the old clock is never destroyed under the mutex. The block
    // also ends before the wake-up, letting woken threads call current() at once.
    std::shared_ptr<Clock> previous;
    {
        std::lock_guard<std::mutex> guard(gClockMutex);
        previous = std::move(currentSlot());
        currentSlot() = clock ? std::move(clock) : system();
    }
    // Sleepers measured their waits on the old clock; they wake and measure again.
    ThreadActivity::shared().wakeAll();
}

} // namespace platform
