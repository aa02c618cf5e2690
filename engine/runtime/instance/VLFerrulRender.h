#pragma once
// The alternative render plug-in. It is not part of the engine: a linked-in renderer registers its class
// under the name "FerrulRender" in VLFerrulRenderRegistry. A page whose options ask for "USE_FERRUL"
// starts one as its render object (without a class the page logs "There is no FerrulRender"); the core
// bridge hands the element commands of such pages to the plug-in's render function; and the page's APM
// record takes the plug-in's first-screen times and engine timeline when the page ends. A plug-in
// overrides what it supplies; what it leaves does nothing and answers none.

#include "platform/foundation/ClassRegistry.h"
#include "platform/graphics/Rect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class View;
class ViewController;
} // namespace platform

// Page id, module and method as texts, the script's global context (JSGlobalContextRef), the script values
// (JSValueRef) and their count. Nothing is returned.
using VLFerrulRenderFunction = void (*)(const char* pageId, const char* module, const char* method,
                                        const void* globalContext, const void* const* arguments, size_t count);

class VLFerrulRender {
public:
    static constexpr const char* kClassName = "FerrulRender";

    virtual ~VLFerrulRender() = default;

    // The page's render object.
    virtual void initWithInstanceId(const std::string& instanceId) { (void)instanceId; }
    virtual void setFrame(const platform::Rect& frame) { (void)frame; }
    virtual void startEngine(const std::shared_ptr<platform::ViewController>& controller) { (void)controller; }
    virtual std::shared_ptr<platform::View> rootView() { return nullptr; }
    virtual void shutdown() {}

    // The function the core bridge calls with the element commands of the plug-in's pages.
    virtual VLFerrulRenderFunction getRenderFunc() { return nullptr; }

    // What the page's APM record reads when the page ends: the moment the first screen was shown, in Unix
    // milliseconds and on the monotonic clock (milliseconds, the clock VLUtility's getIntervalTime offset
    // turns into Unix time), and the plug-in engine's own timeline as JSON text of stage name to
    // milliseconds on that monotonic clock. None when the plug-in does not know.
    virtual std::optional<int64_t> firstScreenTimeStamp() { return std::nullopt; }
    virtual std::optional<int64_t> firstScreenInterval() { return std::nullopt; }
    virtual std::string engineTimeline() { return {}; }
};

using VLFerrulRenderRegistry = platform::ClassRegistry<VLFerrulRender>;
