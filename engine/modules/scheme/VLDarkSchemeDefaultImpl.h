#pragma once
// The dark-scheme handler the engine registers by default (a host may register its own in its place):
// root components are not inverted, views are left as they are, and a colour is inverted component by
// component with its alpha kept.

#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/module/VLObject.h"

class VLDarkSchemeDefaultImpl : public VLObject, public VLDarkSchemeProtocol {
public:
    bool defaultInvertValueForRootComponent() override { return false; }
    void configureView(const std::shared_ptr<platform::View>& view,
                       const std::shared_ptr<VLComponent>& component) override;
    // Each of red, green and blue c becomes 1 − c, the alpha stays; a value that is no colour with RGBA
    // components (a pattern, no colour) comes back as it is. The scene and the default take no part.
    platform::Value getInvertedColorFor(const platform::Value& color, int64_t scene,
                                        const platform::Value& defaultColor) override;
};
