#pragma once
// The button of a navigation-bar item set by a page: it knows the page instance and, when given, the node
// that hears its taps, and the item's position (1 right, 2 left, 3 "more").

#include "platform/ui/Button.h"

#include <cstdint>
#include <optional>
#include <string>

class VLBarButton : public platform::Button {
public:
    static std::shared_ptr<VLBarButton> create(const platform::Rect& frame);

    std::optional<std::string> instanceId;
    std::optional<std::string> nodeRef;
    int64_t position = 0;
};
