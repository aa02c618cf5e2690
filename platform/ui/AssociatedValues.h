#pragma once
// Values attached to an object by key, as the platform's associated objects attach them: components and
// tags hang their own data on layers, views, touches and recognisers without subclassing. Any class gets
// them by deriving from AssociatedValues. Safe to use from any thread (the values have their own lock).

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class AssociatedValues {
public:
    AssociatedValues() = default;
    // Copies carry no associated values: they belong to the object they were set on.
    AssociatedValues(const AssociatedValues&) {}
    AssociatedValues& operator=(const AssociatedValues&) { return *this; }
    virtual ~AssociatedValues() = default;

    // Stores the value under the key; an empty value removes the key. The object holds the value strongly
    // (a shared_ptr stays alive); store a weak_ptr for a weak association.
    void setAssociatedValue(const std::string& key, std::any value);
    // The value under the key, or an empty value.
    std::any associatedValue(const std::string& key) const;
    // The value under the key when it holds a T. Only the T is copied out (under the lock), not the value.
    template <typename T> std::optional<T> associated(const std::string& key) const {
        std::lock_guard<std::mutex> lock(associatedMutex_);
        if (const std::any* value = findLocked(key)) {
            if (const T* typed = std::any_cast<T>(value)) {
                return *typed;
            }
        }
        return std::nullopt;
    }
    void removeAssociatedValue(const std::string& key) { setAssociatedValue(key, {}); }
    void removeAllAssociatedValues();

private:
    using AssociatedEntry = std::pair<std::string, std::any>;
    // An object carries a handful of keys at most, so they sit in one small array searched in order
    // rather than in a tree with a node per key.
    const std::any* findLocked(const std::string& key) const;

    mutable std::mutex associatedMutex_;
    std::vector<AssociatedEntry> associatedValues_;
};

} // namespace platform
