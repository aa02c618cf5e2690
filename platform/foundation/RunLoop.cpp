/*
 * Runs posted blocks and timers on the thread that drives the loop. Other threads add work under
 * the gate's mutex and wake the sleeper; runMode collects what is ready under that mutex, releases
 * it to run the work, then takes it again and either returns or sleeps until the next date. The
 * queues, port counts, stop flag and stack of running modes are shared under the mutex, and
 * methods ending in Locked expect the caller to hold it. The owner id is atomic, and the turn
 * observer belongs to the loop's thread alone.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/ThreadActivity.h"
#include "platform/foundation/Timer.h"

#include <algorithm>

namespace platform {

const RunLoop::Mode RunLoop::kDefaultMode = "kCFRunLoopDefaultMode";
const RunLoop::Mode RunLoop::kTrackingMode = "UITrackingRunLoopMode";
const RunLoop::Mode RunLoop::kCommonModes = "kCFRunLoopCommonModes";

namespace {

thread_local std::shared_ptr<RunLoop> tCurrentLoop;

// Timers and ports are stored under the expanded names, so looking them up is a plain comparison.
// Posted blocks keep the common name instead and are matched by inMode, since one block must run
// once and not once per mode.
std::vector<RunLoop::Mode> expand(const RunLoop::Mode& mode) {
    if (mode == RunLoop::kCommonModes) {
        return {RunLoop::kDefaultMode, RunLoop::kTrackingMode};
    }
    return {mode};
}

} // namespace

RunLoop::RunLoop(Key, std::thread::id owner) : owner_(owner) {}

RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::main() {
    // The owner is the main thread's id and not the caller's, because any thread may be the first
    // to ask for this loop.
    static Immortal<std::shared_ptr<RunLoop>> loop(std::make_shared<RunLoop>(Key(), Thread::mainThreadId()));
    return loop.get();
}

std::shared_ptr<RunLoop> RunLoop::current() {
    if (!tCurrentLoop) {
        tCurrentLoop = Thread::isMainThread() ? main() : std::make_shared<RunLoop>(Key(), std::this_thread::get_id());
    }
    return tCurrentLoop;
}

void RunLoop::setCurrent(std::shared_ptr<RunLoop> loop) {
    if (loop) {
        // The loop may have been made on another thread; isCurrent() must answer for the one that
        // adopts it.
        loop->owner_.store(std::this_thread::get_id());
    }
    tCurrentLoop = std::move(loop);
}

bool RunLoop::inMode(const Mode& itemMode, const Mode& running) {
    if (itemMode == kCommonModes) {
        return running == kDefaultMode || running == kTrackingMode;
    }
    return itemMode == running;
}

void RunLoop::postLocked(Block block, const Mode& mode) {
    posted_.push_back(Posted{std::move(block), mode});
}

void RunLoop::perform(Block block, const Mode& mode) {
    if (!block) {
        return;
    }
    bool woke;
    {
        // The lock ends before the poke below, so whoever is told does not run into a mutex still
        // held here.
        std::lock_guard<std::mutex> guard(gate_.mutex());
        postLocked(std::move(block), mode);
        woke = gate_.wakeAllLocked();
    }
    if (!woke && this == main().get()) {
        // Nobody sleeps in the main loop: whoever drives it (a test pumping it) may be waiting. Another
        // loop's thread is running and takes the block before it sleeps; telling the waiters then would
        // only wake them for nothing, once for every block posted to a busy thread.
        ThreadActivity::shared().poke();
    }
}

std::shared_ptr<Timer> RunLoop::performAfter(double delay, Block block, const std::vector<Mode>& modes) {
    // One timer is shared by all the modes, so it fires once in whichever mode runs first. An
    // empty mode list leaves it unscheduled.
    auto timer = Timer::create(delay, false, [block = std::move(block)](Timer&) {
        if (block) {
            block();
        }
    });
    for (const Mode& mode : modes) {
        addTimer(timer, mode);
    }
    return timer;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const Mode& mode) {
    // A timer that refuses to attach is not scheduled. Adding a timer again to the same loop only
    // widens its modes: default first and then common gives default and tracking, each once.
    if (!timer || !timer->attach(shared_from_this())) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(gate_.mutex());
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Scheduled& s) { return s.timer == timer; });
        if (it == timers_.end()) {
            timers_.push_back(Scheduled{timer, {}});
            it = timers_.end() - 1;
        }
        for (const Mode& added : expand(mode)) {
            if (std::find(it->modes.begin(), it->modes.end(), added) == it->modes.end()) {
                it->modes.push_back(added);
            }
        }
    }
    // A sleeping loop has computed its deadline without this timer and must compute it again.
    wake();
}

void RunLoop::removeTimer(const Timer* timer) {
    // Declared outside the lock so that the entries are destroyed after it is released: letting go
    // of a timer can destroy what its block captured, and that code may call back into the loop.
    std::vector<Scheduled> removed;
    {
        std::lock_guard<std::mutex> guard(gate_.mutex());
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->timer.get() == timer) {
                removed.push_back(std::move(*it));
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        // The loop may have been kept alive by this timer alone; waking lets it notice that the
        // mode is finished.
        gate_.wakeAllLocked();
    }
}

std::shared_ptr<RunLoop::Port> RunLoop::addPort(const Mode& mode) {
    {
        std::lock_guard<std::mutex> guard(gate_.mutex());
        for (const Mode& added : expand(mode)) {
            // A count rather than a flag, as several ports may share a mode. A common-mode port
            // counts once in each of the two modes.
            ++ports_[added];
        }
    }
    return std::make_shared<Port>(Port::Key(), weak_from_this(), mode);
}

void RunLoop::Port::send(Block message) {
    // The port holds its loop weakly, so a message sent after the loop is gone, or after remove(),
    // is dropped.
    if (auto loop = loop_.lock()) {
        loop->perform(std::move(message), mode_);
    }
}

void RunLoop::Port::remove() {
    auto loop = loop_.lock();
    // Forgetting the loop first makes a second remove() do nothing, so the count is not lowered
    // twice. Messages already posted still run.
    loop_.reset();
    if (!loop) {
        return;
    }
    std::lock_guard<std::mutex> guard(loop->gate_.mutex());
    for (const Mode& removed : expand(mode_)) {
        if (--loop->ports_[removed] <= 0) {
            loop->ports_.erase(removed);
        }
    }
    loop->gate_.wakeAllLocked();
}

void RunLoop::wake() {
    bool woke;
    {
        std::lock_guard<std::mutex> guard(gate_.mutex());
        woke = gate_.wakeAllLocked();
    }
    if (!woke) {
        ThreadActivity::shared().poke();
    }
}

void RunLoop::stop() {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    // The flag stays set until a run consumes it. With nested runs the innermost one does, and the
    // outer run carries on.
    stopRequested_ = true;
    gate_.wakeAllLocked();
}

bool RunLoop::isCurrent() const {
    return std::this_thread::get_id() == owner_.load();
}

RunLoop::Mode RunLoop::currentMode() const {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    // Runs can nest, for instance when a block calls runMode, so the last entry is the innermost
    // mode.
    return runningModes_.empty() ? Mode() : runningModes_.back();
}

// A timer counts however far off its date is, and a port counts even when it has nothing to
// deliver.
bool RunLoop::hasWorkLocked(const Mode& mode) const {
    auto port = ports_.find(mode);
    if (port != ports_.end() && port->second > 0) {
        return true;
    }
    for (const Scheduled& s : timers_) {
        if (std::find(s.modes.begin(), s.modes.end(), mode) != s.modes.end()) {
            return true;
        }
    }
    return std::any_of(posted_.begin(), posted_.end(), [&](const Posted& p) { return inMode(p.mode, mode); });
}

double RunLoop::nextTimerDateLocked(const Mode& mode) const {
    double next = Clock::kNoDeadline;
    for (const Scheduled& s : timers_) {
        if (std::find(s.modes.begin(), s.modes.end(), mode) != s.modes.end()) {
            next = std::min(next, s.timer->fireDate());
        }
    }
    return next;
}

// Expects a single mode: kCommonModes is not expanded here and would match nothing.
double RunLoop::nextEventDate(const Mode& mode) {
    std::lock_guard<std::mutex> guard(gate_.mutex());
    if (std::any_of(posted_.begin(), posted_.end(), [&](const Posted& p) { return inMode(p.mode, mode); })) {
        return Clock::current()->mediaTime();
    }
    return nextTimerDateLocked(mode);
}

void RunLoop::setTurnObserver(TurnObserver observer) {
    turnObserver_ = std::move(observer);
}

RunLoop::RunResult RunLoop::runMode(const Mode& requested, double limitDate, bool returnAfterHandled) {
    const Mode mode = requested == kCommonModes ? kDefaultMode : requested;
    std::unique_lock<std::mutex> lock(gate_.mutex());
    runningModes_.push_back(mode);
    // Built just before each return while the lock is held. Locals are destroyed in reverse order,
    // so the mode is popped before the mutex is released.
    struct Leave {
        RunLoop* loop;
        ~Leave() { loop->runningModes_.pop_back(); }
    };
    for (;;) {
        // Checked before any work is taken, so a stopped run leaves its queued blocks for the next
        // one.
        if (stopRequested_) {
            stopRequested_ = false;
            Leave leave{this};
            return RunResult::Stopped;
        }
        const double now = Clock::current()->mediaTime();

        // The shared pointers keep the timers alive even if an earlier callback in the same turn
        // removes them.
        std::vector<std::pair<std::shared_ptr<Timer>, double>> due;
        for (const Scheduled& s : timers_) {
            if (std::find(s.modes.begin(), s.modes.end(), mode) != s.modes.end()) {
                double date = s.timer->fireDate();
                if (date <= now) {
                    due.emplace_back(s.timer, date);
                }
            }
        }
        // Timers fire by date, and equal dates keep the order in which they were added: dates 5,
        // 3, 5 fire as 3, first 5, second 5.
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

        // The whole batch is taken before anything runs, so a block posted by one of these waits
        // for the next turn. Blocks of other modes keep their place in the queue.
        std::vector<Block> blocks;
        for (auto it = posted_.begin(); it != posted_.end();) {
            if (inMode(it->mode, mode)) {
                blocks.push_back(std::move(it->block));
                it = posted_.erase(it);
            } else {
                ++it;
            }
        }

        if (!due.empty() || !blocks.empty()) {
            // Callbacks may post, add timers, stop the loop or run it again, and each of these
            // takes the same non-recursive mutex.
            lock.unlock();
            // A copy: the observer may replace itself.
            const TurnObserver observer = turnObserver_;
            if (observer) {
                observer(true, 0);
            }
            for (auto& [timer, date] : due) {
                timer->fireFromLoop(date);
            }
            for (Block& block : blocks) {
                block();
            }
            if (observer) {
                observer(false, due.size() + blocks.size());
            }
            // Emptied before locking, since destroying a block can run destructors that call back
            // into the loop.
            due.clear();
            blocks.clear();
            lock.lock();
            // If stop() came during the turn, going round once more reports Stopped and clears the
            // flag, so it does not end a later run.
            if (returnAfterHandled && !stopRequested_) {
                Leave leave{this};
                return RunResult::HandledSource;
            }
            continue;
        }

        // Comes after the work and before the limit: a limit already past still allows a turn of
        // ready work, and an empty mode answers Finished rather than TimedOut.
        if (!hasWorkLocked(mode)) {
            Leave leave{this};
            return RunResult::Finished;
        }
        if (now >= limitDate) {
            Leave leave{this};
            return RunResult::TimedOut;
        }
        // With a limit of 10 and the next timer at 7, it sleeps until 7 at the latest. Whatever
        // ends the sleep, the loop examines everything afresh.
        gate_.sleep(lock, std::min(limitDate, nextTimerDateLocked(mode)));
    }
}

void RunLoop::run() {
    for (;;) {
        // Any other result, such as reaching the distant limit, just starts another run.
        RunResult result = runMode(kDefaultMode, Clock::kDistantFuture, false);
        if (result == RunResult::Finished || result == RunResult::Stopped) {
            return;
        }
    }
}

} // namespace platform
