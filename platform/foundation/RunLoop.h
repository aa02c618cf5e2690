#pragma once
// The run loop of one thread: posted blocks, port-like sources that keep it alive, and timers, each in one
// or more modes. A thread's loop runs only while that thread runs it (run, runMode); between runs, posted
// blocks and timers wait. The main thread's loop also drains the main queue.

#include "platform/foundation/WaitGate.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class Timer;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Block = std::function<void()>;
    using Mode = std::string;

    // The platform's mode names. Work added in the common modes runs in the default and tracking modes.
    static const Mode kDefaultMode;  // "kCFRunLoopDefaultMode"
    static const Mode kTrackingMode; // "UITrackingRunLoopMode", while a finger is down
    static const Mode kCommonModes;  // "kCFRunLoopCommonModes"

    enum class RunResult {
        Finished,      // the mode has no sources, timers or blocks: nothing can ever happen in it
        Stopped,       // stop() was called
        TimedOut,      // the limit date came
        HandledSource, // a turn did work (a posted block, a port message or a timer)
    };

    // A source that keeps a loop alive in its mode while it is added (the platform's port).
    class Port {
    public:
        // Sends a message: the block runs on the loop's thread in the port's mode.
        void send(Block message);
        void remove();

        struct Key {
            explicit Key() = default;
        };
        Port(Key, std::weak_ptr<RunLoop> loop, Mode mode) : loop_(std::move(loop)), mode_(std::move(mode)) {}

    private:
        friend class RunLoop;
        std::weak_ptr<RunLoop> loop_;
        Mode mode_;
    };

    // The loop of the calling thread, made on first use.
    static std::shared_ptr<RunLoop> current();
    // The main thread's loop.
    static std::shared_ptr<RunLoop> main();

    struct Key {
        explicit Key() = default;
    };
    RunLoop(Key, std::thread::id owner);
    ~RunLoop();

    // Posts a block that runs in a later turn, in posting order among the blocks of its mode. Never runs
    // it inline, even when called on the loop's own thread.
    void perform(Block block, const Mode& mode = kCommonModes);
    // Runs the block once after `delay` seconds in each of the given modes (one firing in all). The timer
    // handed back can cancel it.
    std::shared_ptr<Timer> performAfter(double delay, Block block, const std::vector<Mode>& modes = {kDefaultMode});

    // Adds a timer in a mode (the common modes add it to both). A timer belongs to one loop.
    void addTimer(const std::shared_ptr<Timer>& timer, const Mode& mode = kDefaultMode);
    // Adds a source that keeps the loop alive in the mode until removed.
    std::shared_ptr<Port> addPort(const Mode& mode = kDefaultMode);

    // Runs one or more turns in `mode` until `limitDate` (media time), stop(), a turn that did work (with
    // returnAfterHandled), or until the mode has nothing left. Due timers run before posted blocks in a turn.
    RunResult runMode(const Mode& mode, double limitDate, bool returnAfterHandled = true);
    // Runs in the default mode until stopped or nothing is left.
    void run();
    // Makes the loop's current run return; a stop while it is not running ends the next run at once.
    void stop();

    // Whether the calling thread is this loop's thread.
    bool isCurrent() const;
    // The mode the loop is running in, or "" when it is not running.
    Mode currentMode() const;
    // The earliest moment something is ready in `mode`: now when blocks are posted, a timer's fire date,
    // or Clock::kNoDeadline. For harnesses that drive a loop.
    double nextEventDate(const Mode& mode);

    // Called on the loop's thread around every turn that does work: with `starting` before the turn's
    // due timers and blocks run, and again after them with how many there were. For work a loop's owner
    // holds back while its thread sleeps and makes up before anything else runs there. Set on the loop's
    // own thread; an empty observer removes it.
    using TurnObserver = std::function<void(bool starting, size_t items)>;
    void setTurnObserver(TurnObserver observer);

private:
    friend class Timer;
    friend class Port;
    friend class Thread;
    static void setCurrent(std::shared_ptr<RunLoop> loop);

    struct Posted {
        Block block;
        Mode mode;
    };
    struct Scheduled {
        std::shared_ptr<Timer> timer;
        std::vector<Mode> modes;
    };

    static bool inMode(const Mode& itemMode, const Mode& running);
    bool hasWorkLocked(const Mode& mode) const;
    double nextTimerDateLocked(const Mode& mode) const;
    void removeTimer(const Timer* timer);
    void wake();
    void postLocked(Block block, const Mode& mode);

    std::atomic<std::thread::id> owner_;
    mutable WaitGate gate_;
    std::deque<Posted> posted_;
    std::vector<Scheduled> timers_;
    std::map<Mode, int> ports_;
    bool stopRequested_ = false;
    std::vector<Mode> runningModes_;
    // Only the loop's own thread sets and calls it.
    TurnObserver turnObserver_;
};

} // namespace platform
