#include "core/extension/ZEVNavigationBarExtension.h"

#include "platform/foundation/Device.h"
#include "platform/ui/NavigationBar.h"

namespace {

bool usesAppearances() {
    return platform::Device::current().isSystemVersionAtLeast("13.0");
}

} // namespace

void ZEVNavigationBarExtension::setMyBarTintColor(platform::NavigationBar& bar, const platform::Color& color) {
    if (!usesAppearances()) {
        bar.setBarTintColor(color);
        return;
    }
    platform::NavigationBarAppearance appearance = bar.standardAppearance();
    appearance.backgroundColor = color;
    bar.setStandardAppearance(appearance);
    bar.setScrollEdgeAppearance(appearance);
}

void ZEVNavigationBarExtension::setMyTitleTextAttributes(platform::NavigationBar& bar,
                                                         const platform::TextAttributes& attributes) {
    if (!usesAppearances()) {
        bar.setTitleTextAttributes(attributes);
        return;
    }
    platform::NavigationBarAppearance appearance = bar.standardAppearance();
    appearance.titleTextAttributes = attributes;
    bar.setStandardAppearance(appearance);
    bar.setScrollEdgeAppearance(appearance);
}
