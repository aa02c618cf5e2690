/*
 * Keeps the component table and the base types in one shared object, both guarded by configLock_.
 * Registering a component stores a new config, calls its registerMethods, then climbs the class's
 * superclasses for a base type to report to the render core. Classes and base types therefore have
 * to be registered before the components that derive from them. Look-ups turn a component name
 * into its config, class or selector and hand out copies or shared pointers, so callers use the
 * results without the lock.
 */
#include "engine/runtime/module/VLComponentFactory.h"

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Immortal.h"

namespace {
// The engine's component base class: affine derivation stops before it.
constexpr const char* kComponentBaseClass = "VLComponent";
} // namespace

VLComponentFactory& VLComponentFactory::shared() {
    static platform::Immortal<VLComponentFactory> instance;
    return instance.get();
}

void VLComponentFactory::registerComponent(const std::string& name, const std::string& className,
                                           const platform::Value& properties) {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    self.registerLocked(name, className, properties, true);
}

void VLComponentFactory::registerComponents(const platform::Value& records) {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    // The lock is held for the whole loop, so no look-up sees half of the list. A record with an
    // empty name or class is skipped and the rest still go in; a repeated name silently replaces
    // the earlier one.
    for (size_t i = 0; i < records.count(); ++i) {
        platform::Value record = records[i];
        self.registerLocked(record["name"].stringValue(), record["class"].stringValue(), {}, false);
    }
}

// The caller must hold configLock_; the mutex is not recursive, so nothing called from here may
// take it again.
void VLComponentFactory::registerLocked(const std::string& name, const std::string& className,
                                        const platform::Value& properties, bool announceOverride) {
    if (name.empty() || className.empty()) {
        return;
    }
    auto existing = componentConfigs_.find(name);
    if (announceOverride && existing != componentConfigs_.end()) {
        VL_LOG_INFO("Overrider component name:%@ class:%@, to name:%@ class:%@", existing->second->name,
                    existing->second->clazz, name, className);
    }
    auto config = std::make_shared<VLComponentConfig>(name, className, properties);
    // Replaces the table's pointer rather than changing the old config, so a caller still holding
    // the old one keeps it intact.
    componentConfigs_[name] = config;
    config->registerMethods();
    registerAffineType(name, VLClassObject::named(className));
}

void VLComponentFactory::registerAffineType(const std::string& name,
                                            const std::shared_ptr<const VLClassObject>& clazz) {
    // With no base types yet there is nothing to derive from, and a base type added later does not
    // revisit components already registered.
    if (baseTypes_.empty() || name.empty() || !clazz) {
        return;
    }
    // Starts at the superclass, so a component whose own class is a base type is not matched
    // through that class. With "list" registered for class L, and class M deriving from L, a
    // component "feed" of class M is reported as affine to "list".
    for (auto ancestor = clazz->superclass(); ancestor && ancestor->name() != kComponentBaseClass;
         ancestor = ancestor->superclass()) {
        for (const auto& base : baseTypes_) {
            if (base.clazz == ancestor) {
                VL_LOG_INFO("Type '%@' is registerd as affine type of '%@' because '%@' is subclass of '%@'.", name,
                            base.type, clazz->name(), ancestor->name());
                // The render core takes no lock of ours: telling it under the config lock cannot come back.
                VLCoreBridgeInterface::shared()->registerComponentAffineType(name, base.type);
                // Stops at the first match: the nearest ancestor wins, and among base types
                // sharing that class the one registered first.
                return;
            }
        }
    }
}

void VLComponentFactory::registerBaseType(const std::string& type, const std::string& className) {
    // A class not registered by now makes the call do nothing, since base types are compared by
    // class object and not by name.
    auto clazz = VLClassObject::named(className);
    if (type.empty() || !clazz) {
        return;
    }
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    self.baseTypes_.push_back({type, std::move(clazz)});
}

std::shared_ptr<VLComponentConfig> VLComponentFactory::configWithComponentName(const std::string& name) {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    auto it = self.componentConfigs_.find(name);
    if (it != self.componentConfigs_.end()) {
        return it->second;
    }
    VL_LOG_WARN("No component config for name:%@, use default config", name);
    // The fallback is looked up in the same table, so "div" has to be registered like other
    // components for unknown names to resolve.
    it = self.componentConfigs_.find("div");
    return it == self.componentConfigs_.end() ? nullptr : it->second;
}

std::shared_ptr<const VLClassObject> VLComponentFactory::classWithComponentName(const std::string& name) {
    // Called without the lock, because configWithComponentName takes it itself. An unknown name
    // thus gives the class of "div".
    auto config = configWithComponentName(name);
    return config ? VLClassObject::named(config->clazz) : nullptr;
}

std::optional<std::string> VLComponentFactory::methodWithComponentName(const std::string& name,
                                                                       const std::string& method) {
    return methodWithComponentName(name, method, nullptr);
}

std::optional<std::string> VLComponentFactory::methodWithComponentName(const std::string& name,
                                                                       const std::string& method, bool* isSync) {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    auto it = self.componentConfigs_.find(name);
    // Unlike the config look-up there is no "div" fallback here: an unknown component has no
    // methods.
    if (it == self.componentConfigs_.end()) {
        return std::nullopt;
    }
    platform::Value selector = it->second->asyncMethods[method];
    if (selector.isString() && !selector.string().empty()) {
        return selector.string();
    }
    // Without a flag the caller could not learn that the method is synchronous, so such a method
    // counts as not found. The flag is only ever set to true; the caller must start it at false.
    if (isSync == nullptr) {
        return std::nullopt;
    }
    selector = it->second->syncMethods[method];
    if (selector.isString() && !selector.string().empty()) {
        *isSync = true;
        return selector.string();
    }
    return std::nullopt;
}

platform::Value VLComponentFactory::maps(const std::string& name, bool selectors) {
    auto list = platform::Value::array();
    std::lock_guard<std::mutex> guard(configLock_);
    auto it = componentConfigs_.find(name);
    if (it != componentConfigs_.end()) {
        // Asynchronous entries come first, and a method present in both tables is listed twice. An
        // unknown component gives an empty "methods" array.
        for (const auto* table : {&it->second->asyncMethods, &it->second->syncMethods}) {
            for (const auto& [key, selector] : table->asDictionary()->allEntries()) {
                list.asArray()->addObject(selectors ? selector : platform::Value(key));
            }
        }
    }
    return platform::Value::dictionary({{"methods", list}});
}

platform::Value VLComponentFactory::componentMethodMapsWithName(const std::string& name) {
    return shared().maps(name, false);
}

platform::Value VLComponentFactory::componentSelectorMapsWithName(const std::string& name) {
    return shared().maps(name, true);
}

platform::Value VLComponentFactory::componentConfigs() {
    auto result = platform::Value::dictionary();
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    for (const auto& [name, config] : self.componentConfigs_) {
        if (!config->isValid()) {
            continue;
        }
        auto entry = platform::Value::dictionary({{"name", config->name}, {"clazz", config->clazz}});
        if (config->properties) {
            entry.asDictionary()->setObject(config->properties, "pros");
        }
        result.asDictionary()->setObject(entry, name);
    }
    return result;
}

std::vector<VLComponentBaseType> VLComponentFactory::baseTypes() {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    return self.baseTypes_;
}

void VLComponentFactory::unregisterAllComponents() {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    self.componentConfigs_.clear();
}

void VLComponentFactory::resetForTesting() {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.configLock_);
    self.componentConfigs_.clear();
    self.baseTypes_.clear();
}
