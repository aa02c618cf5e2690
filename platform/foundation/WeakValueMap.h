#pragma once
// A map that holds its keys strongly and its values weakly: it never keeps a value alive, and an entry
// whose value has gone reads as missing and is dropped. Not locked; its owner guards it.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <typename K, typename V, typename Hash = std::hash<K>> class WeakValueMap {
public:
    void set(const K& key, const std::shared_ptr<V>& value) {
        if (value) {
            entries_[key] = value;
        } else {
            entries_.erase(key);
        }
    }

    // The live value, or null (a dead entry is dropped on the way).
    std::shared_ptr<V> get(const K& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            return nullptr;
        }
        auto value = it->second.lock();
        if (!value) {
            entries_.erase(it);
        }
        return value;
    }

    void remove(const K& key) { entries_.erase(key); }
    void clear() { entries_.clear(); }

    // Live entries only.
    size_t count() {
        prune();
        return entries_.size();
    }
    std::vector<std::pair<K, std::shared_ptr<V>>> entries() {
        std::vector<std::pair<K, std::shared_ptr<V>>> live;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (auto value = it->second.lock()) {
                live.emplace_back(it->first, std::move(value));
                ++it;
            } else {
                it = entries_.erase(it);
            }
        }
        return live;
    }

private:
    void prune() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = it->second.expired() ? entries_.erase(it) : std::next(it);
        }
    }

    std::unordered_map<K, std::weak_ptr<V>, Hash> entries_;
};

} // namespace platform
