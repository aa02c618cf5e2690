/*
 * Keeps settings in two in-memory dictionaries and writes the application one to disk after a
 * change. Public calls that touch the dictionaries take the lock and then call follow(), which for
 * the standard object works out the path in use and reloads when it differs; lookup(), follow()
 * and load() take no lock themselves. The typed getters build on objectForKey(), whose deep
 * immutable copy they can convert after the lock is gone.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/PropertyList.h"

#include <filesystem>

namespace platform {

namespace {

// Without a bundle identifier the file is "application.plist".
std::string standardPath() {
    std::string identifier = Bundle::main()->bundleIdentifier().value_or("application");
    return Directories::library() + "/Preferences/" + identifier + ".plist";
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static Immortal<UserDefaults> instance(true);
    return instance.get();
}

// path_ stays empty, so the first follow() of the standard object finds a different path and loads
// the file then.
UserDefaults::UserDefaults(bool followsHome)
    : followsHome_(followsHome), application_(Value::dictionary().mutableCopy()),
      registration_(Value::dictionary().mutableCopy()) {}

// Delegates with false, so follow() returns at once and the path stays fixed. path_ must be set
// before load() reads it.
UserDefaults::UserDefaults(std::string path) : UserDefaults(false) {
    path_ = std::move(path);
    load();
}

void UserDefaults::follow() const {
    if (!followsHome_) {
        return;
    }
    std::string path = standardPath();
    if (path != path_) {
        path_ = std::move(path);
        registration_ = Value::dictionary().mutableCopy();
        load();
    }
}

void UserDefaults::load() const {
    // Emptied first, so a missing file leaves no entries from an earlier path behind.
    application_ = Value::dictionary().mutableCopy();
    if (!FileManager::fileExists(path_)) {
        return;
    }
    auto text = FileManager::contentsAtPath(path_);
    auto value = text ? PropertyList::read(*text) : std::nullopt;
    if (value && value->isDictionary()) {
        // Copied as mutable because setObject() changes application_ in place.
        application_ = value->deepMutableCopy();
        return;
    }
    // A file that cannot be read as settings is kept beside, so nothing in it is lost, and the defaults
    // start empty.
    std::error_code error;
    // The error_code overload reports a failed rename without throwing.
    std::filesystem::rename(path_, path_ + ".bad", error);
}

Value UserDefaults::lookup(std::string_view key) const {
    follow();
    Value value = application_[key];
    // A stored value hides the registered one; once it is removed, the registered one shows again.
    if (value.isNil()) {
        value = registration_[key];
    }
    return value;
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookup(key).deepImmutableCopy();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
    // Tried before the lock and before any change, so a refused value leaves dictionary and file
    // as they were.
    if (!value.isNil() && !PropertyList::write(value)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    follow();
    auto dictionary = application_.asDictionary();
    if (value.isNil()) {
        dictionary->removeObjectForKey(key);
    } else {
        // The deep copy cuts the tie to the caller's containers, whose later changes must not
        // reach the settings.
        dictionary->setObject(value.deepImmutableCopy(), key);
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    // Each change writes the whole application domain.
    if (auto text = PropertyList::write(application_)) {
        FileManager::writeAtomically(path_, *text, 0600);
    }
    return true;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value value = objectForKey(key);
    if (value.isString()) {
        return value.string();
    }
    if (value.isNumber()) {
        return value.stringValue();
    }
    return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isNumber() || value.isString() ? value.integerValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value value = objectForKey(key);
    // The kind is checked first because doubleValue() would turn a date into its seconds; here a
    // date gives 0.
    return value.isNumber() || value.isString() ? value.doubleValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return (value.isNumber() || value.isString()) && value.boolValue();
}

Value UserDefaults::arrayForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isArray() ? value : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isDictionary() ? value : Value();
}

Value UserDefaults::dataForKey(std::string_view key) const {
    Value value = objectForKey(key);
    return value.isData() ? value : Value();
}

void UserDefaults::registerDefaults(const Value& dictionary) {
    auto entries = dictionary.asDictionary();
    if (!entries) {
        return;
    }
    std::lock_guard lock(mutex_);
    follow();
    for (const auto& [key, value] : entries->allEntries()) {
        registration_.asDictionary()->setObject(value.deepImmutableCopy(), key);
    }
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    follow();
    Value merged = registration_.mutableCopy();
    for (const auto& [key, value] : application_.asDictionary()->allEntries()) {
        merged.asDictionary()->setObject(value, key);
    }
    return merged.deepImmutableCopy();
}

std::string UserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    follow();
    return path_;
}

} // namespace platform
