#pragma once
// A point in the platform's drawing space: doubles, y growing downwards on screen.

namespace platform {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x, double y) : x(x), y(y) {}

    static constexpr Point zero() { return {}; }

    constexpr bool operator==(const Point&) const = default;
};

} // namespace platform
