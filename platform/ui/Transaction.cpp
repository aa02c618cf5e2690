#include "platform/ui/Transaction.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/UpdateCycle.h"

#include <atomic>
#include <cmath>

namespace platform {

class Transaction::Group {
public:
    explicit Group(Completion completion) : completion_(std::move(completion)) {}
    void retain() { ++pending_; }
    // Runs the completion when nothing is pending any more and the transaction has been applied.
    void release() {
        if (pending_ > 0) {
            --pending_;
        }
        runIfDone();
    }
    void seal() {
        sealed_ = true;
        runIfDone();
    }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    const Completion& completion() const { return completion_; }

private:
    void runIfDone() {
        if (sealed_ && pending_ == 0 && completion_) {
            Completion run = std::move(completion_);
            completion_ = nullptr;
            run();
        }
    }
    int pending_ = 0;
    bool sealed_ = false;
    Completion completion_;
};

namespace {

struct Frame {
    bool implicit = false;
    bool disableActions = false;
    double duration = 0.25;
    std::optional<MediaTimingFunction> timing;
    std::shared_ptr<Transaction::Group> group;
};

struct Pending {
    std::function<void(double, Transaction::Groups)> start;
    Transaction::Groups groups;
};

struct State {
    std::vector<Frame> frames;
    // Everything the outermost commit applies: animations to start, groups to seal.
    std::vector<Pending> pending;
    std::vector<std::shared_ptr<Transaction::Group>> groups;
};

// Each thread has its own stack; only the main thread's ever holds animations.
State& state() {
    thread_local State s;
    return s;
}

Frame& pushFrame(bool implicit) {
    State& s = state();
    Frame frame;
    if (!s.frames.empty()) {
        const Frame& outer = s.frames.back();
        frame.disableActions = outer.disableActions;
        frame.duration = outer.duration;
        frame.timing = outer.timing;
    }
    frame.implicit = implicit;
    frame.group = std::make_shared<Transaction::Group>(nullptr);
    s.groups.push_back(frame.group);
    s.frames.push_back(std::move(frame));
    return s.frames.back();
}

void scheduleImplicitCommit();

Frame& currentFrame() {
    State& s = state();
    if (s.frames.empty()) {
        pushFrame(true);
        scheduleImplicitCommit();
    }
    return s.frames.back();
}

std::atomic<uint64_t> appliedGeneration{0};

// Applies everything collected: the animations start, then every transaction of the stack that was
// committed may complete.
void apply() {
    State& s = state();
    if (Thread::isMainThread()) {
        appliedGeneration.fetch_add(1);
    }
    std::vector<Pending> pending;
    pending.swap(s.pending);
    std::vector<std::shared_ptr<Transaction::Group>> groups;
    groups.swap(s.groups);
    const double now = Clock::current()->mediaTime();
    for (Pending& p : pending) {
        p.start(now, std::move(p.groups));
    }
    for (auto& group : groups) {
        group->seal();
    }
}

} // namespace

void Transaction::begin() {
    pushFrame(false);
}

void Transaction::commit() {
    State& s = state();
    if (s.frames.empty() || s.frames.back().implicit) {
        return;
    }
    s.frames.pop_back();
    if (s.frames.empty()) {
        apply();
    }
}

void Transaction::commitImplicit() {
    State& s = state();
    // Explicit transactions left open at the end of the turn are closed with it.
    if (s.frames.empty() || !s.frames.front().implicit) {
        return;
    }
    s.frames.clear();
    apply();
}

void Transaction::flush() {
    State& s = state();
    if (s.frames.size() == 1 && s.frames.front().implicit) {
        commitImplicit();
    }
}

namespace {
void scheduleImplicitCommit() {
    if (!Thread::isMainThread()) {
        // Another thread's implicit transaction (it holds no animations, only settings and a completion)
        // is committed at its run loop's next turn.
        RunLoop::current()->perform([] { Transaction::flush(); });
        return;
    }
    // Set whenever an implicit transaction opens, so that the update cycle of this turn commits it.
    UpdateCycle::main().setCommitHook([] { Transaction::flush(); });
    UpdateCycle::main().setNeedsUpdate();
}
} // namespace

bool Transaction::disableActions() {
    const State& s = state();
    return !s.frames.empty() && s.frames.back().disableActions;
}

void Transaction::setDisableActions(bool disable) {
    currentFrame().disableActions = disable;
}

double Transaction::animationDuration() {
    const State& s = state();
    return s.frames.empty() ? 0.25 : s.frames.back().duration;
}

void Transaction::setAnimationDuration(double seconds) {
    currentFrame().duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::optional<MediaTimingFunction> Transaction::animationTimingFunction() {
    const State& s = state();
    return s.frames.empty() ? std::nullopt : s.frames.back().timing;
}

void Transaction::setAnimationTimingFunction(std::optional<MediaTimingFunction> function) {
    currentFrame().timing = std::move(function);
}

Transaction::Completion Transaction::completionBlock() {
    const State& s = state();
    return s.frames.empty() ? nullptr : s.frames.back().group->completion();
}

void Transaction::setCompletionBlock(Completion completion) {
    currentFrame().group->setCompletion(std::move(completion));
}

namespace {
void openTurnTransaction() {
    State& s = state();
    if (!s.frames.empty() && s.frames.front().implicit && Thread::isMainThread() &&
        !UpdateCycle::main().isUpdatePending()) {
        // The turn's update came and went without committing (another commit hook was in place).
        scheduleImplicitCommit();
    }
    currentFrame();
}
} // namespace

uint64_t Transaction::generation() {
    return appliedGeneration.load();
}

void Transaction::noteLayerCreated() {
    if (Thread::isMainThread()) {
        openTurnTransaction();
    }
}

void Transaction::enlist(std::function<void(double, Groups)> start) {
    State& s = state();
    openTurnTransaction();
    Groups groups;
    for (const Frame& frame : s.frames) {
        frame.group->retain();
        groups.push_back(frame.group);
    }
    s.pending.push_back(Pending{std::move(start), std::move(groups)});
}

void Transaction::release(const Groups& groups) {
    for (const auto& group : groups) {
        group->release();
    }
}

} // namespace platform
