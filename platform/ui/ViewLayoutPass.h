#pragma once
// The views' part of the update cycle: the layout hook that first runs the controllers' pending
// transitions, then lays out every view marked with setNeedsLayout, shallowest first, so that a
// superview's layoutSubviews runs before those of the subviews it resizes. Main thread only.

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class View;

class ViewLayoutPass {
public:
    using Transition = std::function<void()>;

    // Marks the view for the next update.
    static void markNeedsLayout(const std::shared_ptr<View>& view);
    // Runs the block at the next update, before the layout pass (transitions run after the call that asked
    // for them, never inside it).
    static void enqueueTransition(Transition transition);
    // Runs the pending update now (a snapshot or a test that needs the tree up to date).
    static void runNow();

private:
    static void install();
    static void run();
};

} // namespace platform
