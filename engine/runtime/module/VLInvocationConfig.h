#pragma once
// Export tables of registered modules and components: the registered name, the class's name, and the
// script-visible method names of each kind with their selectors. VLModuleConfig adds nothing;
// VLComponentConfig adds the registration's properties.

#include "platform/foundation/Value.h"

#include <string>

class VLInvocationConfig {
public:
    VLInvocationConfig();
    VLInvocationConfig(std::string name, std::string clazz);
    virtual ~VLInvocationConfig() = default;

    std::string name;
    std::string clazz;
    // Method name -> selector name, in insertion order; a replaced key keeps its place.
    platform::Value asyncMethods;
    platform::Value syncMethods;

    // Collects the class's table, then each superclass's, so an ancestor's entry replaces a subclass's
    // under the same script name in the same table.
    void registerMethods();
};

class VLModuleConfig : public VLInvocationConfig {
public:
    using VLInvocationConfig::VLInvocationConfig;
};

class VLComponentConfig : public VLInvocationConfig {
public:
    VLComponentConfig() = default;
    VLComponentConfig(std::string name, std::string clazz, platform::Value properties)
        : VLInvocationConfig(std::move(name), std::move(clazz)), properties(std::move(properties)) {}

    platform::Value properties;

    bool isValid() const { return !name.empty() && !clazz.empty(); }
};
