/*
 * Snaps lengths to the device pixel grid by scaling to pixels, rounding and scaling back, and
 * converts page units with the default factor. Single lengths are rounded up after conversion,
 * while points and rects are only multiplied.
 */
#include "engine/runtime/base/VLPixelHelpers.h"

#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Screen.h"

#include <cmath>

double VLScreenScale() {
    static const double scale = platform::Screen::main().scale();
    return scale;
}

double VLCeilPixelValue(double value) {
    const double scale = VLScreenScale();
    // At scale 3 a length of 10.1 is 30.3 pixels, which becomes 31 and returns as about 10.33.
    return std::ceil(value * scale) / scale;
}

double VLRoundPixelValue(double value) {
    const double scale = VLScreenScale();
    return std::round(value * scale) / scale;
}

double VLFloorPixelValue(double value) {
    const double scale = VLScreenScale();
    return std::floor(value * scale) / scale;
}

double VLPixelScale(double value, double factor) {
    const double scale = VLScreenScale();
    // The factor is applied before the only rounding: value 3, factor 0.5 and scale 3 give 4.5,
    // then 5, then about 1.67.
    return std::ceil(value * factor * scale) / scale;
}

double VLScreenResizeRadio() {
    return VLUtility::defaultPixelScaleFactor();
}

double VLPixelResize(double value) {
    return VLPixelScale(value, VLScreenResizeRadio());
}

platform::Rect VLPixelFrameResize(const platform::Rect& rect) {
    const double f = VLScreenResizeRadio();
    return platform::Rect(rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f);
}

platform::Point VLPixelPointResize(const platform::Point& point) {
    const double f = VLScreenResizeRadio();
    return platform::Point(point.x * f, point.y * f);
}
