#pragma once
// The update cycle: what the platform does once per main-loop turn after something changed. The first
// change in a turn that needs layout or display posts one block on the main run loop (in the common
// modes, so it also runs while a finger is down); that block runs the layout pass (views lay out their
// dirty views top-down), displays every layer marked with setNeedsDisplay, then calls the transaction
// commit hook. Whatever code calls "the next update" is this block.
//
// Requests may come from any thread (layers outside a window are set on other threads); the block
// always runs on the main thread. Hooks and displays run with no lock held, and what they request runs
// in the same pass when it comes before its phase (a layout that marks a layer for display), else in the
// next update.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class Layer;

class UpdateCycle {
public:
    using Hook = std::function<void()>;

    // The update cycle of the main run loop.
    static UpdateCycle& main();

    // Asks for an update at the next turn (a layout change, for instance); later requests before it runs
    // join the same update.
    void setNeedsUpdate();
    // Adds a layer to display at the next update (Layer::setNeedsDisplay calls it).
    void addLayerNeedingDisplay(std::weak_ptr<Layer> layer);
    // Whether an update is posted and has not run yet.
    bool isUpdatePending() const;
    // Runs the pending update now, on the main thread, instead of at the next turn (a snapshot needs the
    // tree up to date). Nothing happens when none is pending.
    void updateNow();

    // The layout pass, registered by the view layer; none by default.
    void setLayoutHook(Hook hook);
    // Called last in every update, to commit the transaction; none by default.
    void setCommitHook(Hook hook);
    // The hooks as set now (empty when none), so that whoever replaces one for a while can put it back.
    Hook layoutHook() const;
    Hook commitHook() const;

private:
    UpdateCycle() = default;
    void run();

    mutable std::mutex mutex_;
    bool posted_ = false;
    // Bumped by every post, so that a block made stale by updateNow() does nothing when it comes.
    unsigned long generation_ = 0;
    std::vector<std::weak_ptr<Layer>> displayQueue_;
    std::shared_ptr<Hook> layoutHook_;
    std::shared_ptr<Hook> commitHook_;

    template <typename T> friend class Immortal;
};

} // namespace platform
