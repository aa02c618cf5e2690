/*
 * Gathers layout and display requests into one posted block on the main run loop. A flag and a
 * generation number, both under the mutex, decide whether a request posts a block and whether a
 * block still has work to do. Each run goes through layout, display and commit in that order.
 */
#include "platform/ui/UpdateCycle.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Layer.h"

#include <cassert>
#include <utility>

namespace platform {

UpdateCycle& UpdateCycle::main() {
    static Immortal<UpdateCycle> cycle;
    return cycle.get();
}

void UpdateCycle::setNeedsUpdate() {
    unsigned long generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_) {
            return;
        }
        posted_ = true;
        generation = ++generation_;
    }
    RunLoop::main()->perform(
        [this, generation] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The flag alone is not enough. Say block 1 is posted, updateNow() runs the update
                // early, and a new request posts block 2: when block 1 arrives the flag is set
                // again, but 1 != 2, so it leaves the work to block 2.
                if (!posted_ || generation != generation_) {
                    return;
                }
            }
            run();
        },
        RunLoop::kCommonModes);
}

void UpdateCycle::addLayerNeedingDisplay(std::weak_ptr<Layer> layer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displayQueue_.push_back(std::move(layer));
    }
    // Called after the lock is released, since setNeedsUpdate takes the same non-recursive mutex.
    setNeedsUpdate();
}

bool UpdateCycle::isUpdatePending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
}

void UpdateCycle::updateNow() {
    assert(Thread::isMainThread() && "the update cycle runs on the main thread");
    if (isUpdatePending()) {
        run();
    }
}

void UpdateCycle::setLayoutHook(Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    layoutHook_ = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

void UpdateCycle::setCommitHook(Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    commitHook_ = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

UpdateCycle::Hook UpdateCycle::layoutHook() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layoutHook_ ? *layoutHook_ : Hook();
}

UpdateCycle::Hook UpdateCycle::commitHook() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commitHook_ ? *commitHook_ : Hook();
}

void UpdateCycle::run() {
    std::shared_ptr<Hook> layout;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Requests from here on post the next update, except displays queued before the display phase.
        posted_ = false;
        // The shared copy keeps the hook alive if it replaces itself while running.
        layout = layoutHook_;
    }
    if (layout) {
        (*layout)();
    }
    std::vector<std::weak_ptr<Layer>> layers;
    std::shared_ptr<Hook> commit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken after layout, so layers that layout marked are displayed in this pass; a layer
        // marked during display waits in the emptied queue for the next. The commit hook is also
        // read here, so one set by layout already counts.
        layers.swap(displayQueue_);
        commit = commitHook_;
    }
    for (const auto& weak : layers) {
        // The queue does not own its layers; those destroyed meanwhile are skipped.
        if (auto layer = weak.lock()) {
            layer->displayIfNeeded();
        }
    }
    if (commit) {
        (*commit)();
    }
}

} // namespace platform
