/*
 * Backs the static getters and setters with one shared record behind one mutex. Each accessor
 * names its field by a member pointer and goes through read or write, so the record is not touched
 * without the lock. The name and version look in the main bundle when nothing was set, and that
 * lookup runs after the lock is released.
 */
#include "engine/runtime/utility/VLAppConfiguration.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace {

struct Fields {
    std::mutex mutex;
    std::optional<std::string> appGroup;
    std::optional<std::string> appName;
    std::optional<std::string> appVersion;
    std::optional<std::string> externalUA;
    std::optional<std::string> jsFrameworkVersion;
    uint64_t jsFrameworkLibSize = 0;
    std::vector<std::string> customizeProtocolClasses;
};

Fields& fields() {
    static platform::Immortal<Fields> instance;
    return instance.get();
}

// The result is copied before guard unlocks, so a caller keeps its own text even if a setter runs
// straight afterwards.
template <typename T> T read(T Fields::*field) {
    std::lock_guard<std::mutex> guard(fields().mutex);
    return fields().*field;
}

// After the swap the parameter holds the previous value, and parameters outlive the local guard,
// so an old string or list is freed once the mutex is free again.
template <typename T> void write(T Fields::*field, T value) {
    std::lock_guard<std::mutex> guard(fields().mutex);
    std::swap(fields().*field, value);
}

// Gives nothing when there is no main bundle or the entry is not a string.
std::optional<std::string> bundleText(const char* key) {
    auto bundle = platform::Bundle::main();
    if (!bundle) {
        return std::nullopt;
    }
    platform::Value value = bundle->objectForInfoDictionaryKey(key);
    return value.isString() ? std::optional<std::string>(value.string()) : std::nullopt;
}

} // namespace

VLAppConfiguration& VLAppConfiguration::sharedConfiguration() {
    static VLAppConfiguration instance;
    return instance;
}

std::optional<std::string> VLAppConfiguration::appGroup() {
    return read(&Fields::appGroup);
}
void VLAppConfiguration::setAppGroup(std::optional<std::string> group) {
    write(&Fields::appGroup, std::move(group));
}

std::optional<std::string> VLAppConfiguration::appName() {
    // The test is whether a name was set, not whether it has text: a set "" is returned as it is
    // and the bundle is not asked.
    if (auto name = read(&Fields::appName)) {
        return name;
    }
    return bundleText("CFBundleDisplayName");
}
void VLAppConfiguration::setAppName(std::optional<std::string> name) {
    write(&Fields::appName, std::move(name));
}

std::optional<std::string> VLAppConfiguration::appVersion() {
    if (auto version = read(&Fields::appVersion)) {
        return version;
    }
    return bundleText("CFBundleShortVersionString");
}
void VLAppConfiguration::setAppVersion(std::optional<std::string> version) {
    write(&Fields::appVersion, std::move(version));
}

std::optional<std::string> VLAppConfiguration::externalUserAgent() {
    return read(&Fields::externalUA);
}
void VLAppConfiguration::setExternalUserAgent(std::optional<std::string> userAgent) {
    write(&Fields::externalUA, std::move(userAgent));
}

std::string VLAppConfiguration::JSFrameworkVersion() {
    return read(&Fields::jsFrameworkVersion).value_or("");
}
void VLAppConfiguration::setJSFrameworkVersion(std::optional<std::string> version) {
    write(&Fields::jsFrameworkVersion, std::move(version));
}

uint64_t VLAppConfiguration::JSFrameworkLibSize() {
    return read(&Fields::jsFrameworkLibSize);
}
void VLAppConfiguration::setJSFrameworkLibSize(uint64_t size) {
    write(&Fields::jsFrameworkLibSize, size);
}

std::vector<std::string> VLAppConfiguration::customizeProtocolClasses() {
    return read(&Fields::customizeProtocolClasses);
}
void VLAppConfiguration::setCustomizeProtocolClasses(std::vector<std::string> classes) {
    write(&Fields::customizeProtocolClasses, std::move(classes));
}

void VLAppConfiguration::resetForTesting() {
    // Each setter takes the lock on its own, so a thread reading meanwhile can see some fields
    // cleared and others not yet.
    setAppGroup(std::nullopt);
    setAppName(std::nullopt);
    setAppVersion(std::nullopt);
    setExternalUserAgent(std::nullopt);
    setJSFrameworkVersion(std::nullopt);
    setJSFrameworkLibSize(0);
    setCustomizeProtocolClasses({});
}
