/*
 * Keeps a sorted set of paths under a mutex and mirrors its size in an atomic. Adding a path twice
 * or removing an absent one changes nothing.
 */
#include "worker/repo/ChangeList.h"

namespace worker {

void ChangeList::add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.insert(path);
    count_.store(paths_.size(), std::memory_order_release);
}

void ChangeList::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(path);
    count_.store(paths_.size(), std::memory_order_release);
}

bool ChangeList::contains(const std::string& path) const {
    // Both writers must update the count before unlocking, or this shortcut could miss a listed
    // path.
    if (count_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return paths_.count(path) != 0;
}

std::vector<std::string> ChangeList::paths() const {
    std::lock_guard lock(mutex_);
    return {paths_.begin(), paths_.end()};
}

size_t ChangeList::size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

} // namespace worker
