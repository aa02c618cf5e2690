#pragma once
// Insets of the four edges of a rectangle (safe areas, content insets); positive values shrink it.

namespace platform {

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double top, double left, double bottom, double right)
        : top(top), left(left), bottom(bottom), right(right) {}

    static constexpr EdgeInsets zero() { return {}; }

    constexpr bool operator==(const EdgeInsets&) const = default;
};

} // namespace platform
