/*
 * Ties a core side and a platform side together for as long as their bridge lives, and creates the
 * single manager on first use.
 */
#include "engine/core/bridge/VellCoreManager.h"

#include "engine/core/bridge/CoreSideInPlatform.h"

namespace VellCore {

PlatformBridge::PlatformBridge(std::unique_ptr<PlatformSide> platformSide) : platformSide_(std::move(platformSide)) {}

PlatformBridge::PlatformBridge(std::unique_ptr<CoreSideInPlatform> coreSide, std::unique_ptr<PlatformSide> platformSide)
    : coreSide_(std::move(coreSide)), platformSide_(std::move(platformSide)) {
    if (coreSide_) {
        // The core side is given this address, so the bridge must not move.
        coreSide_->set_bridge(this);
    }
}

PlatformBridge::~PlatformBridge() {
    platformSide_.reset();
    coreSide_.reset();
}

VellCoreManager& VellCoreManager::Instance() {
    static VellCoreManager instance;
    return instance;
}

} // namespace VellCore
