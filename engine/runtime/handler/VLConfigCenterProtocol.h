#pragma once
// The configuration handler a host may register: it answers the engine's switches (keys beginning
// "iOS_vell_ext_config." and "iOS_vell_prerender_config."). The system registers none; every switch then
// keeps the default its reader states.

#include "platform/foundation/Value.h"

#include <string>

class VLConfigCenterProtocol {
public:
    static constexpr const char* kProtocolName = "VLConfigCenterProtocol";
    enum class Operation { ConfigForKey };

    virtual ~VLConfigCenterProtocol() = default;
    // Which optional operations the handler answers.
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // Optional: the configured value or the default; sets *isDefault (when given) to whether the answer is
    // the default.
    virtual platform::Value configForKey(const std::string& key, const platform::Value& defaultValue, bool* isDefault) {
        (void)key;
        if (isDefault != nullptr) {
            *isDefault = true;
        }
        return defaultValue;
    }
};

// Reads a switch: the registered handler's answer when it answers configForKey, else the default (with
// *isDefault set to true).
platform::Value VLConfigValueForKey(const std::string& key, const platform::Value& defaultValue,
                                    bool* isDefault = nullptr);
