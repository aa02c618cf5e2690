#pragma once
// A linear gradient's colours at locations from 0 to 1, drawn by BitmapContext::drawLinearGradient.

#include "platform/graphics/Color.h"

#include <vector>

namespace platform {

class Gradient {
public:
    // Locations are spread evenly when none are given or their count differs from the colours'.
    explicit Gradient(std::vector<Color> colors, std::vector<double> locations = {});

    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<double>& locations() const { return locations_; }

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
};

} // namespace platform
