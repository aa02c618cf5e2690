#pragma once
// The module registry: module name -> class and exported methods. Every module's script-visible methods
// begin with the two built-in names "addEventListener" and "removeAllEventListeners".

#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLInvocationConfig.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLModuleFactory {
public:
    // Registers (or replaces) the module; answers the name. An empty name or class is ignored.
    static std::string registerModule(const std::string& name, const std::string& className);
    static std::shared_ptr<const VLClassObject> classWithModuleName(const std::string& name);
    // The selector of the method: the synchronous table first, then the asynchronous one. `isSync` is set
    // to true for a synchronous method and left untouched otherwise.
    static std::optional<std::string> selectorWithModuleName(const std::string& name, const std::string& method,
                                                             bool* isSync);
    static platform::Value moduleMethodMapsWithName(const std::string& name);
    static platform::Value moduleSelectorMapsWithName(const std::string& name);
    // {module name: class name} for every entry with both.
    static platform::Value moduleConfigs();

    static void resetForTesting();

    // Changes with every registration and reset here and with every class registration: a module, class
    // or selector looked up under an earlier count may be stale.
    static uint64_t generation();

private:
    static VLModuleFactory& shared();
    platform::Value maps(const std::string& name, bool selectors);

    std::mutex moduleLock_;
    std::atomic<uint64_t> generation_{0};
    std::map<std::string, std::shared_ptr<VLModuleConfig>> moduleMap_;
};
