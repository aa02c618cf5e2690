/*
 * Decides what a released drag does and where in the viewport the snap line lies, working from
 * stored settings and a weak reference to the scroll view. The release decision needs only the
 * axis and trigger settings, whereas the line is computed from the bound view's current frame and
 * content size on each call. Nothing is cached, so a resize shows in the next answer.
 */
#include "engine/components/scroller/VLScrollSnapData.h"

#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cstdio>

void VLScrollSnapData::bindingScrollView(const std::shared_ptr<platform::ScrollView>& view) {
    // A null view unbinds: the weak reference becomes empty and the line offset falls back to 0.
    scrollView_ = view;
    if (view) {
        // The snap decides where a drag settles: the view's own paging would fight it.
        view->setPagingEnabled(false);
        view->setDecelerationRate(platform::ScrollView::kDecelerationRateFast);
    }
}

VLScrollSnapData::Decision VLScrollSnapData::shouldTriggerSnap(platform::Point distance,
                                                               platform::Point velocity) const {
    const bool horizontal = axis_ != 0;
    const double d = horizontal ? distance.x : distance.y;
    const double v = horizontal ? velocity.x : velocity.y;
    const double trigger = horizontal ? triggerOffset_.x : triggerOffset_.y;
    // Velocity is tested before distance, so a fast flick wins over the way travelled: 1.5 forward
    // after a drag of -200 still answers next.
    if (v > kDefaultScrollSnapVelocity) {
        return kSnapNext;
    }
    if (v < -kDefaultScrollSnapVelocity) {
        return kSnapPrevious;
    }
    // With the default trigger of 60, a slow release at 61 moves on, at -100 stays and at -121
    // moves back.
    if (d > trigger) {
        return kSnapNext;
    }
    // Moving back takes twice the distance that moving on does.
    if (d < -2 * trigger) {
        return kSnapPrevious;
    }
    return kSnapStay;
}

double VLScrollSnapData::calcScrollSnapPositionOffset() const {
    auto view = scrollView_.lock();
    if (!view) {
        return 0;
    }
    const double width = view->frame().size.width;
    const double height = view->frame().size.height;
    const platform::Size content = view->contentSize();
    double line;
    double limit;
    if (axis_ == 1) {
        // Centring happens inside the padded area: width 300, left 20 and right 40 give (300 + 20
        // - 40) / 2 = 140.
        line = alignment_ == kAlignCenter ? (width + padding_.left - padding_.right) / 2
               : alignment_ == kAlignEnd  ? width - padding_.right
                                          : padding_.left;
        limit = content.width - width;
    } else {
        line = alignment_ == kAlignCenter ? (height + padding_.top - padding_.bottom) / 2
               : alignment_ == kAlignEnd  ? height - padding_.bottom
                                          : padding_.top;
        limit = content.height - height;
    }
    // The upper bound comes last: content shorter than the view gives a line before the leading edge.
    line = std::max(line, 0.0);
    if (line > limit) {
        line = limit;
    }
    return line;
}

std::string VLScrollSnapData::description() const {
    char text[512];
    const std::string target = targetIndexPath_ ? "(" + std::to_string(targetIndexPath_->section()) + ", " +
                                                      std::to_string(targetIndexPath_->row()) + ")"
                                                : "(none)";
    // snprintf cuts the text at the buffer's size and still terminates it, so very long numbers
    // shorten the log text only.
    std::snprintf(text, sizeof text,
                  "VLScrollSnapData\n"
                  "  useSnap: %s\n"
                  "  padding: {top %.2f, left %.2f, bottom %.2f, right %.2f}\n"
                  "  startPosition: (%.2f, %.2f)\n"
                  "  targetIndexPath: %s\n"
                  "  targetPosition: (%.2f, %.2f)",
                  useSnap_ ? "YES" : "NO", padding_.top, padding_.left, padding_.bottom, padding_.right,
                  startPosition_.x, startPosition_.y, target.c_str(), targetPosition_.x, targetPosition_.y);
    return text;
}
