/*
 * Keeps one process-wide slot for the instance lookup, built on first use with a factory for the
 * plain lookup; the interface's static functions forward to it and hold no state of their own.
 */
#include "engine/runtime/base/VLInstanceLookupInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLInstanceLookupInterface>& slot() {
    static platform::Immortal<VLSlot<VLInstanceLookupInterface>> instance(
        [] { return std::static_pointer_cast<VLInstanceLookupInterface>(std::make_shared<VLPlainInstanceLookup>()); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLInstanceLookupInterface> VLInstanceLookupInterface::shared() {
    return slot().shared();
}

void VLInstanceLookupInterface::setShared(std::shared_ptr<VLInstanceLookupInterface> object) {
    slot().setShared(std::move(object));
}

void VLInstanceLookupInterface::resetForTesting() {
    slot().resetForTesting();
}
