// Pairs the platform side (which the core calls) with the core side the platform calls. The bridge
// owns both and destroys the platform side first.
#pragma once

#include <memory>

#include "engine/core/bridge/PlatformSide.h"

namespace VellCore {

class CoreSideInPlatform;

class PlatformBridge {
public:
    explicit PlatformBridge(std::unique_ptr<PlatformSide> platformSide);
    PlatformBridge(std::unique_ptr<CoreSideInPlatform> coreSide, std::unique_ptr<PlatformSide> platformSide);
    ~PlatformBridge();

    CoreSideInPlatform* coreSide() const { return coreSide_.get(); }
    PlatformSide* platformSide() const { return platformSide_.get(); }

private:
    // Declared in this order so that the platform side is destroyed first.
    std::unique_ptr<CoreSideInPlatform> coreSide_;
    std::unique_ptr<PlatformSide> platformSide_;
};

} // namespace VellCore
