#pragma once
// The page component "vell-amap-circle": a circle of "radius" metres around "center" ([longitude,
// latitude]), outlined and filled as a polygon is. A circle given a path is drawn as the polygon of its
// path instead.

#include "modules/map/VLMapPolygonComponent.h"

#include <memory>
#include <string>

class VLMapCircleComponent : public VLMapPolygonComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // A valid position, or nil.
    const platform::Value& center() const { return center_; }
    // Metres.
    double radius() const { return radius_; }

protected:
    UpdateEffect applyUpdate(const platform::Value& attributes) override;

private:
    platform::Value center_;
    double radius_ = 0;
};
