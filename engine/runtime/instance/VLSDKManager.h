#pragma once
// The engine's process-wide table of live page instances by id. An instance is stored when it is made and
// removed as the last step of its destruction, so the table keeps it alive until then. Unloading destroys
// every live instance and unloads the bridge manager.

#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

class VLBridgeManager;
class VLSDKInstance;

class VLSDKManager {
public:
    static VLSDKManager& sharedInstance();

    // The instance under the id, or none.
    static std::shared_ptr<VLSDKInstance> instanceForID(const std::string& instanceId);
    // Stores or replaces; nothing without an instance or an id.
    static void storeInstance(const std::shared_ptr<VLSDKInstance>& instance, const std::string& instanceId);
    // Removes; a missing or unknown id does nothing.
    static void removeInstanceforID(const std::string& instanceId);
    // Every instance in the table at this moment gets destroyInstance, then the bridge manager unloads.
    // The instances leave the table later, as each destruction ends on the main queue.
    static void unload();
    // Always none.
    static platform::Value moduleMgr() { return platform::Value(); }
    // The process's bridge manager (VLBridgeManager sharedManager).
    static std::shared_ptr<VLBridgeManager> bridgeMgr();

    // The ids of the live instances at this moment.
    static std::vector<std::string> instanceIds();
    // Empties the table.
    static void resetForTesting();

private:
    VLSDKManager();
    friend class platform::Immortal<VLSDKManager>;

    std::shared_ptr<VLThreadSafeMutableDictionary> instanceDict_;
};
