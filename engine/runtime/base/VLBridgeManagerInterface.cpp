/*
 * Keeps the process-wide bridge manager in a slot, with VLPlainBridgeManager as the default, and
 * implements that default. Records of script calls are built on the calling thread and stored on
 * the main thread through the installed manager. The plain manager guards its recorded answers and
 * last call with one mutex and hands out copies.
 */
#include "engine/runtime/base/VLBridgeManagerInterface.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/base/VLThreadHelpers.h"

namespace {

VLSlot<VLBridgeManagerInterface>& slot() {
    static platform::Immortal<VLSlot<VLBridgeManagerInterface>> instance(
        [] { return std::static_pointer_cast<VLBridgeManagerInterface>(std::make_shared<VLPlainBridgeManager>()); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLBridgeManagerInterface> VLBridgeManagerInterface::shared() {
    return slot().shared();
}

void VLBridgeManagerInterface::setShared(std::shared_ptr<VLBridgeManagerInterface> object) {
    slot().setShared(std::move(object));
}

void VLBridgeManagerInterface::postLastMethodInfo(const platform::Value& info) {
    // The record goes to the manager installed at this moment. The weak reference means a record
    // still queued when that manager is destroyed is dropped.
    std::weak_ptr<VLBridgeManagerInterface> weak = shared();
    VLPerformBlockOnMainThread([weak, info] {
        if (auto self = weak.lock()) {
            self->setLastMethodInfo(info);
        }
    });
}

void VLBridgeManagerInterface::postLastCall(const std::string& method, const std::string& instanceId,
                                            const platform::Value& tasks) {
    postLastMethodInfo(platform::Value::dictionary(
        {{"method", method}, {"args", platform::Value::array({platform::Value(instanceId), tasks})}}));
}

void VLBridgeManagerInterface::resetForTesting() {
    slot().resetForTesting();
}

void VLPlainBridgeManager::callBack(const std::string& instanceId, const std::string& funcId,
                                    const platform::Value& params, bool keepAlive) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Answers stay in call order, and nothing in this class removes them.
    answers_.push_back({instanceId, funcId, params, keepAlive});
}

void VLPlainBridgeManager::setLastMethodInfo(const platform::Value& info) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastMethodInfo_ = info;
}

// The block runs inline whatever the instance, with no lock held, so it may itself call callBack
// or answers.
void VLPlainBridgeManager::performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string&) {
    if (block) {
        block();
    }
}

std::vector<VLPlainBridgeManager::Answer> VLPlainBridgeManager::answers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return answers_;
}

platform::Value VLPlainBridgeManager::lastMethodInfo() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastMethodInfo_;
}
