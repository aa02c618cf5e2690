/*
 * Turns the two ends of a drag, touch-down and lift, into a wheel index and a signed row count;
 * the path between them is not tracked.
 */
#include "platform/ui/WheelDrag.h"

#include <algorithm>
#include <cmath>

namespace platform {

void WheelDrag::begin(const Point& at, const Rect& bounds, size_t columns) {
    start_.reset();
    if (columns == 0 || bounds.width() <= 0) {
        return;
    }
    const double width = bounds.width() / static_cast<double>(columns);
    // Clamped so that a touch outside the bounds takes the nearest wheel: with 3 wheels across
    // 300, an offset of 250 gives wheel 2, and 300 gives 3, held to 2.
    const auto column = static_cast<size_t>(
        std::clamp<double>(std::floor((at.x - bounds.minX()) / width), 0, static_cast<double>(columns - 1)));
    start_ = Start{column, at};
}

std::optional<size_t> WheelDrag::column() const {
    if (!start_) {
        return std::nullopt;
    }
    return start_->column;
}

std::optional<WheelDrag::Turn> WheelDrag::end(const Point& at, double rowHeight) {
    const std::optional<Start> start = start_;
    start_.reset();
    if (!start || rowHeight <= 0) {
        return std::nullopt;
    }
    // With rows 40 high, lifting 90 above the start gives 2.25, so 2 rows; 60 below gives -1.5,
    // which rounds away from zero to -2.
    return Turn{start->column, static_cast<int>(std::lround((start->at.y - at.y) / rowHeight))};
}

} // namespace platform
