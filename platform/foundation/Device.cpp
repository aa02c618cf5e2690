/*
 * Keeps one process-wide set of device facts behind a single mutex, so any thread can read or
 * change them. The constructor fills them through reset(), which tests can call again to get the
 * defaults back. Getters hand out copies made under the lock. Changing the interface style or the
 * orientation can also post a notification, which happens after the lock is released, so an
 * observer that reads the device back does not block on the mutex.
 */
#include "platform/foundation/Device.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <algorithm>
#include <sys/utsname.h>
#include <thread>

namespace platform {

namespace {

std::string kernelMachine() {
    struct utsname name;
    // A failed uname call and an empty machine field both fall back to "iPhone", so the result is
    // never empty.
    if (::uname(&name) != 0 || name.machine[0] == '\0') {
        return "iPhone";
    }
    return name.machine;
}

} // namespace

Device& Device::current() {
    static Immortal<Device> instance;
    return instance.get();
}

Device::Device() {
    reset();
}

// Posts no notification, even when the style or orientation changes back to its default. Clearing
// the observer count also drops outstanding begin calls, so their later end calls are ignored.
void Device::reset() {
    std::string machine = kernelMachine();
    std::string vendor = UUID().uuidString();
    // hardware_concurrency may answer 0 when the count is unknown; the floor of 1 keeps the
    // processor count positive, as setProcessorCount does.
    int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The kernel query and the new UUID are finished before this point, so the lock covers only
    // assignments.
    std::lock_guard lock(mutex_);
    systemName_ = "iOS";
    systemVersion_ = "16.0";
    model_ = "iPhone";
    idiom_ = Idiom::Phone;
    machine_ = std::move(machine);
    vendorId_ = std::move(vendor);
    processorCount_ = processors;
    layoutDirection_ = LayoutDirection::LeftToRight;
    interfaceStyle_ = InterfaceStyle::Light;
    orientation_ = Orientation::Unknown;
    orientationObservers_ = 0;
}

// Takes one number off the front of each text per round and stops at the first difference. "10.10"
// against "10.2" ties on 10, then 10 beats 2 and gives 1. A text that has run out yields 0, so
// "13" equals "13.0".
int Device::compareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& text) {
        long number = 0;
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number = number * 10 + (text[i] - '0');
            // Clamping after each digit keeps long digit runs from overflowing; two components
            // above a million therefore compare as equal.
            if (number > 1000000) {
                number = 1000000;
            }
            ++i;
        }
        // Whatever follows the digits up to the next dot is ignored, so "16.0b2" compares equal to
        // "16.0".
        while (i < text.size() && text[i] != '.') {
            ++i;
        }
        // Removes the dot as well. Each call on a non-empty text shortens it, which is what ends
        // the loop below.
        text.remove_prefix(i < text.size() ? i + 1 : i);
        return number;
    };
    while (!a.empty() || !b.empty()) {
        long x = next(a);
        long y = next(b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::string Device::systemName() const {
    std::lock_guard lock(mutex_);
    return systemName_;
}

std::string Device::systemVersion() const {
    std::lock_guard lock(mutex_);
    return systemVersion_;
}

bool Device::isSystemVersionAtLeast(std::string_view version) const {
    // Takes no lock here: systemVersion() locks the mutex itself, and it is not recursive.
    return compareVersions(systemVersion(), version) >= 0;
}

std::string Device::model() const {
    std::lock_guard lock(mutex_);
    return model_;
}

Device::Idiom Device::idiom() const {
    std::lock_guard lock(mutex_);
    return idiom_;
}

std::string Device::machine() const {
    std::lock_guard lock(mutex_);
    return machine_;
}

std::string Device::identifierForVendor() const {
    std::lock_guard lock(mutex_);
    return vendorId_;
}

int Device::processorCount() const {
    std::lock_guard lock(mutex_);
    return processorCount_;
}

Device::LayoutDirection Device::layoutDirection() const {
    std::lock_guard lock(mutex_);
    return layoutDirection_;
}

Device::InterfaceStyle Device::interfaceStyle() const {
    std::lock_guard lock(mutex_);
    return interfaceStyle_;
}

Device::Orientation Device::orientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}

bool Device::isGeneratingDeviceOrientationNotifications() const {
    std::lock_guard lock(mutex_);
    return orientationObservers_ > 0;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
    std::lock_guard lock(mutex_);
    ++orientationObservers_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
    std::lock_guard lock(mutex_);
    // The count stops at zero, so a stray end cannot cancel out a later begin.
    if (orientationObservers_ > 0) {
        --orientationObservers_;
    }
}

void Device::setOrientation(Orientation orientation) {
    bool post;
    {
        std::lock_guard lock(mutex_);
        // Compared before the store and under the same lock, so two threads setting the same new
        // orientation post once. The orientation is stored even when nobody has asked for
        // notifications.
        post = orientation_ != orientation && orientationObservers_ > 0;
        orientation_ = orientation;
    }
    if (post) {
        NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification);
    }
}

void Device::setSystemName(std::string name) {
    std::lock_guard lock(mutex_);
    systemName_ = std::move(name);
}

void Device::setSystemVersion(std::string version) {
    std::lock_guard lock(mutex_);
    systemVersion_ = std::move(version);
}

void Device::setModel(std::string model) {
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

void Device::setIdiom(Idiom idiom) {
    std::lock_guard lock(mutex_);
    idiom_ = idiom;
}

void Device::setMachine(std::string machine) {
    std::lock_guard lock(mutex_);
    machine_ = std::move(machine);
}

void Device::setIdentifierForVendor(std::string identifier) {
    std::lock_guard lock(mutex_);
    vendorId_ = std::move(identifier);
}

void Device::setProcessorCount(int count) {
    std::lock_guard lock(mutex_);
    processorCount_ = count < 1 ? 1 : count;
}

void Device::setLayoutDirection(LayoutDirection direction) {
    std::lock_guard lock(mutex_);
    layoutDirection_ = direction;
}

void Device::setInterfaceStyle(InterfaceStyle style) {
    InterfaceStyle previous;
    {
        std::lock_guard lock(mutex_);
        // The old style is taken in the same locked step as the store, so it is exactly the value
        // this call replaced.
        previous = interfaceStyle_;
        interfaceStyle_ = style;
    }
    if (previous != style) {
        NotificationCenter::defaultCenter().post(kInterfaceStyleDidChangeNotification, Value(),
                                                 Value::dictionary({{"previous", Value(static_cast<int>(previous))},
                                                                    {"style", Value(static_cast<int>(style))}}));
    }
}

} // namespace platform
