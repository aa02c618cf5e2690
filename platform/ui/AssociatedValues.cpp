#include "platform/ui/AssociatedValues.h"

namespace platform {

namespace {

// Room for the keys the engine hangs on a view (its component and its ref) and a few more, in one block.
constexpr size_t kInitialCapacity = 4;

} // namespace

const std::any* AssociatedValues::findLocked(const std::string& key) const {
    for (const AssociatedEntry& entry : associatedValues_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void AssociatedValues::setAssociatedValue(const std::string& key, std::any value) {
    std::any old;
    {
        std::lock_guard<std::mutex> lock(associatedMutex_);
        auto it = associatedValues_.begin();
        while (it != associatedValues_.end() && it->first != key) {
            ++it;
        }
        if (!value.has_value()) {
            if (it != associatedValues_.end()) {
                old = std::move(it->second);
                associatedValues_.erase(it);
            }
        } else if (it != associatedValues_.end()) {
            old = std::exchange(it->second, std::move(value));
        } else {
            if (associatedValues_.capacity() == 0) {
                associatedValues_.reserve(kInitialCapacity);
            }
            associatedValues_.emplace_back(key, std::move(value));
        }
    }
    // The replaced value is released here, outside the lock: its destructor may call back into this object.
}

std::any AssociatedValues::associatedValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(associatedMutex_);
    const std::any* value = findLocked(key);
    return value ? *value : std::any();
}

void AssociatedValues::removeAllAssociatedValues() {
    std::vector<AssociatedEntry> old;
    {
        std::lock_guard<std::mutex> lock(associatedMutex_);
        old.swap(associatedValues_);
    }
}

} // namespace platform
