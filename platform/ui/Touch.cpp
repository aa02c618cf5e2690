/*
 * Answers where a touch is in a given view and which recognisers still receive it. Positions are
 * stored in window coordinates and converted only when asked for.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> result;
    // Recognisers destroyed since touch-down are left out.
    for (const auto& weak : recognizers_) {
        if (auto recognizer = weak.lock()) {
            result.push_back(std::move(recognizer));
        }
    }
    return result;
}

// Call once per move: repeating the same point makes the previous location equal the current one.
void Touch::setWindowLocation(Point location) {
    previous_ = location_;
    location_ = location;
}

namespace {

// Without a view, or once the window is gone, the point comes back in window coordinates.
Point fromWindow(const Touch& touch, Point point, const View* view) {
    if (!view) {
        return point;
    }
    std::shared_ptr<Window> window = touch.window();
    if (!window) {
        return point;
    }
    return view->convertPointFrom(point, window.get());
}

} // namespace

Point Touch::locationInView(const View* view) const {
    return fromWindow(*this, location_, view);
}

Point Touch::previousLocationInView(const View* view) const {
    return fromWindow(*this, previous_, view);
}

} // namespace platform
