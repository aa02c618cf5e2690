/*
 * Formats a position as text, with signed coordinates to eight decimals and the accuracy to two.
 */
#include "platform/device/Location.h"

#include <cstdio>

namespace platform {

std::string Location::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<%+.8f,%+.8f> +/- %.2fm", coordinate.latitude, coordinate.longitude,
                  horizontalAccuracy);
    return text;
}

} // namespace platform
