/*
 * Fills a record from a dictionary and lists its fields again under the same names, so the two
 * lists of names must stay in step. A value of the wrong kind is passed over and its field keeps
 * what it had.
 */
#include "core/facade/ZEVEventModel.h"

std::shared_ptr<ZEVEventModel> ZEVEventModel::instanceWithDict(const platform::Value& dict) {
    return std::make_shared<ZEVEventModel>(dict);
}

void ZEVEventModel::initWithDictionary(const platform::Value& dict) {
    if (!dict.isDictionary()) {
        return;
    }
    // Each field from the entry of its own name; other entries are ignored.
    if (platform::Value mode = dict["behavior_encryptmode"]; mode.isNumber() || mode.isString()) {
        // The cast keeps the low eight bits, so 257 becomes 1.
        behavior_encryptmode = static_cast<uint8_t>(mode.integerValue());
    }
    auto text = [&](const char* key, std::string& field) {
        // An absent key leaves the field alone, so a second fill changes only what it names.
        if (platform::Value value = dict[key]; value.isString()) {
            field = value.string();
        }
    };
    text("client_id", client_id);
    text("app_id", app_id);
    text("app_secretkey", app_secretkey);
    text("behavior_url", behavior_url);
}

std::vector<std::pair<std::string, platform::Value>> ZEVEventModel::declaredProperties() const {
    return {
        {"behavior_encryptmode", platform::Value(static_cast<int>(behavior_encryptmode))},
        {"client_id", platform::Value(client_id)},
        {"app_id", platform::Value(app_id)},
        {"app_secretkey", platform::Value(app_secretkey)},
        {"behavior_url", platform::Value(behavior_url)},
    };
}
