#pragma once
// The base of the shapes a map view draws over the map (circles, polylines, polygons). Other code hangs
// its own values on a shape (AssociatedValues). Shapes are immutable once made.

#include "platform/ui/AssociatedValues.h"

#include <memory>

namespace platform {

class MapOverlay : public AssociatedValues, public std::enable_shared_from_this<MapOverlay> {
public:
    ~MapOverlay() override = default;
};

} // namespace platform
