/*
 * Keeps the pairs in a vector, for insertion order, and a hash index from key to vector position,
 * for fast look-ups. Both change together under the recursive mutex, and every position in the
 * index must match the vector. Values pushed out by a change are moved into a local declared
 * before the guard, so they are destroyed after the unlock. Snapshots copy under the lock and are
 * then used without it.
 */
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"

using platform::ContainerError;
using platform::Value;

using Guard = std::lock_guard<std::recursive_mutex>;

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary() = default;

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(size_t capacity) {
    entries_.reserve(capacity);
    index_.reserve(capacity);
}

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(const platform::Dictionary& other) {
    // The constructors take no lock, since no other thread can know the object yet.
    for (const auto& [key, value] : other.allEntries()) {
        storeLocked(key, value);
    }
}

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(const std::vector<Value>& objects,
                                                             const std::vector<std::string>& keys) {
    // Stops at the shorter list. A key that comes twice keeps its first place but ends with the
    // later value.
    for (size_t i = 0; i < objects.size() && i < keys.size(); ++i) {
        if (!objects[i].isNil()) {
            storeLocked(keys[i], objects[i]);
        }
    }
}

Value VLThreadSafeMutableDictionary::storeLocked(std::string_view key, const Value& value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        Value replaced = std::move(entries_[it->second].second);
        entries_[it->second].second = value;
        return replaced;
    }
    // The size before the append is the new entry's position: the third key gets 2.
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), value);
    return Value();
}

size_t VLThreadSafeMutableDictionary::count() const {
    Guard guard(mutex_);
    return entries_.size();
}

Value VLThreadSafeMutableDictionary::objectForKey(std::string_view key) const {
    Guard guard(mutex_);
    auto it = index_.find(key);
    return it == index_.end() ? Value() : entries_[it->second].second;
}

Value VLThreadSafeMutableDictionary::objectForValueKey(const Value& key) const {
    if (!key.isString()) {
        return Value();
    }
    return objectForKey(std::string_view(key.string()));
}

std::vector<std::string> VLThreadSafeMutableDictionary::allKeys() const {
    Guard guard(mutex_);
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) {
        keys.push_back(entry.first);
    }
    return keys;
}

std::vector<Value> VLThreadSafeMutableDictionary::allValues() const {
    Guard guard(mutex_);
    std::vector<Value> values;
    values.reserve(entries_.size());
    for (const auto& entry : entries_) {
        values.push_back(entry.second);
    }
    return values;
}

std::vector<std::pair<std::string, Value>> VLThreadSafeMutableDictionary::allEntries() const {
    Guard guard(mutex_);
    return entries_;
}

Value VLThreadSafeMutableDictionary::copy() const {
    return Value(platform::makeDictionary(allEntries(), false));
}

ContainerError VLThreadSafeMutableDictionary::setObject(const Value& value, std::string_view key) {
    // Refused before locking, so nil is never stored and a nil answer from a look-up means the key
    // is absent.
    if (value.isNil()) {
        return ContainerError::NilValue;
    }
    Value replaced; // released after the mutex, below
    Guard guard(mutex_);
    replaced = storeLocked(key, value);
    return ContainerError::None;
}

ContainerError VLThreadSafeMutableDictionary::setObjectForKeyedSubscript(const Value& value, std::string_view key) {
    // Storing nil means removal here, whereas setObject() refuses it.
    return value.isNil() ? removeObjectForKey(key) : setObject(value, key);
}

ContainerError VLThreadSafeMutableDictionary::removeObjectForKey(std::string_view key) {
    Value removed;
    Guard guard(mutex_);
    auto it = index_.find(key);
    // Removing an absent key counts as success.
    if (it == index_.end()) {
        return ContainerError::None;
    }
    // The position is copied out because erasing ends the iterator's life.
    const size_t position = it->second;
    index_.erase(it);
    removed = std::move(entries_[position].second);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    // Entries behind the removed one slide down, so their positions must follow: taking b out of
    // a, b, c turns c's 2 into 1. Removal therefore takes time in proportion to the size.
    for (auto& slot : index_) {
        if (slot.second > position) {
            --slot.second;
        }
    }
    return ContainerError::None;
}

ContainerError VLThreadSafeMutableDictionary::removeAllObjects() {
    std::vector<std::pair<std::string, Value>> removed;
    Guard guard(mutex_);
    // The swap takes all entries out in one step, leaving their destruction for after the unlock.
    removed.swap(entries_);
    index_.clear();
    return ContainerError::None;
}
