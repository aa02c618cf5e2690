#pragma once
// The alternative render object a page may start when its options ask for "USE_FERRUL". It is not part
// of the engine: a linked-in renderer registers its class under the name "FerrulRender" in
// VLFerrulRenderRegistry, and without one the page logs "There is no FerrulRender".

#include "platform/foundation/ClassRegistry.h"
#include "platform/graphics/Rect.h"

#include <memory>
#include <string>

namespace platform {
class View;
class ViewController;
} // namespace platform

class VLFerrulRender {
public:
    static constexpr const char* kClassName = "FerrulRender";

    virtual ~VLFerrulRender() = default;
    virtual void initWithInstanceId(const std::string& instanceId) = 0;
    virtual void setFrame(const platform::Rect& frame) = 0;
    virtual void startEngine(const std::shared_ptr<platform::ViewController>& controller) = 0;
    virtual std::shared_ptr<platform::View> rootView() = 0;
    virtual void shutdown() = 0;
};

using VLFerrulRenderRegistry = platform::ClassRegistry<VLFerrulRender>;
