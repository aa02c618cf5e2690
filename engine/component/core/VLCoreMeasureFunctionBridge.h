#pragma once
// The platform's measure-function adapter held by the core. Components measure themselves through the
// measure function they install on their layout node, so the adapter measures nothing and its layout
// hooks do nothing.

#include "engine/core/bridge/VellCoreManager.h"

namespace VellCore {

class VLCoreMeasureFunctionBridge : public MeasureFunctionAdapter {
public:
    // Not used on this platform: answers an undefined size.
    VLCoreSize Measure(const char* pageId, int64_t renderObject, float width, MeasureMode widthMode, float height,
                       MeasureMode heightMode) override;
    void LayoutBefore(const char* pageId, int64_t renderObject) override;
    void LayoutAfter(const char* pageId, int64_t renderObject, float width, float height) override;
};

} // namespace VellCore
