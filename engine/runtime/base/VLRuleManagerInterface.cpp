/*
 * Ties the interface's static accessors to one process-wide slot whose fallback is an empty rule
 * manager.
 */
#include "engine/runtime/base/VLRuleManagerInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLRuleManagerInterface>& slot() {
    static platform::Immortal<VLSlot<VLRuleManagerInterface>> instance(
        [] { return std::static_pointer_cast<VLRuleManagerInterface>(std::make_shared<VLEmptyRuleManager>()); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLRuleManagerInterface> VLRuleManagerInterface::shared() {
    return slot().shared();
}

// Passing null brings the default back, because the slot treats an empty pointer as nothing
// installed.
void VLRuleManagerInterface::setShared(std::shared_ptr<VLRuleManagerInterface> object) {
    slot().setShared(std::move(object));
}

void VLRuleManagerInterface::resetForTesting() {
    slot().resetForTesting();
}
