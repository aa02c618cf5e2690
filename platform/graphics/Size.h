#pragma once
// A width and a height in doubles; negative values are kept as given (rectangles standardise them).

namespace platform {

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double width, double height) : width(width), height(height) {}

    static constexpr Size zero() { return {}; }

    constexpr bool operator==(const Size&) const = default;
};

} // namespace platform
