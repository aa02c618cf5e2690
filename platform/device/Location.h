#pragma once
// Places on the earth: a coordinate in degrees (WGS-84) and a located position with its accuracy.

#include <string>

namespace platform {

struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const LocationCoordinate2D&) const = default;
};

struct Location {
    LocationCoordinate2D coordinate;
    // The radius of uncertainty, in metres.
    double horizontalAccuracy = 0;

    // "<+30.58258200,+114.30681200> +/- 65.00m", as the platform prints a location.
    std::string description() const;
};

} // namespace platform
