#pragma once
// A map from objects held weakly to values held strongly: keys are compared by identity, and an entry
// whose key object has gone is dropped together with its value. Not locked; its owner guards it.

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

template <typename K, typename V> class WeakKeyMap {
public:
    void set(const std::shared_ptr<K>& key, V value) {
        if (key) {
            // Entries of gone keys are dropped whenever the map has doubled since the last sweep, so that
            // filling a map costs one sweep per doubling rather than one per entry.
            if (entries_.size() >= 2 * sweptSize_ + 16) {
                prune();
            }
            entries_[key] = std::move(value);
        }
    }

    // The value stored for this key object, or null.
    V* get(const std::shared_ptr<K>& key) {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    bool contains(const std::shared_ptr<K>& key) { return get(key) != nullptr; }
    void remove(const std::shared_ptr<K>& key) { entries_.erase(key); }
    void clear() {
        entries_.clear();
        sweptSize_ = 0;
    }

    size_t count() {
        prune();
        return entries_.size();
    }
    std::vector<std::pair<std::shared_ptr<K>, V>> entries() {
        prune();
        std::vector<std::pair<std::shared_ptr<K>, V>> live;
        for (const auto& [key, value] : entries_) {
            if (auto object = key.lock()) {
                live.emplace_back(std::move(object), value);
            }
        }
        return live;
    }

private:
    void prune() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = it->first.expired() ? entries_.erase(it) : std::next(it);
        }
        sweptSize_ = entries_.size();
    }

    std::map<std::weak_ptr<K>, V, std::owner_less<std::weak_ptr<K>>> entries_;
    size_t sweptSize_ = 0;
};

} // namespace platform
