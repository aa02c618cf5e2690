/*
 * Turns a size handed in by the caller into the scan screen's layout numbers. The size is matched
 * against two fixed tables, and the margin and bar heights found that way feed the scan window's
 * vertical position. The status bar is read from the shared application, so one size can give
 * different results as the bar shows or hides.
 */
#include "modules/qrcode/CPQRScreenMetrics.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"

#include <array>

namespace {

// Width × height in portrait; landscape is the same pair swapped.
constexpr std::array<platform::Size, 6> kNotchSizes = {
    platform::Size(375, 812), platform::Size(414, 896), platform::Size(390, 844),
    platform::Size(428, 926), platform::Size(393, 852), platform::Size(430, 932),
};
// The notched sizes whose hidden status bar still takes 54 points (the island).
constexpr std::array<platform::Size, 2> kIslandSizes = {platform::Size(393, 852), platform::Size(430, 932)};

bool matches(platform::Size size, platform::Size portrait) {
    return (size.width == portrait.width && size.height == portrait.height) ||
           (size.width == portrait.height && size.height == portrait.width);
}

} // namespace

bool CPQRScreenMetrics::isNotchSize(platform::Size size) {
    for (const platform::Size& notch : kNotchSizes) {
        if (matches(size, notch)) {
            return true;
        }
    }
    return false;
}

double CPQRScreenMetrics::screenBottomSafeMargin(platform::Size size) {
    return isNotchSize(size) ? 34 : 0;
}

double CPQRScreenMetrics::statusBarHeight(platform::Size size) {
    platform::Application& app = platform::Application::shared();
    if (!app.isStatusBarHidden()) {
        return app.statusBarFrame().size.height;
    }
    // Has to run before the notch test below: both island sizes are in kNotchSizes too, and 393 ×
    // 852 would otherwise give 44 instead of 54.
    for (const platform::Size& island : kIslandSizes) {
        if (matches(size, island)) {
            return 54;
        }
    }
    return isNotchSize(size) ? 44 : 20;
}

platform::Rect CPQRScreenMetrics::scanWindow(platform::Size size) {
    const double side = size.width / 1.5;
    const double x = (size.width - side) / 2;
    double y = 64;
    if (platform::Device::current().isSystemVersionAtLeast("7")) {
        // For 375 × 812 with the status bar hidden: side 250, bars 44 + 44 = 88, margin 34, so y =
        // (812 − 88 − 34 − 250) / 2 + 30 = 250.
        y = (size.height - statusNaviTotalHeight(size) - screenBottomSafeMargin(size) - side) / 2 + 30;
    }
    return platform::Rect(x, y, side, side);
}

platform::Size CPQRScreenMetrics::mainScreenSize() {
    const platform::Screen::Size bounds = platform::Screen::main().bounds();
    return platform::Size(bounds.width, bounds.height);
}
