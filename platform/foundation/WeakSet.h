#pragma once
// A set of objects held weakly, in the order they were added: an object that has gone leaves the set by
// itself. Not locked; its owner guards it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

template <typename T> class WeakSet {
public:
    void add(const std::shared_ptr<T>& object) {
        if (object && !contains(object)) {
            members_.push_back(object);
        }
    }

    void remove(const std::shared_ptr<T>& object) {
        members_.erase(
            std::remove_if(members_.begin(), members_.end(),
                           [&](const std::weak_ptr<T>& member) { return member.expired() || member.lock() == object; }),
            members_.end());
    }

    bool contains(const std::shared_ptr<T>& object) const {
        return object && std::any_of(members_.begin(), members_.end(),
                                     [&](const std::weak_ptr<T>& member) { return member.lock() == object; });
    }

    void clear() { members_.clear(); }

    size_t count() {
        prune();
        return members_.size();
    }

    // The live members in the order they were added.
    std::vector<std::shared_ptr<T>> allObjects() {
        std::vector<std::shared_ptr<T>> live;
        for (const auto& member : members_) {
            if (auto object = member.lock()) {
                live.push_back(std::move(object));
            }
        }
        prune();
        return live;
    }

private:
    void prune() {
        members_.erase(std::remove_if(members_.begin(), members_.end(),
                                      [](const std::weak_ptr<T>& member) { return member.expired(); }),
                       members_.end());
    }

    std::vector<std::weak_ptr<T>> members_;
};

} // namespace platform
