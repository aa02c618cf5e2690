/*
 * Keeps one process-wide slot for the custom-page bridge, built on first use with a factory for
 * the plain bridge; the interface's static functions all forward to it, so every caller works on
 * the same slot.
 */
#include "engine/runtime/base/VLCustomPageBridgeInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLCustomPageBridgeInterface>& slot() {
    static platform::Immortal<VLSlot<VLCustomPageBridgeInterface>> instance([] {
        return std::static_pointer_cast<VLCustomPageBridgeInterface>(std::make_shared<VLPlainCustomPageBridge>());
    });
    return instance.get();
}

} // namespace

std::shared_ptr<VLCustomPageBridgeInterface> VLCustomPageBridgeInterface::shared() {
    return slot().shared();
}

void VLCustomPageBridgeInterface::setShared(std::shared_ptr<VLCustomPageBridgeInterface> object) {
    slot().setShared(std::move(object));
}

void VLCustomPageBridgeInterface::resetForTesting() {
    slot().resetForTesting();
}
