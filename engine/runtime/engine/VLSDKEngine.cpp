#include "engine/runtime/engine/VLSDKEngine.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLSDKVersion.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace {

struct CustomEnvironment {
    std::mutex mutex;
    platform::Value dictionary;
};

CustomEnvironment& custom() {
    static platform::Immortal<CustomEnvironment> instance;
    return instance.get();
}

} // namespace

void VLSDKEngine::setCustomEnvironment(const platform::Value& environment) {
    platform::Value copy = environment.isDictionary() ? environment.deepImmutableCopy() : platform::Value();
    std::lock_guard<std::mutex> guard(custom().mutex);
    std::swap(custom().dictionary, copy);
}

platform::Value VLSDKEngine::customEnvironment() {
    std::lock_guard<std::mutex> guard(custom().mutex);
    return custom().dictionary;
}

std::shared_ptr<VLSDKInstance> VLSDKEngine::topInstance() {
    return VLBridgeManagerInterface::shared()->topInstance();
}

std::string VLSDKEngine::SDKEngineVersion() {
    return GetVellSDKVersion();
}

void VLSDKEngine::resetForTesting() {
    setCustomEnvironment(platform::Value());
    VLHandlerFactory::resetForTesting();
}
