/*
 * Maps extension names to class names and hands a script's extension call to the class found that
 * way. The table holds only names: the class object is resolved on each call, so a class may be
 * registered later than its extension. One mutex covers registration, look-up and reset.
 */
#include "engine/runtime/module/VLExtendCallNativeManager.h"

#include "platform/foundation/Immortal.h"

VLExtendCallNativeManager& VLExtendCallNativeManager::shared() {
    static platform::Immortal<VLExtendCallNativeManager> instance;
    return instance.get();
}

void VLExtendCallNativeManager::registerExtendCallNative(const std::string& name, const std::string& className) {
    if (name.empty() || className.empty()) {
        return;
    }
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.mutex_);
    self.names_[name] = className;
}

std::shared_ptr<const VLClassObject> VLExtendCallNativeManager::classWithExtendCallNativeName(const std::string& name) {
    std::string className;
    {
        auto& self = shared();
        std::lock_guard<std::mutex> guard(self.mutex_);
        auto it = self.names_.find(name);
        if (it == self.names_.end()) {
            return nullptr;
        }
        className = it->second;
    }
    // The class name was copied under the lock, so this look-up runs with the lock released and
    // holds no iterator that another thread's reset could invalidate.
    return VLClassObject::named(className);
}

platform::Value VLExtendCallNativeManager::sendExtendCallNativeEvent(const platform::Value& parameters) {
    platform::Value name = parameters["className"];
    if (name.isString()) {
        auto clazz = classWithExtendCallNativeName(name.string());
        // The order matters: the operations are tested for null before the parameter check uses
        // them.
        if (clazz && clazz->extendCallNative() && clazz->extendCallNative()->checkParameters(parameters)) {
            return clazz->extendCallNative()->excuteCallNative(parameters);
        }
    }
    return platform::Value(-1);
}

void VLExtendCallNativeManager::resetForTesting() {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.mutex_);
    self.names_.clear();
}
