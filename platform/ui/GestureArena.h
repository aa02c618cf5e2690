#pragma once
// The recognisers taking part in the gestures under way: every recogniser that holds touches or waits
// for another to fail. The exclusion and failure-requirement rules look here for the others, and settle()
// ends what a finished gesture leaves behind (still-possible recognisers fail, final ones reset).
// Main thread only.

#include <memory>
#include <vector>

namespace platform {

class GestureRecognizer;

class GestureArena {
public:
    static void join(const std::shared_ptr<GestureRecognizer>& recognizer);
    static void leave(const GestureRecognizer* recognizer);
    static std::vector<std::shared_ptr<GestureRecognizer>> members();
    // After an event or a timer: fails recognisers left possible with no touches, re-checks those waiting
    // for a failure, and resets the ones whose gesture is over.
    static void settle();
};

} // namespace platform
