#pragma once
// An annotation at a coordinate with a title, or locked at a point of the map view: a locked annotation
// stays at that view point however the map moves under it. Main thread only.

#include "platform/device/MapAnnotation.h"
#include "platform/graphics/Point.h"

#include <memory>
#include <string>

namespace platform {

class PointAnnotation : public MapAnnotation {
public:
    static std::shared_ptr<PointAnnotation> make();

    // (0, 0) until set.
    LocationCoordinate2D coordinate() const override { return coordinate_; }
    void setCoordinate(LocationCoordinate2D coordinate) { coordinate_ = coordinate; }
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    bool isLockedToScreen() const { return lockedToScreen_; }
    void setLockedToScreen(bool locked) { lockedToScreen_ = locked; }
    // In the map view's own space.
    Point lockedScreenPoint() const { return lockedScreenPoint_; }
    void setLockedScreenPoint(Point point) { lockedScreenPoint_ = point; }

private:
    LocationCoordinate2D coordinate_;
    std::string title_;
    bool lockedToScreen_ = false;
    Point lockedScreenPoint_;
};

} // namespace platform
