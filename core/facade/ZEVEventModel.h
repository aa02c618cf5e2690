#pragma once
// An application record the host may keep on the facade: the behaviour-tracking switches and keys. It is
// filled from a dictionary by name; entries with other names are ignored.

#include "core/facade/ZEVDeclaredProperties.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>

class ZEVEventModel : public ZEVDeclaredProperties {
public:
    static std::shared_ptr<ZEVEventModel> instanceWithDict(const platform::Value& dict);
    ZEVEventModel() = default;
    explicit ZEVEventModel(const platform::Value& dict) { initWithDictionary(dict); }
    void initWithDictionary(const platform::Value& dict);
    std::vector<std::pair<std::string, platform::Value>> declaredProperties() const override;

    uint8_t behavior_encryptmode = 0;
    std::string client_id;
    std::string app_id;
    std::string app_secretkey;
    std::string behavior_url;
};
