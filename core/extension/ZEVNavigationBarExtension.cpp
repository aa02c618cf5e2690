/*
 * Hooks the bar's two plain setters and picks a path by system version at each call. Both
 * replacements work alike: on the appearance path they change one field of the current standard
 * appearance and set the result twice, and on the older path they store the value directly.
 */
#include "core/extension/ZEVNavigationBarExtension.h"

#include "platform/foundation/Device.h"
#include "platform/ui/NavigationBar.h"

#include <mutex>

namespace {

bool usesAppearances() {
    return platform::Device::current().isSystemVersionAtLeast("13.0");
}

} // namespace

void ZEVNavigationBarExtension::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::NavigationBar::setBarTintColorHook(&ZEVNavigationBarExtension::setMyBarTintColor);
        platform::NavigationBar::setTitleTextAttributesHook(&ZEVNavigationBarExtension::setMyTitleTextAttributes);
    });
}

void ZEVNavigationBarExtension::setMyBarTintColor(platform::NavigationBar& bar, std::optional<platform::Color> color) {
    if (!usesAppearances()) {
        // The bar's own setter: the plain one would come back here.
        bar.storeBarTintColor(color);
        return;
    }
    // Starting from the bar's current appearance keeps the title attributes set earlier; a fresh
    // one would drop them.
    platform::NavigationBarAppearance appearance = bar.standardAppearance();
    appearance.backgroundColor = color;
    bar.setStandardAppearance(appearance);
    bar.setScrollEdgeAppearance(appearance);
}

void ZEVNavigationBarExtension::setMyTitleTextAttributes(platform::NavigationBar& bar,
                                                         const platform::TextAttributes& attributes) {
    if (!usesAppearances()) {
        bar.storeTitleTextAttributes(attributes);
        return;
    }
    // Likewise keeps the background colour, so tint and title can be set in either order.
    platform::NavigationBarAppearance appearance = bar.standardAppearance();
    appearance.titleTextAttributes = attributes;
    bar.setStandardAppearance(appearance);
    bar.setScrollEdgeAppearance(appearance);
}
