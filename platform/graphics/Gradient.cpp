/*
 * Keeps colours paired with locations, replacing a location list of the wrong length.
 */
#include "platform/graphics/Gradient.h"

namespace platform {

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
    : colors_(std::move(colors)), locations_(std::move(locations)) {
    if (locations_.size() != colors_.size()) {
        locations_.clear();
        const size_t n = colors_.size();
        for (size_t i = 0; i < n; ++i) {
            // Three colours get 0, 0.5 and 1; a single one gets 0, avoiding 0 / 0.
            locations_.push_back(n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1));
        }
    }
}

} // namespace platform
