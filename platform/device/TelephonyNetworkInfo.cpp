/*
 * Holds one atomic value for the whole process, LTE until set, so every instance reads the same
 * technology and no mutex is needed.
 */
#include "platform/device/TelephonyNetworkInfo.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<RadioAccessTechnology> current{RadioAccessTechnology::LTE};

} // namespace

RadioAccessTechnology TelephonyNetworkInfo::currentRadioAccessTechnology() const {
    return current.load();
}

void TelephonyNetworkInfo::setCurrentRadioAccessTechnology(RadioAccessTechnology technology) {
    current.store(technology);
}

} // namespace platform
