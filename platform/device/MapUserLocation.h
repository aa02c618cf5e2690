#pragma once
// The map view's own annotation of where the user is: whether the map is updating it (it shows the user's
// location and a fix came) and the latest location. Only the map view changes it. Main thread only.

#include "platform/device/Location.h"
#include "platform/device/MapAnnotation.h"

#include <optional>

namespace platform {

class MapUserLocation : public MapAnnotation {
public:
    bool isUpdating() const { return updating_; }
    const std::optional<Location>& location() const { return location_; }
    // The location's coordinate; (0, 0) before the first fix.
    LocationCoordinate2D coordinate() const override;

private:
    friend class MapView;
    bool updating_ = false;
    std::optional<Location> location_;
};

} // namespace platform
