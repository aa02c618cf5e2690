/*
 * Accepts a pan's first point only if it lies near a chosen window edge.
 */
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"

#include "platform/ui/Window.h"

namespace platform {

bool ScreenEdgePanGestureRecognizer::acceptsStart(Point p) const {
    std::shared_ptr<View> view = this->view();
    std::shared_ptr<Window> window = view ? view->window() : nullptr;
    if (!window) {
        return false;
    }
    Rect b = window->bounds();
    // The limit is inclusive: in a window spanning 0 to 320, x = 300 counts for Right.
    return ((edges_ & Left) && p.x - b.minX() <= kEdgeWidth) || ((edges_ & Right) && b.maxX() - p.x <= kEdgeWidth) ||
           ((edges_ & Top) && p.y - b.minY() <= kEdgeWidth) || ((edges_ & Bottom) && b.maxY() - p.y <= kEdgeWidth);
}

} // namespace platform
