/*
 * Plays a drag into a scroll view by calling its drag steps directly while moving virtual time.
 * The calls go begin(), any number of moveBy(), then release(); between them the view and the
 * running translation are held here. Without a view, moveBy() and release() do nothing.
 */
#include "platform/testing/ScrollDriver.h"

#include "platform/testing/VirtualTime.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace platform {

ScrollDriver::ScrollDriver(VirtualTime& time) : time_(time) {}

void ScrollDriver::drag(const std::shared_ptr<ScrollView>& view, Point translation, double seconds,
                        Point releaseVelocity) {
    begin(view);
    // 0.25 s gives 15 steps, so a translation of 30 points moves 2 per frame; 0 s still gives one
    // step.
    const int steps = std::max(1, static_cast<int>(std::lround(seconds / kFrame)));
    for (int i = 0; i < steps; ++i) {
        moveBy(Point(translation.x / steps, translation.y / steps));
    }
    release(releaseVelocity);
}

void ScrollDriver::begin(const std::shared_ptr<ScrollView>& view) {
    view_ = view;
    translation_ = Point();
    if (!view_) {
        return;
    }
    view_->touchDown();
    view_->dragBegan(translation_);
    time_.settle();
}

void ScrollDriver::moveBy(Point delta) {
    if (!view_) {
        return;
    }
    time_.advanceBy(kFrame);
    translation_ = Point(translation_.x + delta.x, translation_.y + delta.y);
    // The view gets the total translation since begin(), not the delta.
    view_->dragMoved(translation_);
    time_.settle();
}

void ScrollDriver::release(Point velocity) {
    if (!view_) {
        return;
    }
    // The member is emptied before the view is told, so the drag is already over here if a
    // callback starts another.
    std::shared_ptr<ScrollView> view = std::move(view_);
    view_.reset();
    view->dragEnded(velocity);
    view->touchFinished();
    time_.settle();
}

} // namespace platform
