/*
 * Keeps the handlers in one process-wide dictionary that registration, look-up and reset all reach
 * through the same accessor.
 */
#include "engine/runtime/handler/VLHandlerFactory.h"

#include "platform/foundation/Immortal.h"

namespace {

std::shared_ptr<VLThreadSafeMutableDictionary>& handlers() {
    // Created on first use, so registration does not depend on the order in which static objects
    // are initialised.
    static platform::Immortal<std::shared_ptr<VLThreadSafeMutableDictionary>> instance(
        VLThreadSafeMutableDictionary::create());
    return instance.get();
}

} // namespace

void VLHandlerFactory::registerHandler(const platform::Value& handler, const std::string& protocolName) {
    // Passing nil does not remove a handler; the earlier registration stays.
    if (handler.isNil() || protocolName.empty()) {
        return;
    }
    handlers()->setObject(handler, protocolName);
}

platform::Value VLHandlerFactory::handlerForProtocol(std::string_view protocolName) {
    return handlers()->objectForKey(protocolName);
}

std::shared_ptr<VLThreadSafeMutableDictionary> VLHandlerFactory::handlerConfigs() {
    return handlers();
}

void VLHandlerFactory::resetForTesting() {
    handlers()->removeAllObjects();
}
