// Pairs the platform side (which the core calls) with the core side the platform calls. The bridge
// owns both and destroys the platform side first.
#pragma once

#include <memory>

#include "engine/core/bridge/PlatformSide.h"

namespace VellCore {

class PlatformBridge {
public:
    explicit PlatformBridge(std::unique_ptr<PlatformSide> platformSide) : platformSide_(std::move(platformSide)) {}

    PlatformSide* platformSide() const { return platformSide_.get(); }

private:
    std::unique_ptr<PlatformSide> platformSide_;
};

} // namespace VellCore
