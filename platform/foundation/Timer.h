#pragma once
// One-shot and repeating timers that fire on the run loop they are added to. Fire dates are on the media
// clock (Clock::mediaTime); a timer is paused by moving its fire date to Clock::kDistantFuture and resumed
// by moving it back. Invalidating a timer removes it from its run loop and releases its block.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // A timer that first fires `interval` seconds from now. It does nothing until added to a run loop.
    static std::shared_ptr<Timer> create(double interval, bool repeats, Block block);
    // The same, added to the current thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    // The next fire date on the media clock.
    double fireDate() const;
    // Moves the next firing; Clock::kDistantFuture pauses the timer, a date now or earlier fires it at the
    // run loop's next turn. Wakes the run loop so that it sees the change.
    void setFireDate(double mediaTime);
    void pause();
    void resumeNow();

    // Runs the block now, on the calling thread. A one-shot timer is then invalidated; a repeating one
    // keeps its schedule.
    void fire();
    // Stops the timer for good and releases its block.
    void invalidate();
    bool isValid() const;

    struct Key {
        explicit Key() = default;
    };
    Timer(Key, double interval, bool repeats, Block block);

private:
    friend class RunLoop;

    // Called by the run loop with the date it fired for: runs the block and moves the fire date on.
    void fireFromLoop(double dueDate);
    // Binds the timer to a loop; false when it already belongs to another one or is invalid.
    bool attach(const std::shared_ptr<RunLoop>& loop);

    const double interval_;
    const bool repeats_;
    mutable std::mutex mutex_;
    bool valid_ = true;
    double fireDate_;
    std::shared_ptr<Block> block_;
    std::weak_ptr<RunLoop> loop_;
};

} // namespace platform
