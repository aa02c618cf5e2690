#pragma once
// A mutable array shared between the main, bridge and component threads: every operation runs under the
// array's own recursive mutex; removed or replaced members are released after the mutex is let go; refused
// operations (an index out of range, a nil value) answer their ContainerError with the mutex released.
// copy() and the enumerations are snapshots.

#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <vector>

class VLThreadSafeMutableArray final : public platform::Array {
public:
    VLThreadSafeMutableArray();
    explicit VLThreadSafeMutableArray(size_t capacity);
    explicit VLThreadSafeMutableArray(const platform::Array& other);
    // Objects appended in order (nil ones are skipped).
    explicit VLThreadSafeMutableArray(const std::vector<platform::Value>& objects);

    static std::shared_ptr<VLThreadSafeMutableArray> create() { return std::make_shared<VLThreadSafeMutableArray>(); }

    bool isMutable() const override { return true; }
    size_t count() const override;
    platform::Value objectAtIndex(size_t index, platform::ContainerError* error = nullptr) const override;
    platform::Value objectAtIndexedSubscript(size_t index, platform::ContainerError* error = nullptr) const {
        return objectAtIndex(index, error);
    }
    std::vector<platform::Value> allObjects() const override;
    // Each read below takes the mutex once.
    platform::Value firstObject() const;
    platform::Value lastObject() const;
    bool containsObject(const platform::Value& value) const;
    size_t indexOfObject(const platform::Value& value) const;
    // Snapshots, for walking while other threads change the array.
    std::vector<platform::Value> objectEnumerator() const { return allObjects(); }
    std::vector<platform::Value> reverseObjectEnumerator() const;
    // An immutable ordinary array of the members at this moment.
    platform::Value copy() const;

    platform::ContainerError addObject(const platform::Value& value) override;
    platform::ContainerError insertObject(const platform::Value& value, size_t index) override;
    // An index equal to the count appends; a smaller one replaces.
    platform::ContainerError setObjectAtIndexedSubscript(const platform::Value& value, size_t index);
    platform::ContainerError replaceObjectAtIndex(size_t index, const platform::Value& value) override;
    platform::ContainerError removeObjectAtIndex(size_t index) override;
    // Removes every member equal to the value.
    platform::ContainerError removeObject(const platform::Value& value) override;
    platform::ContainerError removeLastObject() override;
    platform::ContainerError removeAllObjects() override;

private:
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<platform::Array> inner_;
};
