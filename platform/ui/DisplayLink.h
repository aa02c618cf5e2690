#pragma once
// A timer synchronised with the display: it calls its target once per screen frame (60 per second on
// the media clock, at whole multiples of 1/60 s) on the run loop it was added to, in the modes it was
// added in. A loop that comes late gets one tick with the latest frame's times, never a burst of missed
// ones. The link holds its target strongly, and its run loop holds the link, until invalidate().

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Timer;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Target = std::function<void(DisplayLink&)>;

    // The display's refresh rate.
    static constexpr int kFramesPerSecond = 60;

    // A link that calls `target` on every tick once added to a run loop.
    static std::shared_ptr<DisplayLink> create(Target target);
    // A link whose target is an object and one of its member functions; the object is held strongly.
    template <typename T>
    static std::shared_ptr<DisplayLink> create(std::shared_ptr<T> target, void (T::*tick)(DisplayLink&)) {
        return create([target = std::move(target), tick](DisplayLink& link) { ((*target).*tick)(link); });
    }

    struct Key {
        explicit Key() = default;
    };
    DisplayLink(Key, Target target);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Schedules the link on `loop` in `mode` (once more with another mode to add that mode). A link belongs
    // to the first loop it is added to; adding it to another loop, or after invalidate(), does nothing.
    void addToRunLoop(const std::shared_ptr<RunLoop>& loop, const RunLoop::Mode& mode = RunLoop::kDefaultMode);

    // A paused link does not tick; resuming ticks again at the next frame.
    bool isPaused() const;
    void setPaused(bool paused);

    // An idle link does not tick and wakes no thread, but its frames stay on the clock's schedule (virtual
    // time steps through them as before); leaving idle, it ticks at the next of those frames, as it would
    // have. For a link whose ticks would find nothing to do. Pausing, invalidating or a new interval ends it.
    bool isIdle() const;
    void setIdle(bool idle);

    // Skips the link's next `frames` ticks without waking its thread (the frames stay on the clock as when
    // idle), and ticks again at the frame after them. For a target that knows those ticks would only move
    // its own counters, and makes them up with takeSkippedFrames() before anything else runs on its
    // thread. Pausing, idling, invalidating or a new interval drops the frames not yet taken.
    void skipFrames(int frames);
    // On the link's thread: how many of the skipped frames have come (at or before now), ending the skip;
    // the link then ticks again at the next frame not taken. Each frame taken sets timestamp() and
    // targetTimestamp() as its tick would have, one call of `each` per frame.
    int takeSkippedFrames(const std::function<void()>& each);
    bool isSkippingForTesting() const;

    // Ticks every `frameInterval` frames (below 1 counts as 1).
    int frameInterval() const;
    void setFrameInterval(int frameInterval);
    // The same as a rate: 0 means the display's rate; otherwise the interval is the frames per second
    // nearest to the rate that the display can give (60 / interval), at least one frame.
    int preferredFramesPerSecond() const;
    void setPreferredFramesPerSecond(int framesPerSecond);

    // The media time of the frame the current tick belongs to (0 before the first tick).
    double timestamp() const;
    // The media time of the frame the next tick belongs to.
    double targetTimestamp() const;
    // The time between two frames of the display.
    double duration() const { return 1.0 / kFramesPerSecond; }

    // Removes the link from its run loop for good and releases the target (after a tick in progress).
    void invalidate();
    bool isValid() const;

private:
    void tick(double dueDate);
    // Makes the timer for the current interval, first due at the frame after `now`; the lock is held.
    void scheduleLocked(double now);
    // A repeating timer on the loop's modes, first firing at fireDate.
    void startTimerLocked(RunLoop& loop, double fireDate, double targetTimestamp);
    // Leaves idle, handing back the frame the link would tick at next (0 when it was not idle).
    double leaveIdleLocked(double now);
    // Ends a skip: the frames at or before `now` (at most the skipped ones) are counted, the timer moves to
    // the first frame after them, and their number is handed back (0 when not skipping).
    int endSkipLocked(double now);
    // Ends a skip and forgets its frames; the timer is left as it stands.
    void dropSkipLocked();

    mutable std::mutex mutex_;
    std::shared_ptr<Target> target_;
    std::weak_ptr<RunLoop> loop_;
    std::vector<RunLoop::Mode> modes_;
    std::shared_ptr<Timer> timer_;
    bool valid_ = true;
    bool paused_ = false;
    bool idle_ = false;
    // While skipping: the first skipped frame's due time and how many frames are skipped.
    bool skipping_ = false;
    double skipFirst_ = 0;
    int skipCount_ = 0;
    int frameInterval_ = 1;
    int preferredFramesPerSecond_ = 0;
    double timestamp_ = 0;
    double targetTimestamp_ = 0;
};

} // namespace platform
