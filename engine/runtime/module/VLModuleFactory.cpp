/*
 * Keeps the registered modules and answers which class, selector and method names belong to a
 * module name. Registration builds a complete config before publishing it in the map, and one lock
 * guards the map for readers and writers. A counter raised on each change lets callers that cache
 * look-ups notice that their results are outdated.
 */
#include "engine/runtime/module/VLModuleFactory.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Immortal.h"

VLModuleFactory& VLModuleFactory::shared() {
    static platform::Immortal<VLModuleFactory> instance;
    return instance.get();
}

std::string VLModuleFactory::registerModule(const std::string& name, const std::string& className) {
    if (name.empty() || className.empty()) {
        return name;
    }
    auto config = std::make_shared<VLModuleConfig>(name, className);
    // Class objects' tables are fixed at their registration, so collecting under the lock calls nothing
    // that could come back into this registry.
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.moduleLock_);
    config->registerMethods();
    // Storing under an existing name replaces the whole config, so methods of the previous class
    // do not linger in the tables.
    self.moduleMap_[name] = std::move(config);
    // The count rises after the map has changed and while the lock is still held, so a reader that
    // sees the new count and then takes the lock finds the new entry.
    self.generation_.fetch_add(1, std::memory_order_release);
    return name;
}

std::shared_ptr<const VLClassObject> VLModuleFactory::classWithModuleName(const std::string& name) {
    std::string className;
    {
        auto& self = shared();
        std::lock_guard<std::mutex> guard(self.moduleLock_);
        auto it = self.moduleMap_.find(name);
        if (it == self.moduleMap_.end()) {
            return nullptr;
        }
        className = it->second->clazz;
    }
    // Only the copied name is used here, so the class registry is consulted without holding
    // moduleLock_.
    return VLClassObject::named(className);
}

std::optional<std::string> VLModuleFactory::selectorWithModuleName(const std::string& name, const std::string& method,
                                                                   bool* isSync) {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.moduleLock_);
    auto it = self.moduleMap_.find(name);
    if (it == self.moduleMap_.end()) {
        return std::nullopt;
    }
    // A method listed in both tables resolves to its synchronous selector, and the asynchronous
    // table is never reached.
    platform::Value selector = it->second->syncMethods[method];
    if (selector.isString()) {
        if (isSync != nullptr) {
            *isSync = true;
        }
        return selector.string();
    }
    selector = it->second->asyncMethods[method];
    if (selector.isString()) {
        return selector.string();
    }
    return std::nullopt;
}

// Takes moduleLock_ itself, and std::mutex is not recursive, so it must not be called with the
// lock held. An unknown module still gets a list, made of the two built-in names alone.
platform::Value VLModuleFactory::maps(const std::string& name, bool selectors) {
    auto list = platform::Value::array({"addEventListener", "removeAllEventListeners"});
    std::lock_guard<std::mutex> guard(moduleLock_);
    auto it = moduleMap_.find(name);
    if (it != moduleMap_.end()) {
        // Synchronous names come before asynchronous ones, and a name present in both tables is
        // listed twice.
        for (const auto* table : {&it->second->syncMethods, &it->second->asyncMethods}) {
            for (const auto& [key, selector] : table->asDictionary()->allEntries()) {
                list.asArray()->addObject(selectors ? selector : platform::Value(key));
            }
        }
    }
    return platform::Value::dictionary({{name, list}});
}

platform::Value VLModuleFactory::moduleMethodMapsWithName(const std::string& name) {
    return shared().maps(name, false);
}

platform::Value VLModuleFactory::moduleSelectorMapsWithName(const std::string& name) {
    return shared().maps(name, true);
}

platform::Value VLModuleFactory::moduleConfigs() {
    auto result = platform::Value::dictionary();
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.moduleLock_);
    for (const auto& [name, config] : self.moduleMap_) {
        if (!config->name.empty() && !config->clazz.empty()) {
            result.asDictionary()->setObject(platform::Value(config->clazz), name);
        }
    }
    return result;
}

// The count is raised rather than set back to zero; otherwise a later registration could bring it
// to a value that a cache had already seen.
void VLModuleFactory::resetForTesting() {
    auto& self = shared();
    std::lock_guard<std::mutex> guard(self.moduleLock_);
    self.moduleMap_.clear();
    self.generation_.fetch_add(1, std::memory_order_release);
}

// With 3 changes here and 5 class registrations the answer is 8, and one more of either kind makes
// it 9. Compare it only for equality with an earlier answer, as it does not tell which registry
// changed.
uint64_t VLModuleFactory::generation() {
    // The two counts only grow: their sum changes whenever either does.
    return shared().generation_.load(std::memory_order_acquire) +
           platform::ClassRegistry<VLClassObject>::shared().generation();
}
