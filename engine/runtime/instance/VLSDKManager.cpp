/*
 * Static calls share one dictionary that maps an id to a handle on its page instance. Storing,
 * lookup and removal all ignore an empty id, so it never becomes a key. Unloading asks the
 * instances to destroy themselves before the bridge manager goes, since their teardown may still
 * need it.
 */
#include "engine/runtime/instance/VLSDKManager.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/foundation/Immortal.h"

namespace {

constexpr const char* kInstanceTypeName = "VLSDKInstance";

} // namespace

VLSDKManager::VLSDKManager() : instanceDict_(VLThreadSafeMutableDictionary::create()) {}

VLSDKManager& VLSDKManager::sharedInstance() {
    static platform::Immortal<VLSDKManager> manager;
    return manager.get();
}

std::shared_ptr<VLSDKInstance> VLSDKManager::instanceForID(const std::string& instanceId) {
    if (instanceId.empty()) {
        return nullptr;
    }
    return sharedInstance().instanceDict_->handleForKey<VLSDKInstance>(instanceId);
}

void VLSDKManager::storeInstance(const std::shared_ptr<VLSDKInstance>& instance, const std::string& instanceId) {
    if (!instance || instanceId.empty()) {
        return;
    }
    sharedInstance().instanceDict_->setObject(platform::Value::handle(instance, kInstanceTypeName), instanceId);
}

void VLSDKManager::removeInstanceforID(const std::string& instanceId) {
    if (instanceId.empty()) {
        return;
    }
    sharedInstance().instanceDict_->removeObjectForKey(instanceId);
}

void VLSDKManager::unload() {
    // The ids are a list taken up front, so entries may leave the table during the loop; an id
    // whose instance has gone is skipped.
    for (const auto& id : instanceIds()) {
        if (auto instance = instanceForID(id)) {
            instance->destroyInstance();
        }
    }
    VLBridgeManagerInterface::shared()->unload();
}

std::vector<std::string> VLSDKManager::instanceIds() {
    return sharedInstance().instanceDict_->allKeys();
}

// Drops the handles without calling destroyInstance, unlike unload.
void VLSDKManager::resetForTesting() {
    sharedInstance().instanceDict_->removeAllObjects();
}

std::shared_ptr<VLBridgeManager> VLSDKManager::bridgeMgr() {
    return VLBridgeManager::sharedManager();
}
