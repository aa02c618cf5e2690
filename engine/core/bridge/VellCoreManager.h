// The process-wide holder of the core's bridges: the platform bridge through which the core reaches the
// platform side, the script bridge, and the platform's measure-function adapter. None is owned here.
#pragma once

#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/ScriptBridge.h"

namespace VellCore {

// The platform's measure-function adapter, consulted only for render objects whose measurement was
// bound to it; the core holds it for the platform. A render object is passed as an integer handle.
class MeasureFunctionAdapter {
public:
    virtual ~MeasureFunctionAdapter() = default;
    virtual VLCoreSize Measure(const char* pageId, int64_t renderObject, float width, MeasureMode widthMode,
                               float height, MeasureMode heightMode) = 0;
    virtual void LayoutBefore(const char* pageId, int64_t renderObject) = 0;
    virtual void LayoutAfter(const char* pageId, int64_t renderObject, float width, float height) = 0;
};

class VellCoreManager {
public:
    static VellCoreManager& Instance();

    PlatformBridge* platformBridge() const { return platformBridge_; }
    void setPlatformBridge(PlatformBridge* bridge) { platformBridge_ = bridge; }
    ScriptBridge* scriptBridge() const { return scriptBridge_; }
    void setScriptBridge(ScriptBridge* bridge) { scriptBridge_ = bridge; }
    MeasureFunctionAdapter* measureFunctionBridge() const { return measureBridge_; }
    void setMeasureFunctionBridge(MeasureFunctionAdapter* bridge) { measureBridge_ = bridge; }

    ScriptSide* scriptSide() const { return scriptBridge_ != nullptr ? scriptBridge_->scriptSide() : nullptr; }
    // The installed platform side, or none before start-up.
    PlatformSide* platformSide() const {
        return platformBridge_ != nullptr ? platformBridge_->platformSide() : nullptr;
    }

private:
    VellCoreManager() = default;
    PlatformBridge* platformBridge_ = nullptr;
    ScriptBridge* scriptBridge_ = nullptr;
    MeasureFunctionAdapter* measureBridge_ = nullptr;
};

} // namespace VellCore
