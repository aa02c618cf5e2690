#pragma once

#include "platform/foundation/Value.h"

#include <optional>

class VLComponent;

// What the scroller's refresh and loading areas share: their "display" attribute and their place outside
// the scroller's flow.
class VLScrollerArea {
public:
    // "show" true, "hide" false; anything else answers none (the caller logs it).
    static std::optional<bool> displayOf(const platform::Value& value);

    // The area takes no room in the scroller's flow: its layout node is absolutely positioned.
    static void placeOutsideFlow(const VLComponent& area);
};
