#pragma once
// Settings by key in two domains, read in this order: the application domain, kept as an XML property
// list in "Library/Preferences/<bundle identifier>.plist" and written atomically on every change, then a
// volatile registration domain that is never written anywhere. Typed getters convert as the platform does.
// Safe to use from any thread.

#include "platform/foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

template <typename T> class Immortal;

class UserDefaults {
public:
    // The app's defaults. Its file follows the home folder and main bundle in use: after either changes,
    // the next call reads the file that belongs to them, and the registration domain starts empty.
    static UserDefaults& standard();
    // Defaults kept in the file at `path`.
    explicit UserDefaults(std::string path);

    // The value of the application domain, else of the registration domain; nil when neither has one.
    Value objectForKey(std::string_view key) const;
    // Stores a property-list value (containers are copied); nil removes the key. False, and nothing
    // stored, for a value a property list cannot hold.
    bool setObject(const Value& value, std::string_view key);
    void removeObject(std::string_view key) { setObject(Value(), key); }

    // Texts as they are and numbers as their decimal text; none for other kinds.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers, and texts read from their start ("12abc" is 12; "YES", "true" and non-zero digits are
    // true); 0 or false for anything else.
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    // The value when it has that kind, else nil.
    Value arrayForKey(std::string_view key) const;
    Value dictionaryForKey(std::string_view key) const;
    Value dataForKey(std::string_view key) const;

    void setInteger(int64_t value, std::string_view key) { setObject(Value(static_cast<long long>(value)), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setString(std::string_view value, std::string_view key) { setObject(Value(value), key); }

    // Adds the dictionary's entries to the registration domain (replacing earlier ones of the same key).
    void registerDefaults(const Value& dictionary);
    // Both domains merged, the application domain winning (an immutable dictionary).
    Value dictionaryRepresentation() const;
    // The file of the application domain.
    std::string filePath() const;

private:
    template <typename T> friend class Immortal;
    explicit UserDefaults(bool followsHome);
    // Re-reads the file when the standard defaults' home or bundle changed. Called with the lock held.
    void follow() const;
    void load() const;
    Value lookup(std::string_view key) const;

    const bool followsHome_;
    mutable std::mutex mutex_;
    mutable std::string path_;
    mutable Value application_;  // mutable dictionary
    mutable Value registration_; // mutable dictionary
};

} // namespace platform
