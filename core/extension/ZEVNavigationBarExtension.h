#pragma once
// The navigation bar's tint colour and title attributes as the framework sets them: from system
// version 13 on they go into the bar's standard appearance, which becomes the scroll-edge appearance
// too (a bar tint alone no longer shows there); before 13 the bar's own setters. install() makes every
// plain setBarTintColor and setTitleTextAttributes of the process pass through these two, so that the
// stock navigation handler's and the hosts' bar colours show on every system version.

#include "platform/graphics/Color.h"
#include "platform/graphics/TextAttributes.h"

#include <optional>

namespace platform {
class NavigationBar;
} // namespace platform

class ZEVNavigationBarExtension {
public:
    // Installs both setter hooks, once per process (later calls do nothing). On the main thread.
    static void install();

    static void setMyBarTintColor(platform::NavigationBar& bar, std::optional<platform::Color> color);
    static void setMyTitleTextAttributes(platform::NavigationBar& bar, const platform::TextAttributes& attributes);
};
