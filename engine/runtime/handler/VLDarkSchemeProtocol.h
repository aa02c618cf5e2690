#pragma once
// The dark-scheme handler: colours shown in the dark scheme, whether the root is inverted, adapting new
// component views, and (optionally) whether the application itself is in the dark scheme.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>

class VLDarkSchemeProtocol {
public:
    static constexpr const char* kProtocolName = "VLDarkSchemeProtocol";
    enum class Operation { IsApplicationUsingDarkScheme };

    virtual ~VLDarkSchemeProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    virtual bool defaultInvertValueForRootComponent() = 0;
    virtual void configureView(const std::shared_ptr<platform::View>& view,
                               const std::shared_ptr<VLComponent>& component) = 0;
    // Colours are colour handles; answers the colour to show for a colour in a scene, or the default.
    virtual platform::Value getInvertedColorFor(const platform::Value& color, int64_t scene,
                                                const platform::Value& defaultColor) = 0;
    // Optional.
    virtual bool isApplicationUsingDarkScheme() { return false; }
};
