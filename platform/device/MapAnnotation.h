#pragma once
// What a map view marks at a place: the base of point annotations and of the map's own user location.
// Other code hangs its own values on an annotation (AssociatedValues). Main thread only.

#include "platform/device/Location.h"
#include "platform/ui/AssociatedValues.h"

#include <memory>
#include <string>

namespace platform {

class MapAnnotation : public AssociatedValues, public std::enable_shared_from_this<MapAnnotation> {
public:
    ~MapAnnotation() override = default;

    virtual LocationCoordinate2D coordinate() const = 0;
    // The text the callout shows.
    virtual std::string title() const { return {}; }
};

} // namespace platform
