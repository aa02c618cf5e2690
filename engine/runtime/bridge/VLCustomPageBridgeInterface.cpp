/*
 * Holds one shared custom-page bridge in a slot that shared(), setShared() and resetForTesting()
 * all go through, with VLPlainCustomPageBridge as what the slot's factory makes. Page ids are
 * sorted separately, without the bridge.
 */
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLCustomPageBridgeInterface>& slot() {
    static platform::Immortal<VLSlot<VLCustomPageBridgeInterface>> instance([] {
        return std::static_pointer_cast<VLCustomPageBridgeInterface>(std::make_shared<VLPlainCustomPageBridge>());
    });
    return instance.get();
}

} // namespace

bool VLCustomPageBridgeInterface::isCustomPage(const std::string& pageId) {
    // The id's integer value as the platform's text accessor reads it: leading digits, 0 for none.
    return (platform::Value(pageId).integerValue() & 1) != 0;
}

std::shared_ptr<VLCustomPageBridgeInterface> VLCustomPageBridgeInterface::shared() {
    return slot().shared();
}

void VLCustomPageBridgeInterface::setShared(std::shared_ptr<VLCustomPageBridgeInterface> object) {
    slot().setShared(std::move(object));
}

void VLCustomPageBridgeInterface::resetForTesting() {
    slot().resetForTesting();
}
