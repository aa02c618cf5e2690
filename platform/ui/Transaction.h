#pragma once
// Transactions group layer changes and the animations they start. begin/commit nest; only the outermost
// commit applies: the animations added inside begin then (an animation whose begin time is 0 begins at
// that commit's media time). On the main thread the first layer change of a main-loop turn that makes an
// animation opens an implicit transaction, which the update cycle commits at the end of the turn; an
// explicit begin while it is open nests inside it.
//
// Each transaction carries settings that nested ones start from: whether actions are disabled, the
// duration (0.25 s by default) and the timing function of the animations that actions make, and a
// completion. The completion runs on the main thread once every animation added inside the
// transaction has stopped or been removed, after their did-stop calls; with none, right after the
// commit that applies it.
//
// Transactions belong to the thread that opens them; only the main thread's make animations (a layer
// changed on another thread takes its value at once).

#include "platform/ui/MediaTimingFunction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Transaction {
public:
    using Completion = std::function<void()>;

    static void begin();
    // Commits the innermost explicit transaction; a commit without a begin does nothing.
    static void commit();
    // Commits the implicit transaction now, when no explicit one is open.
    static void flush();

    static bool disableActions();
    static void setDisableActions(bool disable);
    // Seconds; 0.25 by default. Negative or not finite counts as 0.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // None by default (linear).
    static std::optional<MediaTimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::optional<MediaTimingFunction> function);
    static Completion completionBlock();
    static void setCompletionBlock(Completion completion);

    // The completions waiting for one animation: an animation added holds one for each transaction
    // open around it and releases them when it stops.
    class Group;
    using Groups = std::vector<std::shared_ptr<Group>>;
    // For layers adding an animation on the main thread: `start` runs at the commit that applies the
    // current transaction (opening the implicit one when none is open) with the commit's media time and
    // the groups the animation must release when it stops.
    static void enlist(std::function<void(double commitTime, Groups groups)> start);
    // Releases the groups an animation held (after its did-stop); completions whose count reaches 0 run.
    static void release(const Groups& groups);

    // Counts the transactions the main thread has applied. A layer made during the transaction that is
    // open (or next to open) has nothing on screen yet, so its changes do not animate by default.
    static uint64_t generation();
    // For layers being made (not presentation copies) on the main thread: opens the turn's transaction, so
    // that the layer counts as on screen once the turn is over.
    static void noteLayerCreated();

private:
    static void commitImplicit();
};

} // namespace platform
