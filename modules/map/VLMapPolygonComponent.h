#pragma once
// The page component "vell-amap-polygon": a closed area through its path, outlined with the stroke and
// filled with "fillColor" at the alpha "fillOpacity" gives (none given: not visibly filled).

#include "modules/map/VLMapRenderer.h"

#include <memory>
#include <string>

class VLMapPolygonComponent : public VLMapRenderer {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    const platform::Value& fillColor() const { return fillColor_; }
    // As the page gave it, text or number.
    const platform::Value& fillOpacity() const { return fillOpacity_; }

protected:
    UpdateEffect applyUpdate(const platform::Value& attributes) override;

private:
    platform::Value fillColor_;
    platform::Value fillOpacity_;
};
