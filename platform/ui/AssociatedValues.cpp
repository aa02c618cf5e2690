#include "platform/ui/AssociatedValues.h"

#include <utility>

namespace platform {

void AssociatedValues::setAssociatedValue(const std::string& key, std::any value) {
    std::any old;
    {
        std::lock_guard<std::mutex> lock(associatedMutex_);
        auto it = associatedValues_.find(key);
        if (!value.has_value()) {
            if (it != associatedValues_.end()) {
                old = std::move(it->second);
                associatedValues_.erase(it);
            }
        } else if (it != associatedValues_.end()) {
            old = std::exchange(it->second, std::move(value));
        } else {
            associatedValues_.emplace(key, std::move(value));
        }
    }
    // The replaced value is released here, outside the lock: its destructor may call back into this object.
}

std::any AssociatedValues::associatedValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(associatedMutex_);
    auto it = associatedValues_.find(key);
    return it == associatedValues_.end() ? std::any() : it->second;
}

void AssociatedValues::removeAllAssociatedValues() {
    std::map<std::string, std::any> old;
    {
        std::lock_guard<std::mutex> lock(associatedMutex_);
        old.swap(associatedValues_);
    }
}

} // namespace platform
