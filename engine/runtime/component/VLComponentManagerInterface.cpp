/*
 * Keeps one process-wide factory in a slot that starts out with a placeholder-making default, so
 * make() can be called before the components have installed theirs.
 */
#include "engine/runtime/component/VLComponentManagerInterface.h"

#include "engine/runtime/base/VLSlot.h"
#include "engine/runtime/component/VLComponentManagerPlaceholder.h"

namespace {

using Factory = VLComponentManagerInterface::Factory;

VLSlot<Factory>& slot() {
    static platform::Immortal<VLSlot<Factory>> instance([] {
        return std::make_shared<Factory>(
            [](const std::shared_ptr<VLSDKInstance>& instance) -> std::shared_ptr<VLComponentManagerInterface> {
                return std::make_shared<VLComponentManagerPlaceholder>(instance);
            });
    });
    return instance.get();
}

} // namespace

void VLComponentManagerInterface::setFactory(Factory factory) {
    // An empty function becomes a null pointer rather than being wrapped, because calling a
    // wrapped empty std::function in make() would throw.
    slot().setShared(factory ? std::make_shared<Factory>(std::move(factory)) : nullptr);
}

std::shared_ptr<VLComponentManagerInterface>
VLComponentManagerInterface::make(const std::shared_ptr<VLSDKInstance>& instance) {
    // This shared pointer keeps the factory alive through the call, even if setFactory replaces it
    // meanwhile.
    auto factory = slot().shared();
    return (*factory)(instance);
}

void VLComponentManagerInterface::resetForTesting() {
    slot().resetForTesting();
}
