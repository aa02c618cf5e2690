#pragma once
// A circle on the ground: a centre and a radius in metres.

#include "platform/device/Location.h"
#include "platform/device/MapOverlay.h"

#include <memory>

namespace platform {

class Circle : public MapOverlay {
public:
    static std::shared_ptr<Circle> make(LocationCoordinate2D center, double radius);
    Circle(LocationCoordinate2D center, double radius) : center_(center), radius_(radius) {}

    LocationCoordinate2D coordinate() const { return center_; }
    double radius() const { return radius_; }

private:
    LocationCoordinate2D center_;
    double radius_;
};

} // namespace platform
