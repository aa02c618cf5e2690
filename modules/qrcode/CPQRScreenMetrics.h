#pragma once
// The screen measures the QR scan screen lays itself out by: whether the main screen has one of the
// notched sizes, the bottom safe margin, the status bar, the navigation bar, and the scan window they give.
// Main thread only (the status bar is the application's).

#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"

class CPQRScreenMetrics {
public:
    static constexpr double kNaviBarHeight = 44;

    // The twelve notched sizes, in either orientation; only exactly equal sizes match.
    static bool isNotchSize(platform::Size size);
    // 34 on a notched size, else 0.
    static double screenBottomSafeMargin(platform::Size size);
    // The status bar's frame height while it shows; when hidden, what it would take on that screen.
    static double statusBarHeight(platform::Size size);
    static double naviBarHeight() { return kNaviBarHeight; }
    static double statusNaviTotalHeight(platform::Size size) { return statusBarHeight(size) + naviBarHeight(); }

    // The square scan window on a screen of that size: two thirds of its width, centred across it, and
    // centred in the height left under the bars (30 points lower); at 64 before system version 7.
    static platform::Rect scanWindow(platform::Size size);

    // The main screen's size in points.
    static platform::Size mainScreenSize();
};
