/*
 * Keeps one process-wide slot for the prerender manager, built on first use with a factory for the
 * plain manager; shared, setShared and resetForTesting all reach that same slot, so they act on
 * common state.
 */
#include "engine/runtime/base/VLPrerenderManagerInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLPrerenderManagerInterface>& slot() {
    static platform::Immortal<VLSlot<VLPrerenderManagerInterface>> instance([] {
        return std::static_pointer_cast<VLPrerenderManagerInterface>(std::make_shared<VLPlainPrerenderManager>());
    });
    return instance.get();
}

} // namespace

std::shared_ptr<VLPrerenderManagerInterface> VLPrerenderManagerInterface::shared() {
    return slot().shared();
}

void VLPrerenderManagerInterface::setShared(std::shared_ptr<VLPrerenderManagerInterface> object) {
    slot().setShared(std::move(object));
}

void VLPrerenderManagerInterface::resetForTesting() {
    slot().resetForTesting();
}
