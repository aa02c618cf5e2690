/*
 * Keeps one process-wide list of target pointers and finds targets by name, while a page's target
 * name is read from the page arguments in RenderManager. The list has no lock, so finish
 * registering before look-ups start.
 */
#include "engine/core/page/RenderTargetManager.h"

#include "engine/core/manager/RenderManager.h"

namespace VellCore {

RenderTargetManager& RenderTargetManager::sharedInstance() {
    static RenderTargetManager instance;
    return instance;
}

void RenderTargetManager::registerRenderTarget(RenderTarget* target) {
    // Null is dropped here because the look-ups dereference every entry unchecked.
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

std::string RenderTargetManager::getRenderTargetName(const std::string& pageId) const {
    return RenderManager::GetInstance().getPageArgument(pageId, "renderType");
}

} // namespace VellCore
