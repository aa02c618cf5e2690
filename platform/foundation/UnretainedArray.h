#pragma once
// An ordered list that neither owns nor watches its members: it keeps plain addresses and never clears an
// entry whose object goes away, so its owner removes each member before the member is destroyed. Members
// are compared by address. Not locked; its owner guards it.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform {

template <typename T> class UnretainedArray {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    void add(T* object) { members_.push_back(object); }
    // Inserts before `index`; false (nothing changed) past the end.
    bool insert(T* object, size_t index) {
        if (index > members_.size()) {
            return false;
        }
        members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(index), object);
        return true;
    }
    // Removes every entry of this address.
    void remove(const T* object) {
        members_.erase(std::remove(members_.begin(), members_.end(), object), members_.end());
    }
    bool removeAt(size_t index) {
        if (index >= members_.size()) {
            return false;
        }
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    void clear() { members_.clear(); }

    size_t count() const { return members_.size(); }
    // The entry, or null past the end.
    T* at(size_t index) const { return index < members_.size() ? members_[index] : nullptr; }
    bool contains(const T* object) const { return indexOf(object) != kNotFound; }
    size_t indexOf(const T* object) const {
        auto it = std::find(members_.begin(), members_.end(), object);
        return it == members_.end() ? kNotFound : static_cast<size_t>(it - members_.begin());
    }
    const std::vector<T*>& allObjects() const { return members_; }

private:
    std::vector<T*> members_;
};

} // namespace platform
