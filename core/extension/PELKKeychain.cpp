/*
 * Stores values as keyed archives, one keychain item per key, with the key as both service and
 * account. Saving replaces the item, and loading answers nil for a missing or unreadable one. The
 * device UUID rests on these two: the getter loads it, makes and saves one when there is none,
 * then loads again.
 */
#include "core/extension/PELKKeychain.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Keychain.h"

#include <mutex>
#include <vector>

platform::Value PELKKeychain::getKeychainQuery(const std::string& key) {
    return platform::Value::dictionary({
        {"class", "genp"},
        {"svce", key},
        {"acct", key},
        {"pdmn", platform::Keychain::kAccessibleAfterFirstUnlock},
    });
}

void PELKKeychain::save(const std::string& key, const platform::Value& object) {
    platform::Keychain& keychain = platform::Keychain::standard();
    // The old item goes before the object is archived, so an object that cannot be archived leaves
    // the key with no item.
    keychain.remove(key, key);
    std::optional<std::string> archive = platform::KeyedArchive::archivedData(object);
    if (!archive) {
        return;
    }
    // A failed save is not reported: the next load finds nothing.
    keychain.add(key, key, std::vector<uint8_t>(archive->begin(), archive->end()),
                 platform::Keychain::kAccessibleAfterFirstUnlock);
}

platform::Value PELKKeychain::loadKey(const std::string& key) {
    std::vector<uint8_t> data;
    if (platform::Keychain::standard().copy(key, key, &data) != platform::Keychain::kSuccess) {
        return {};
    }
    std::optional<platform::Value> value = platform::KeyedArchive::unarchivedValue(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return value ? *value : platform::Value();
}

void PELKKeychain::deletekey(const std::string& key) {
    platform::Keychain::standard().remove(key, key);
}

std::string PELKKeychain::createUUID() {
    return platform::UUID().uuidString();
}

void PELKKeychain::createUUIDAndSaveToKeychain() {
    std::string uuid = createUUID();
    save(kUUIDKey, uuid);
    VL_LOG_INFO("create and save UUID: %@", uuid);
}

std::string PELKKeychain::getUUIDInKeychain() {
    // The worker may ask from several threads at once: one of them makes the UUID, the others read it.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    platform::Value stored = loadKey(kUUIDKey);
    // Anything but a non-empty text counts as no UUID and is replaced.
    if (stored.isString() && !stored.string().empty()) {
        return stored.string();
    }
    createUUIDAndSaveToKeychain();
    // Read back rather than returned from memory: if the save failed the answer is empty, not a
    // UUID that the next call could not find.
    stored = loadKey(kUUIDKey);
    return stored.isString() ? stored.string() : std::string();
}

void PELKKeychain::deleteUUIDInKeychain() {
    deletekey(kUUIDKey);
}
