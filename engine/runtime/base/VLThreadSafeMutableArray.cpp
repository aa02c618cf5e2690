/*
 * Wraps an ordinary platform array and repeats its operations under one recursive mutex per
 * object. Reads give out a member or a copied list. Operations that drop members first take hold
 * of them in a local declared before the guard: locals die in reverse order, so the mutex is
 * unlocked before those members are released. Each call is atomic by itself, but a count followed
 * by an indexed read is not.
 */
#include "engine/runtime/base/VLThreadSafeMutableArray.h"

using platform::ContainerError;
using platform::Value;

using Guard = std::lock_guard<std::recursive_mutex>;

VLThreadSafeMutableArray::VLThreadSafeMutableArray() : inner_(platform::makeArray()) {}

// The capacity is accepted but not used; the array starts empty.
VLThreadSafeMutableArray::VLThreadSafeMutableArray(size_t) : inner_(platform::makeArray()) {}

VLThreadSafeMutableArray::VLThreadSafeMutableArray(const platform::Array& other)
    : inner_(platform::makeArray(other.allObjects())) {}

VLThreadSafeMutableArray::VLThreadSafeMutableArray(const std::vector<Value>& objects) : inner_(platform::makeArray()) {
    // The error answered for a nil member is ignored, so the members after it are still added.
    for (const Value& object : objects) {
        inner_->addObject(object);
    }
}

size_t VLThreadSafeMutableArray::count() const {
    Guard guard(mutex_);
    return inner_->count();
}

Value VLThreadSafeMutableArray::objectAtIndex(size_t index, ContainerError* error) const {
    Guard guard(mutex_);
    return inner_->objectAtIndex(index, error);
}

std::vector<Value> VLThreadSafeMutableArray::allObjects() const {
    Guard guard(mutex_);
    return inner_->allObjects();
}

Value VLThreadSafeMutableArray::firstObject() const {
    // Count and read share one lock, so the array cannot become empty between them.
    Guard guard(mutex_);
    return inner_->count() == 0 ? Value() : inner_->objectAtIndex(0);
}

Value VLThreadSafeMutableArray::lastObject() const {
    Guard guard(mutex_);
    const size_t count = inner_->count();
    return count == 0 ? Value() : inner_->objectAtIndex(count - 1);
}

bool VLThreadSafeMutableArray::containsObject(const Value& value) const {
    return indexOfObject(value) != kNotFound;
}

size_t VLThreadSafeMutableArray::indexOfObject(const Value& value) const {
    Guard guard(mutex_);
    return inner_->indexOfObject(value);
}

std::vector<Value> VLThreadSafeMutableArray::reverseObjectEnumerator() const {
    std::vector<Value> members = allObjects();
    // The reversal works on the private snapshot, after the mutex has been released.
    return std::vector<Value>(members.rbegin(), members.rend());
}

Value VLThreadSafeMutableArray::copy() const {
    return Value(platform::makeArray(allObjects(), false));
}

ContainerError VLThreadSafeMutableArray::addObject(const Value& value) {
    Guard guard(mutex_);
    return inner_->addObject(value);
}

ContainerError VLThreadSafeMutableArray::insertObject(const Value& value, size_t index) {
    Guard guard(mutex_);
    return inner_->insertObject(value, index);
}

ContainerError VLThreadSafeMutableArray::setObjectAtIndexedSubscript(const Value& value, size_t index) {
    Value replaced; // released after the mutex
    Guard guard(mutex_);
    // With two members, index 2 appends and index 1 replaces; index 3 goes on to the inner array,
    // whose error is returned.
    if (index == inner_->count()) {
        return inner_->addObject(value);
    }
    replaced = inner_->objectAtIndex(index);
    return inner_->replaceObjectAtIndex(index, value);
}

ContainerError VLThreadSafeMutableArray::replaceObjectAtIndex(size_t index, const Value& value) {
    Value replaced;
    Guard guard(mutex_);
    replaced = inner_->objectAtIndex(index);
    return inner_->replaceObjectAtIndex(index, value);
}

ContainerError VLThreadSafeMutableArray::removeObjectAtIndex(size_t index) {
    Value removed;
    Guard guard(mutex_);
    removed = inner_->objectAtIndex(index);
    return inner_->removeObjectAtIndex(index);
}

ContainerError VLThreadSafeMutableArray::removeObject(const Value& value) {
    std::vector<Value> removed;
    Guard guard(mutex_);
    // The whole list is held because it is not known beforehand which members equal the value; the
    // price is a copy of the array per call.
    removed = inner_->allObjects();
    return inner_->removeObject(value);
}

ContainerError VLThreadSafeMutableArray::removeLastObject() {
    Value removed;
    Guard guard(mutex_);
    const size_t count = inner_->count();
    // On an empty array count - 1 would wrap to a huge index, as size_t is unsigned.
    if (count > 0) {
        removed = inner_->objectAtIndex(count - 1);
    }
    return inner_->removeLastObject();
}

ContainerError VLThreadSafeMutableArray::removeAllObjects() {
    std::vector<Value> removed;
    Guard guard(mutex_);
    removed = inner_->allObjects();
    return inner_->removeAllObjects();
}
