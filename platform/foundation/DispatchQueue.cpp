#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

namespace platform {

struct DispatchQueue::State {
    std::string label;
    Thread::QualityOfService qos;
    int width;
    std::weak_ptr<DispatchQueue> queue;

    WaitGate gate; // guards everything below; only workers sleep in it
    std::deque<Block> ready;
    std::multimap<double, Block> delayed; // due media time; equal times keep their order
    int workers = 0;
    int spinning = 0;                               // workers awake between blocks, watching `posted` before they sleep
    std::chrono::steady_clock::duration lastIdle{}; // a worker's last wait from one block to the next
    bool released = false;
    std::atomic<uint64_t> posted{0}; // blocks queued so far; moves under the gate's lock
};

namespace {

// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<const DispatchQueue::State*> tRunning;

struct RunningScope {
    explicit RunningScope(const DispatchQueue::State* state) { tRunning.push_back(state); }
    ~RunningScope() { tRunning.pop_back(); }
};

bool isRunning(const DispatchQueue::State* state) {
    return std::find(tRunning.begin(), tRunning.end(), state) != tRunning.end();
}

void promoteDue(DispatchQueue::State& state, double now) {
    while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
        state.ready.push_back(std::move(state.delayed.begin()->second));
        state.delayed.erase(state.delayed.begin());
    }
}

void startWorker(const std::shared_ptr<DispatchQueue::State>& state);

using Steady = std::chrono::steady_clock;

// How long a worker that has just run a block watches for the next before it sleeps. Waking a sleeping
// thread on another core costs some 30 µs here; a queue in a request-and-answer exchange with another
// thread is usually given its next block within this time.
constexpr Steady::duration kWatchBudget = std::chrono::microseconds(50);
// Looks at the queue between two yields of the core.
constexpr unsigned kLooksPerYield = 32;

// Watches the queue's count of queued blocks until it moves past `seen` or `until` passes. The watch
// yields the core now and then, so a loaded machine loses little to it.
void watchForBlock(DispatchQueue::State& state, uint64_t seen, Steady::time_point until) {
    for (unsigned looks = 1; state.posted.load(std::memory_order_acquire) == seen; ++looks) {
        if (looks % kLooksPerYield == 0) {
            if (Steady::now() >= until) {
                return;
            }
            std::this_thread::yield();
        } else {
            __builtin_ia32_pause();
        }
    }
}

void workerLoop(const std::shared_ptr<DispatchQueue::State>& state) {
    std::unique_lock<std::mutex> lock(state->gate.mutex());
    bool ranBlock = false;
    // When the worker last found the queue empty after a block; the time until its next block tells
    // whether watching is worth it next time.
    Steady::time_point idleSince{};
    bool idle = false;
    for (;;) {
        promoteDue(*state, Clock::current()->mediaTime());
        if (!state->ready.empty()) {
            DispatchQueue::Block block = std::move(state->ready.front());
            state->ready.pop_front();
            if (idle) {
                state->lastIdle = Steady::now() - idleSince;
                idle = false;
            }
            // Blocks left behind (delays that came due together) get a worker of their own when the queue
            // may run more than one at once; this one may be busy for long.
            bool grow = false;
            if (state->ready.size() > static_cast<size_t>(state->spinning)) {
                if (state->gate.sleeperCountLocked() > 0) {
                    state->gate.wakeOneLocked();
                } else if (state->workers < state->width) {
                    ++state->workers;
                    grow = true;
                }
            }
            lock.unlock();
            if (grow) {
                startWorker(state);
            }
            {
                RunningScope scope(state.get());
                block();
                block = nullptr;
            }
            lock.lock();
            ranBlock = true;
            continue;
        }
        if (state->released && state->delayed.empty()) {
            break;
        }
        if (ranBlock) {
            ranBlock = false;
            Steady::time_point now = Steady::now();
            idleSince = now;
            idle = true;
            // Only a queue whose last pause between blocks was short is watched: where blocks come seldom
            // the watch would end empty every time.
            if (state->lastIdle < kWatchBudget) {
                // Whatever it sees, the worker looks at the queue again under the lock before it sleeps,
                // so a block queued as the watch ends is not missed.
                uint64_t seen = state->posted.load(std::memory_order_relaxed);
                ++state->spinning;
                lock.unlock();
                watchForBlock(*state, seen, now + kWatchBudget);
                lock.lock();
                --state->spinning;
                continue;
            }
        }
        double deadline = state->delayed.empty() ? Clock::kNoDeadline : state->delayed.begin()->first;
        state->gate.sleep(lock, deadline);
    }
    --state->workers;
}

void startWorker(const std::shared_ptr<DispatchQueue::State>& state) {
    auto thread = Thread::create([state] { workerLoop(state); });
    thread->setName(state->label);
    thread->setQualityOfService(state->qos);
    thread->start();
}

// With the gate locked, after a block was added: wakes one sleeping worker for it (the others stay
// asleep instead of all contending for the one block) or decides to start one. Answers whether to
// start one.
bool wakeOrGrowLocked(DispatchQueue::State& state) {
    state.posted.fetch_add(1, std::memory_order_release);
    // A watching worker takes the block without being woken.
    size_t awake = static_cast<size_t>(state.spinning);
    if (state.ready.size() <= awake) {
        return false;
    }
    size_t sleeping = state.gate.sleeperCountLocked();
    if (sleeping > 0) {
        state.gate.wakeOneLocked();
    }
    if (state.ready.size() > sleeping + awake && state.workers < state.width) {
        ++state.workers;
        return true;
    }
    return false;
}

struct Completion {
    WaitGate gate;
    bool done = false;

    void finish() {
        std::lock_guard<std::mutex> guard(gate.mutex());
        done = true;
        gate.wakeAllLocked();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(gate.mutex());
        while (!done) {
            gate.sleep(lock, Clock::kNoDeadline);
        }
    }
};

const char* qosName(Thread::QualityOfService qos) {
    switch (qos) {
    case Thread::QualityOfService::UserInteractive:
        return "user-interactive";
    case Thread::QualityOfService::UserInitiated:
        return "user-initiated";
    case Thread::QualityOfService::Utility:
        return "utility";
    case Thread::QualityOfService::Background:
        return "background";
    default:
        return "default";
    }
}

} // namespace

DispatchQueue::DispatchQueue(Key, Kind kind, std::string label, Thread::QualityOfService qos, int width)
    : kind_(kind), label_(std::move(label)), qos_(qos), state_(std::make_shared<State>()) {
    state_->label = label_;
    state_->qos = qos;
    state_->width = kind == Kind::Serial ? 1 : std::max(width, 1);
}

DispatchQueue::~DispatchQueue() {
    // Workers finish what is queued (blocks and delays keep running, as they hold the queue on the
    // platform), then end.
    std::lock_guard<std::mutex> guard(state_->gate.mutex());
    state_->released = true;
    state_->gate.wakeAllLocked();
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static Immortal<std::shared_ptr<DispatchQueue>> queue([] {
        auto q = std::make_shared<DispatchQueue>(Key(), Kind::Main, "com.apple.main-thread",
                                                 Thread::QualityOfService::UserInteractive, 1);
        q->state_->queue = q;
        return q;
    }());
    return queue.get();
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Thread::QualityOfService qos) {
    static std::mutex mutex;
    static Immortal<std::map<Thread::QualityOfService, std::shared_ptr<DispatchQueue>>> queues;
    std::lock_guard<std::mutex> guard(mutex);
    auto& queue = queues.get()[qos];
    if (!queue) {
        queue =
            std::make_shared<DispatchQueue>(Key(), Kind::Concurrent, std::string("global.") + qosName(qos), qos, 64);
        queue->state_->queue = queue;
    }
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, Thread::QualityOfService qos) {
    auto queue = std::make_shared<DispatchQueue>(Key(), Kind::Serial, std::move(label), qos, 1);
    queue->state_->queue = queue;
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, Thread::QualityOfService qos, int width) {
    auto queue = std::make_shared<DispatchQueue>(Key(), Kind::Concurrent, std::move(label), qos, width);
    queue->state_->queue = queue;
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    if (tRunning.empty()) {
        return Thread::isMainThread() ? main() : nullptr;
    }
    return tRunning.back()->queue.lock();
}

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::Main) {
        return Thread::isMainThread();
    }
    return isRunning(state_.get());
}

void DispatchQueue::async(Block block) {
    if (!block) {
        return;
    }
    if (kind_ == Kind::Main) {
        RunLoop::main()->perform(
            [state = state_, block = std::move(block)] {
                RunningScope scope(state.get());
                block();
            },
            RunLoop::kCommonModes);
        return;
    }
    bool grow;
    {
        std::lock_guard<std::mutex> guard(state_->gate.mutex());
        state_->ready.push_back(std::move(block));
        grow = wakeOrGrowLocked(*state_);
    }
    if (grow) {
        startWorker(state_);
    }
}

void DispatchQueue::sync(Block block) {
    if (!block) {
        return;
    }
    if (isCurrent()) {
        // The platform deadlocks here; we run the block at once.
        block();
        return;
    }
    auto completion = std::make_shared<Completion>();
    async([block = std::move(block), completion] {
        block();
        completion->finish();
    });
    completion->wait();
}

void DispatchQueue::after(double delay, Block block) {
    if (!block) {
        return;
    }
    if (kind_ == Kind::Main) {
        RunLoop::main()->performAfter(delay,
                                      [state = state_, block = std::move(block)] {
                                          RunningScope scope(state.get());
                                          block();
                                      },
                                      {RunLoop::kCommonModes});
        return;
    }
    bool grow;
    {
        std::lock_guard<std::mutex> guard(state_->gate.mutex());
        state_->delayed.emplace(Clock::current()->mediaTime() + std::max(delay, 0.0), std::move(block));
        // A worker must be free to wait for the delay: a sleeping one re-measures its wait, else one is
        // started while the queue may grow.
        size_t sleeping = state_->gate.sleeperCountLocked();
        if (sleeping > 0) {
            state_->gate.wakeAllLocked();
        }
        // A watching worker looks again and waits for the delay in its sleep.
        state_->posted.fetch_add(1, std::memory_order_release);
        grow = sleeping == 0 && state_->spinning == 0 && state_->workers < state_->width;
        if (grow) {
            ++state_->workers;
        }
    }
    if (grow) {
        startWorker(state_);
    }
}

} // namespace platform
