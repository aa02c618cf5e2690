#include "engine/core/page/RenderTargetManager.h"

namespace VellCore {

RenderTargetManager& RenderTargetManager::sharedInstance() {
    static RenderTargetManager instance;
    return instance;
}

void RenderTargetManager::registerRenderTarget(RenderTarget* target) {
    if (target != nullptr) {
        targets_.push_back(target);
    }
}

RenderTarget* RenderTargetManager::getRenderTarget(const std::string& name) const {
    for (RenderTarget* target : targets_) {
        if (target->name() == name) {
            return target;
        }
    }
    return nullptr;
}

std::set<std::string> RenderTargetManager::getAvailableTargetNames() const {
    std::set<std::string> names;
    for (RenderTarget* target : targets_) {
        names.insert(target->name());
    }
    return names;
}

} // namespace VellCore
