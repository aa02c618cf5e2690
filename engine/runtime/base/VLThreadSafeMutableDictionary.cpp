#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"

using platform::ContainerError;
using platform::Value;

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary() : inner_(platform::makeDictionary()) {}

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(size_t) : inner_(platform::makeDictionary()) {}

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(const platform::Dictionary& other)
    : inner_(platform::makeDictionary(other.allEntries())) {}

VLThreadSafeMutableDictionary::VLThreadSafeMutableDictionary(const std::vector<Value>& objects,
                                                             const std::vector<std::string>& keys)
    : inner_(platform::makeDictionary()) {
    for (size_t i = 0; i < objects.size() && i < keys.size(); ++i) {
        if (!objects[i].isNil()) {
            inner_->setObject(objects[i], keys[i]);
        }
    }
}

size_t VLThreadSafeMutableDictionary::count() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return inner_->count();
}

Value VLThreadSafeMutableDictionary::objectForKey(std::string_view key) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return inner_->objectForKey(key);
}

Value VLThreadSafeMutableDictionary::objectForValueKey(const Value& key) const {
    if (!key.isString()) {
        return Value();
    }
    return objectForKey(std::string_view(key.string()));
}

std::vector<std::string> VLThreadSafeMutableDictionary::allKeys() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return inner_->allKeys();
}

std::vector<Value> VLThreadSafeMutableDictionary::allValues() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return inner_->allValues();
}

std::vector<std::pair<std::string, Value>> VLThreadSafeMutableDictionary::allEntries() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return inner_->allEntries();
}

Value VLThreadSafeMutableDictionary::copy() const {
    std::vector<std::pair<std::string, Value>> entries = allEntries();
    return Value(platform::makeDictionary(std::move(entries), false));
}

ContainerError VLThreadSafeMutableDictionary::setObject(const Value& value, std::string_view key) {
    Value replaced; // released after the mutex, below
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (value.isNil()) {
        return ContainerError::NilValue;
    }
    replaced = inner_->objectForKey(key);
    return inner_->setObject(value, key);
}

ContainerError VLThreadSafeMutableDictionary::setObjectForKeyedSubscript(const Value& value, std::string_view key) {
    return value.isNil() ? removeObjectForKey(key) : setObject(value, key);
}

ContainerError VLThreadSafeMutableDictionary::removeObjectForKey(std::string_view key) {
    Value removed;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    removed = inner_->objectForKey(key);
    if (removed.isNil()) {
        return ContainerError::None;
    }
    return inner_->removeObjectForKey(key);
}

ContainerError VLThreadSafeMutableDictionary::removeAllObjects() {
    std::vector<Value> removed;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    removed = inner_->allValues();
    return inner_->removeAllObjects();
}
