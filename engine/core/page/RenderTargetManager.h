// The registered render targets, in registration order. Targets live for the process and are
// registered before pages use them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/core/page/RenderTarget.h"

namespace VellCore {

class RenderTargetManager {
public:
    static RenderTargetManager& sharedInstance();

    // Not owned; the same target or name may be registered twice.
    void registerRenderTarget(RenderTarget* target);
    // The first registered target with the name.
    RenderTarget* getRenderTarget(const std::string& name) const;
    std::set<std::string> getAvailableTargetNames() const;
    // The page argument "renderType" of the page; empty when absent.
    std::string getRenderTargetName(const std::string& pageId) const;

    // Empties the list; for tests, which share the one manager.
    void resetForTesting() { targets_.clear(); }

private:
    RenderTargetManager() = default;
    std::vector<RenderTarget*> targets_;
};

} // namespace VellCore
