#pragma once
// The page component "vell-amap-polyline": an open line through its path, drawn with the stroke and,
// when "texture" names a picture of the app's bundle, with that picture along the line.

#include "modules/map/VLMapRenderer.h"

#include <memory>
#include <optional>
#include <string>

class VLMapPolylineComponent : public VLMapRenderer {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    const std::optional<std::string>& texture() const { return texture_; }

protected:
    UpdateEffect applyUpdate(const platform::Value& attributes) override;

private:
    std::optional<std::string> texture_;
};
