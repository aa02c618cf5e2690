/*
 * Holds one process-wide scale in a relaxed atomic: threads read and set it without a lock,
 * ordering no other memory.
 */
#include "platform/graphics/ScreenScale.h"

#include <atomic>
#include <cmath>

namespace platform {

namespace {
std::atomic<double> screenScale{3.0};
}

double mainScreenScale() {
    return screenScale.load(std::memory_order_relaxed);
}

void setMainScreenScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) {
        screenScale.store(scale, std::memory_order_relaxed);
    }
}

} // namespace platform
