#pragma once
// The animations a layer holds, by key, in the order they were added, with the begin time each got at
// its commit and the main-loop timers that deliver its did-start and did-stop. The layer's animation
// operations (addAnimation, removeAnimation, actionForKey and the presentation's animated values) are
// defined with this class in LayerAnimations.cpp.
//
// Threads: animations are added and removed on the main thread; the compositor may read them (for a
// presentation copy) on any thread, under this object's lock.

#include "platform/ui/Transaction.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Animation;
class Layer;
class Timer;

class LayerAnimations {
public:
    // Made with its layer: notes the transaction the layer was made in (see Transaction::generation).
    LayerAnimations();
    LayerAnimations(const LayerAnimations&) = delete;
    LayerAnimations& operator=(const LayerAnimations&) = delete;

    struct Entry {
        std::string key;
        std::shared_ptr<Animation> animation;
        // The media time of the begin, set at the commit; not committed yet while `committed` is false.
        double begin = 0;
        bool committed = false;
        bool stopped = false;
        std::shared_ptr<Timer> startTimer, stopTimer;
        Transaction::Groups groups;
    };

    // Draws the animations' values at `time` onto `copy` (a presentation copy of the layer holding them).
    void apply(Layer& copy, double time) const;
    bool empty() const;

    // Held while a presentation copy is made on this thread: copies are not layers being made.
    class CopyScope {
    public:
        CopyScope();
        ~CopyScope();
        CopyScope(const CopyScope&) = delete;
        CopyScope& operator=(const CopyScope&) = delete;
    };

private:
    friend class Layer;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t createdIn_ = 0;
};

} // namespace platform
