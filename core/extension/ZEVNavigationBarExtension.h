#pragma once
// The navigation bar's tint colour and title attributes as the framework sets them: from system
// version 13 on they go into the bar's standard appearance, which becomes the scroll-edge appearance
// too (a bar tint alone no longer shows there); before 13 the bar's own setters.

#include "platform/graphics/Color.h"
#include "platform/graphics/TextAttributes.h"

namespace platform {
class NavigationBar;
} // namespace platform

class ZEVNavigationBarExtension {
public:
    static void setMyBarTintColor(platform::NavigationBar& bar, const platform::Color& color);
    static void setMyTitleTextAttributes(platform::NavigationBar& bar, const platform::TextAttributes& attributes);
};
