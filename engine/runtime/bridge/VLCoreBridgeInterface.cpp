/*
 * Holds the process's current core bridge in one slot, whose default maker builds the plain
 * bridge, and turns elements given as JSON text into the dictionary form.
 */
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "engine/runtime/utility/VLUtility.h"

namespace {

VLSlot<VLCoreBridgeInterface>& slot() {
    // Made on the first call; the cast gives the maker the interface's pointer type, which the
    // slot holds.
    static platform::Immortal<VLSlot<VLCoreBridgeInterface>> instance(
        [] { return std::static_pointer_cast<VLCoreBridgeInterface>(std::make_shared<VLPlainCoreBridge>()); });
    return instance.get();
}

} // namespace

// The parsed value goes through the virtual dictionary call, so a bridge that overrides only that
// one handles JSON text too.
void VLCoreBridgeInterface::callCreateBodyJSON(const std::string& pageId, const std::string& json) {
    callCreateBody(pageId, VLElementJSON::toValue(json));
}

void VLCoreBridgeInterface::callAddElementJSON(const std::string& pageId, const std::string& parentRef,
                                               const std::string& json, int64_t index) {
    callAddElement(pageId, parentRef, VLElementJSON::toValue(json), index);
}

std::shared_ptr<VLCoreBridgeInterface> VLCoreBridgeInterface::shared() {
    return slot().shared();
}

void VLCoreBridgeInterface::setShared(std::shared_ptr<VLCoreBridgeInterface> object) {
    slot().setShared(std::move(object));
}

void VLCoreBridgeInterface::resetForTesting() {
    slot().resetForTesting();
}

platform::Size VLPlainCoreBridge::getDeviceSize() {
    return VLUtility::portraitScreenSize();
}
