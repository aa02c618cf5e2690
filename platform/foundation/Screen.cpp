/*
 * Holds the simulated state of the one main screen for any thread to read and set. A single mutex
 * guards all the values, and changes that observers care about are announced through the
 * notification center after it is released.
 */
#include "platform/foundation/Screen.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace platform {

Screen& Screen::main() {
    static Immortal<Screen> instance;
    return instance.get();
}

Screen::Size Screen::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

double Screen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

double Screen::brightness() const {
    std::lock_guard lock(mutex_);
    return brightness_;
}

bool Screen::isCaptured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

void Screen::setBounds(Size size) {
    std::lock_guard lock(mutex_);
    bounds_ = size;
}

void Screen::setScale(double scale) {
    std::lock_guard lock(mutex_);
    // Zero, negative, infinite and NaN scales are ignored and the old value stays.
    if (scale > 0 && std::isfinite(scale)) {
        scale_ = scale;
    }
}

void Screen::setBrightness(double brightness) {
    std::lock_guard lock(mutex_);
    // clamp would let NaN through, as it compares false with both bounds; 1.7 becomes 1.
    if (!std::isnan(brightness)) {
        brightness_ = std::clamp(brightness, 0.0, 1.0);
    }
}

void Screen::setCaptured(bool captured) {
    bool changed;
    {
        // Comparing and storing under one lock lets just one of two equal concurrent calls see a
        // change.
        std::lock_guard lock(mutex_);
        changed = captured_ != captured;
        captured_ = captured;
    }
    if (changed) {
        NotificationCenter::defaultCenter().post(kCapturedDidChangeNotification);
    }
}

void Screen::simulateScreenshot() {
    NotificationCenter::defaultCenter().post(kUserDidTakeScreenshotNotification);
}

void Screen::reset() {
    std::lock_guard lock(mutex_);
    // These repeat the member initialisers in the header; change both together.
    bounds_ = {375, 812};
    scale_ = 3;
    brightness_ = 0.5;
    captured_ = false;
}

} // namespace platform
