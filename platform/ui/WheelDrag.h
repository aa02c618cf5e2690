#pragma once
// A finger dragged along one of a picker's wheels: the wheel it went down on, of equal columns across
// the picker, and how many rows its way up or down passed when it lifts.

#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

#include <cstddef>
#include <optional>

namespace platform {

class WheelDrag {
public:
    // The finger went down at `at`, over `columns` equal wheels across `bounds` (none when there are no
    // wheels or no width).
    void begin(const Point& at, const Rect& bounds, size_t columns);
    // The wheel the drag that lifted at `at` began on and the rows it passed (dragged up, later rows come
    // to the middle: positive); none without a drag begun. The drag ends either way.
    struct Turn {
        size_t column;
        int rows;
    };
    std::optional<Turn> end(const Point& at, double rowHeight);
    // The drag's wheel, while one is on.
    std::optional<size_t> column() const;
    void cancel() { start_.reset(); }

private:
    struct Start {
        size_t column;
        Point at;
    };
    std::optional<Start> start_;
};

} // namespace platform
