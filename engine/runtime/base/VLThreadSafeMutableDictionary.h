#pragma once
// A mutable dictionary (kept in insertion order) shared between the main, bridge and component threads: every operation
// runs under the dictionary's own recursive mutex (so a value's code that reaches back into the same dictionary on the
// same thread does not deadlock). Values replaced or removed are released only after the mutex is let go, so clean-up
// code they run never runs while the dictionary is locked. Refused operations answer their ContainerError with the
// mutex released. copy() and the enumerations are snapshots; two operations in a row are not atomic together.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class VLThreadSafeMutableDictionary final : public platform::Dictionary {
public:
    VLThreadSafeMutableDictionary();
    explicit VLThreadSafeMutableDictionary(size_t capacity);
    // The entries of another dictionary.
    explicit VLThreadSafeMutableDictionary(const platform::Dictionary& other);
    // Pairs stored one by one; a pair without a value stores nothing.
    VLThreadSafeMutableDictionary(const std::vector<platform::Value>& objects, const std::vector<std::string>& keys);

    static std::shared_ptr<VLThreadSafeMutableDictionary> create() {
        return std::make_shared<VLThreadSafeMutableDictionary>();
    }

    bool isMutable() const override { return true; }
    size_t count() const override;
    platform::Value objectForKey(std::string_view key) const override;
    // A look-up with no key (nil, or a value that is not a text) answers nil at once, without locking.
    platform::Value objectForValueKey(const platform::Value& key) const;
    platform::Value objectForKeyedSubscript(std::string_view key) const { return objectForKey(key); }
    // The object of the handle stored under the key when it was made from a T, else null: the look-up of
    // tables of objects (the instance table), without copying the stored value.
    template <typename T> std::shared_ptr<T> handleForKey(std::string_view key) const {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : entries_[it->second].second.template asHandle<T>();
    }
    std::vector<std::string> allKeys() const override;
    std::vector<platform::Value> allValues() const override;
    std::vector<std::pair<std::string, platform::Value>> allEntries() const override;
    // A snapshot of the keys, for walking while other threads change the dictionary.
    std::vector<std::string> keyEnumerator() const { return allKeys(); }
    // An immutable ordinary dictionary of the entries at this moment.
    platform::Value copy() const;

    platform::ContainerError setObject(const platform::Value& value, std::string_view key) override;
    platform::ContainerError setObjectForKeyedSubscript(const platform::Value& value, std::string_view key) override;
    platform::ContainerError removeObjectForKey(std::string_view key) override;
    platform::ContainerError removeAllObjects() override;

private:
    // Keys looked up as views, without making a string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    // With the mutex held: stores the value and hands back the one it replaced.
    platform::Value storeLocked(std::string_view key, const platform::Value& value);

    mutable std::recursive_mutex mutex_;
    // The entries in insertion order (a replaced value keeps its key's place) and their positions.
    std::vector<std::pair<std::string, platform::Value>> entries_;
    std::unordered_map<std::string, size_t, KeyHash, KeyEqual> index_;
};
