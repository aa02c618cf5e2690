/*
 * Keeps the worker's process-wide state in one object and offers the time, wait and log functions
 * that read it. Getters take mutex_ shared and return copies, so a caller goes on with its own
 * string or shared_ptr after the lock is released; setters take it exclusively. Now() avoids that
 * lock on most calls by keeping a clock per thread and comparing clockGeneration_, which moves
 * with every change of clock_. The log functions take their time from Now(), so code holding
 * mutex_ must not log.
 */
#include "worker/runtime/Runtime.h"

#include "worker/log/Log.h"
#include "worker/sw/DefaultParts.h"

namespace worker {

Runtime::Runtime() {
    ResetLocked();
}

// The function-local static is built at the first call, and the language makes that safe when
// several threads arrive together.
Runtime& Runtime::Get() {
    static Runtime runtime;
    return runtime;
}

void Runtime::ResetForTest(std::shared_ptr<Clock> clock) {
    Runtime& rt = Get();
    rt.loggers_.ResetDefaults();
    // The old worker and queue are released after the lock: their destruction may log.
    std::shared_ptr<ServiceWorker> oldWorker;
    std::shared_ptr<BoundedQueue<Event>> oldQueue;
    WorkerParts oldParts;
    {
        std::lock_guard lock(rt.mutex_);
        // Moving these out first leaves defaultSW_ and queue_ null, so the assignments in
        // ResetLocked do not destroy the old objects under the lock.
        oldWorker = std::move(rt.defaultSW_);
        oldQueue = std::move(rt.queue_);
        oldParts = std::move(rt.parts_);
        rt.ResetLocked();
        // ResetLocked has just installed a system clock and tokens built on it, so both are
        // replaced here. The generation therefore moves twice in a reset with a clock, and once
        // without.
        if (clock) {
            rt.clock_ = clock;
            rt.clockGeneration_.fetch_add(1, std::memory_order_release);
            rt.localTokens_ = std::make_shared<LocalTokens>(clock);
        }
    }
}

// The caller holds mutex_ exclusively, except in the constructor, where no other thread can see
// the object yet. clock_ has to be set before localTokens_, which is built from it.
void Runtime::ResetLocked() {
    clock_ = std::make_shared<SystemClock>();
    clockGeneration_.fetch_add(1, std::memory_order_release);
    queue_ = std::make_shared<BoundedQueue<Event>>(kEventQueueCapacity);
    defaultSW_.reset();
    hosts_ = HostSlots{};
    resolver_ = std::make_shared<SystemResolver>();
    parts_ = DefaultWorkerParts();
    localTokens_ = std::make_shared<LocalTokens>(clock_);
    appID_.clear();
    openLog_ = false;
    cacheDir_.clear();
    portSwitch_.clear();
    osType_.clear();
    launchModel_.clear();
    buildType_ = "release";
}

std::shared_ptr<Clock> Runtime::clock() const {
    std::shared_lock lock(mutex_);
    return clock_;
}

void Runtime::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    // A null argument selects the system clock, which keeps clock_ non-null; Now() and the waits
    // call through it without a check.
    clock_ = clock ? std::move(clock) : std::make_shared<SystemClock>();
    clockGeneration_.fetch_add(1, std::memory_order_release);
}

// Defines one getter and setter pair per text field. The getter returns a copy made under the
// shared lock, since a reference could be read while a setter replaces the text.
#define ZEV_RUNTIME_TEXT(getter, setter, field)                                                                        \
    std::string Runtime::getter() const {                                                                              \
        std::shared_lock lock(mutex_);                                                                                 \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Runtime::setter(std::string value) {                                                                          \
        std::lock_guard lock(mutex_);                                                                                  \
        field = std::move(value);                                                                                      \
    }

ZEV_RUNTIME_TEXT(appID, setAppID, appID_)
ZEV_RUNTIME_TEXT(cacheDir, setCacheDir, cacheDir_)
ZEV_RUNTIME_TEXT(portSwitch, setPortSwitch, portSwitch_)
ZEV_RUNTIME_TEXT(osType, setOsType, osType_)
ZEV_RUNTIME_TEXT(launchModel, setLaunchModel, launchModel_)
ZEV_RUNTIME_TEXT(buildType, setBuildTypeForTest, buildType_)
#undef ZEV_RUNTIME_TEXT

std::shared_ptr<BoundedQueue<Event>> Runtime::queue() const {
    std::shared_lock lock(mutex_);
    return queue_;
}

std::shared_ptr<ServiceWorker> Runtime::defaultSW() const {
    std::shared_lock lock(mutex_);
    return defaultSW_;
}

void Runtime::setDefaultSW(std::shared_ptr<ServiceWorker> sw) {
    std::lock_guard lock(mutex_);
    defaultSW_ = std::move(sw);
}

// The copy holds a reference to each registered host, so a host replaced meanwhile stays alive
// until the caller drops its copy.
HostSlots Runtime::hosts() const {
    std::shared_lock lock(mutex_);
    return hosts_;
}

void Runtime::setCommunication(std::shared_ptr<Communication> c) {
    std::lock_guard lock(mutex_);
    hosts_.communication = std::move(c);
}

void Runtime::setResource(std::shared_ptr<Resource> r) {
    std::lock_guard lock(mutex_);
    hosts_.resource = std::move(r);
}

void Runtime::setPointData(std::shared_ptr<PointData> p) {
    std::lock_guard lock(mutex_);
    hosts_.pointData = std::move(p);
}

void Runtime::setIsRepoStatus(std::shared_ptr<IsRepoStatus> s) {
    std::lock_guard lock(mutex_);
    hosts_.isRepoStatus = std::move(s);
}

void Runtime::setIsResourceStatus(std::shared_ptr<IsResourceStatus> s) {
    std::lock_guard lock(mutex_);
    hosts_.isResourceStatus = std::move(s);
}

std::shared_ptr<Resolver> Runtime::resolver() const {
    std::shared_lock lock(mutex_);
    return resolver_;
}

void Runtime::setResolver(std::shared_ptr<Resolver> resolver) {
    std::lock_guard lock(mutex_);
    // As with the clock, null brings back the system's own, so readers do not have to expect a
    // null resolver.
    resolver_ = resolver ? std::move(resolver) : std::make_shared<SystemResolver>();
}

WorkerParts Runtime::parts() const {
    std::shared_lock lock(mutex_);
    return parts_;
}

void Runtime::setParts(WorkerParts parts) {
    std::lock_guard lock(mutex_);
    parts_ = std::move(parts);
}

std::shared_ptr<LocalTokens> Runtime::localTokens() const {
    std::shared_lock lock(mutex_);
    return localTokens_;
}

bool Runtime::openLog() const {
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return openLog_.load(std::memory_order_relaxed);
}

void Runtime::setOpenLog(bool on) {
    openLog_.store(on, std::memory_order_relaxed);
}

namespace {
// The first local token is issued when the worker package starts, before any other worker code.
[[maybe_unused]] const bool kRuntimeStarted = (Runtime::Get(), true);
} // namespace

Clock::TimePoint Now() {
    // Each thread keeps the clock it last read until another is set. The generation is read before
    // the clock, so a clock set in between is read again at the next call.
    struct Kept {
        std::uint64_t generation = 0;
        std::shared_ptr<Clock> clock;
    };
    // A thread's copy also keeps its clock alive: after a change, the old clock is released only
    // when each thread that used it calls Now() again or ends.
    thread_local Kept kept;
    Runtime& rt = Runtime::Get();
    const std::uint64_t generation = rt.clockGeneration_.load(std::memory_order_acquire);
    if (!kept.clock || kept.generation != generation) {
        // Read the other way round, the old clock could be stored with the new generation, and
        // this thread would keep the stale clock until the next change.
        kept.clock = rt.clock();
        kept.generation = generation;
    }
    return kept.clock->Now();
}

void SleepFor(std::chrono::nanoseconds d) {
    Runtime::Get().clock()->Sleep(d);
}

// With exact sleeps, a bound of 30 ms and an interval of 10 ms, cond runs at 0, 10, 20 and 30 ms,
// then the result is false. A zero bound still gives one check. The wait can pass the bound by up
// to one interval, plus the time cond takes.
bool PollUntil(const std::function<bool()>& cond, std::chrono::nanoseconds bound, std::chrono::milliseconds interval) {
    if (cond()) {
        return true;
    }
    // One clock serves the whole wait, so a setClock in between cannot mix the times of two clocks
    // against one deadline.
    std::shared_ptr<Clock> clock = Runtime::Get().clock();
    const Clock::TimePoint deadline = clock->Now() + std::chrono::duration_cast<Clock::TimePoint::duration>(bound);
    while (clock->Now() < deadline) {
        clock->Sleep(interval);
        if (cond()) {
            return true;
        }
    }
    return false;
}

// As in PollUntil, the clock is taken once and kept. cond is called before the first sleep, so a
// condition that already holds costs no wait.
void PollUntilDone(const std::function<bool()>& cond, std::chrono::milliseconds interval) {
    std::shared_ptr<Clock> clock = Runtime::Get().clock();
    while (!cond()) {
        clock->Sleep(interval);
    }
}

bool LogEnabled(LogLevel level) {
    return Runtime::Get().loggers().Enabled(level);
}

void LogEmit(LogLevel level, std::string_view file, int line, std::string_view message) {
    // The record is stamped here with the runtime clock, so log times follow a clock set by a
    // test.
    Runtime::Get().loggers().Emit(level, Now(), file, line, message);
}

} // namespace worker
