/*
 * Answers each measure request with NaN for both width and height, whatever the constraints, and
 * leaves both layout hooks empty; it keeps no state between calls.
 */
#include "engine/component/core/VLCoreMeasureFunctionBridge.h"

#include <limits>

namespace VellCore {

VLCoreSize VLCoreMeasureFunctionBridge::Measure(const char*, int64_t, float, MeasureMode, float, MeasureMode) {
    VLCoreSize size;
    size.width = std::numeric_limits<float>::quiet_NaN();
    size.height = std::numeric_limits<float>::quiet_NaN();
    return size;
}

void VLCoreMeasureFunctionBridge::LayoutBefore(const char*, int64_t) {}

void VLCoreMeasureFunctionBridge::LayoutAfter(const char*, int64_t, float, float) {}

} // namespace VellCore
