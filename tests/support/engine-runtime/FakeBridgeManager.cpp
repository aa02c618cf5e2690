#include "tests/support/engine-runtime/FakeBridgeManager.h"

namespace vltest {

std::shared_ptr<FakeBridgeManager> FakeBridgeManager::install(std::shared_ptr<platform::Thread> bridgeThread) {
    auto fake = std::make_shared<FakeBridgeManager>();
    fake->bridgeThread_ = std::move(bridgeThread);
    VLBridgeManagerInterface::setShared(fake);
    return fake;
}

void FakeBridgeManager::callBack(const std::string& instanceId, const std::string& funcId,
                                 const platform::Value& params, bool keepAlive) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_.push_back({instanceId, funcId, params, keepAlive});
}

void FakeBridgeManager::setLastMethodInfo(const platform::Value& info) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastMethodInfo_ = info;
}

void FakeBridgeManager::performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string&) {
    if (!block) {
        return;
    }
    if (bridgeThread_ && !bridgeThread_->isCurrent()) {
        bridgeThread_->perform(std::move(block));
    } else {
        block();
    }
}

void FakeBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                  const platform::Value& params, const platform::Value& domChanges) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(platform::Value::dictionary(
        {{"instanceId", instanceId}, {"ref", ref}, {"type", type}, {"params", params}, {"domChanges", domChanges}}));
}

std::vector<FakeBridgeManager::Answer> FakeBridgeManager::answers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return answers_;
}

platform::Value FakeBridgeManager::lastMethodInfo() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lastMethodInfo_;
}

std::vector<platform::Value> FakeBridgeManager::events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

} // namespace vltest
