/*
 * Picks out of an event's touches those on one view or those listing one recogniser, compared by
 * pointer and kept in the event's order.
 */
#include "platform/ui/Event.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace platform {

TouchSet Event::touchesForView(const View* view) const {
    TouchSet result;
    for (const auto& touch : touches_) {
        // A null `view` picks the touches that have no view.
        if (touch->view().get() == view) {
            result.push_back(touch);
        }
    }
    return result;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    TouchSet result;
    for (const auto& touch : touches_) {
        for (const auto& r : touch->gestureRecognizers()) {
            if (r.get() == recognizer) {
                result.push_back(touch);
                break;
            }
        }
    }
    return result;
}

} // namespace platform
