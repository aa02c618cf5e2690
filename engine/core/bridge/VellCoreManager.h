// The process-wide holder of the core's bridges: the platform bridge through which the core reaches the
// platform side, the script bridge, and the platform's measure-function adapter. None is owned here.
#pragma once

#include "engine/core/bridge/PlatformBridge.h"
#include "engine/core/bridge/ScriptBridge.h"

namespace VellCore {

// The platform's measure-function adapter; the core only holds it for the platform.
class VLCoreMeasureFunctionBridge {
public:
    virtual ~VLCoreMeasureFunctionBridge() = default;
};

class VellCoreManager {
public:
    static VellCoreManager& Instance();

    PlatformBridge* platformBridge() const { return platformBridge_; }
    void setPlatformBridge(PlatformBridge* bridge) { platformBridge_ = bridge; }
    ScriptBridge* scriptBridge() const { return scriptBridge_; }
    void setScriptBridge(ScriptBridge* bridge) { scriptBridge_ = bridge; }
    VLCoreMeasureFunctionBridge* measureFunctionBridge() const { return measureBridge_; }
    void setMeasureFunctionBridge(VLCoreMeasureFunctionBridge* bridge) { measureBridge_ = bridge; }

    ScriptSide* scriptSide() const { return scriptBridge_ != nullptr ? scriptBridge_->scriptSide() : nullptr; }
    // The installed platform side, or none before start-up.
    PlatformSide* platformSide() const {
        return platformBridge_ != nullptr ? platformBridge_->platformSide() : nullptr;
    }

private:
    VellCoreManager() = default;
    PlatformBridge* platformBridge_ = nullptr;
    ScriptBridge* scriptBridge_ = nullptr;
    VLCoreMeasureFunctionBridge* measureBridge_ = nullptr;
};

} // namespace VellCore
