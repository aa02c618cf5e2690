#pragma once
// The device UUID kept in the keychain: a generic-password item whose service and account are both
// "com.zelmu.iphonebank", readable after the first unlock, whose data is the keyed archive of the UUID text.
// It survives the app's restarts and is made anew only after it was deleted.

#include "platform/foundation/Value.h"

#include <string>

class PELKKeychain {
public:
    static constexpr const char* kUUIDKey = "com.zelmu.iphonebank";

    static std::string getUUIDInKeychain();
    static void createUUIDAndSaveToKeychain();
    static void deleteUUIDInKeychain();
    // A new random UUID, upper-case, 36 characters.
    static std::string createUUID();
    // Class, service, account and accessibility of the key's item.
    static platform::Value getKeychainQuery(const std::string& key);
    static void save(const std::string& key, const platform::Value& object);
    static platform::Value loadKey(const std::string& key);
    static void deletekey(const std::string& key);
};
