#pragma once
// A touch event: the touches on the screen at one moment (every finger down, each with its phase) and
// the media time it happened.

#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace platform {

class Touch;

class Event {
public:
    Event(TouchSet touches, double timestamp) : touches_(std::move(touches)), timestamp_(timestamp) {}

    const TouchSet& allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }
    // The touches whose view is `view`.
    TouchSet touchesForView(const View* view) const;
    // The touches delivered to the recogniser.
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

private:
    TouchSet touches_;
    double timestamp_;
};

} // namespace platform
