#pragma once
// The traits a view or controller is shown with: the interface style (light or dark) and the display
// scale, both from the device and the main screen. Views hear of a change through
// traitCollectionDidChange.

#include "platform/foundation/Device.h"

namespace platform {

struct TraitCollection {
    Device::InterfaceStyle userInterfaceStyle = Device::InterfaceStyle::Light;
    double displayScale = 3;

    // The traits of the device and the main screen now.
    static TraitCollection current();

    bool operator==(const TraitCollection&) const = default;
};

} // namespace platform
