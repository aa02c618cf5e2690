#pragma once
// The component registry: component name -> class, properties and exported methods, and the base types
// ("list", "waterfall", "scroller") from which affine types are derived and told to the render core.

#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLInvocationConfig.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct VLComponentBaseType {
    std::string type;
    std::shared_ptr<const VLClassObject> clazz;
};

class VLComponentFactory {
public:
    static void registerComponent(const std::string& name, const std::string& className,
                                  const platform::Value& properties);
    // Records {"name", "class"} without properties, in order, under one hold of the lock.
    static void registerComponents(const platform::Value& records);
    static void registerBaseType(const std::string& type, const std::string& className);
    // The component's config, or (with a warning) the one of "div"; null when neither exists.
    static std::shared_ptr<VLComponentConfig> configWithComponentName(const std::string& name);
    static std::shared_ptr<const VLClassObject> classWithComponentName(const std::string& name);
    static std::optional<std::string> methodWithComponentName(const std::string& name, const std::string& method);
    // The asynchronous table first; only then, with a flag given, the synchronous one, setting the flag.
    static std::optional<std::string> methodWithComponentName(const std::string& name, const std::string& method,
                                                              bool* isSync);
    static platform::Value componentMethodMapsWithName(const std::string& name);
    static platform::Value componentSelectorMapsWithName(const std::string& name);
    // {name: {"name", "clazz", "pros" (when present)}} for every valid entry.
    static platform::Value componentConfigs();
    static std::vector<VLComponentBaseType> baseTypes();
    // Empties the component table; base types stay.
    static void unregisterAllComponents();

    static void resetForTesting();

private:
    static VLComponentFactory& shared();
    void registerLocked(const std::string& name, const std::string& className, const platform::Value& properties,
                        bool announceOverride);
    void registerAffineType(const std::string& name, const std::shared_ptr<const VLClassObject>& clazz);
    platform::Value maps(const std::string& name, bool selectors);

    std::mutex configLock_;
    std::vector<VLComponentBaseType> baseTypes_;
    std::map<std::string, std::shared_ptr<VLComponentConfig>> componentConfigs_;
};
