#include "engine/runtime/base/VLComponentThreadInterface.h"

#include "engine/runtime/base/VLPlainComponentThread.h"
#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLComponentThreadInterface>& slot() {
    static platform::Immortal<VLSlot<VLComponentThreadInterface>> instance([] {
        return std::static_pointer_cast<VLComponentThreadInterface>(std::make_shared<VLPlainComponentThread>());
    });
    return instance.get();
}

} // namespace

std::shared_ptr<VLComponentThreadInterface> VLComponentThreadInterface::shared() {
    return slot().shared();
}

void VLComponentThreadInterface::setShared(std::shared_ptr<VLComponentThreadInterface> object) {
    slot().setShared(std::move(object));
}

void VLComponentThreadInterface::resetForTesting() {
    slot().resetForTesting();
}

bool VLIsComponentThread() {
    auto thread = VLComponentThreadInterface::shared()->componentThread();
    return thread && thread->isCurrent();
}

void VLPerformBlockOnComponentThread(std::function<void()> block) {
    if (!block) {
        return;
    }
    if (auto thread = VLComponentThreadInterface::shared()->componentThread()) {
        platform::performOnThread(thread, std::move(block));
    }
}

void VLPerformBlockSyncOnComponentThread(std::function<void()> block) {
    if (!block) {
        return;
    }
    if (auto thread = VLComponentThreadInterface::shared()->componentThread()) {
        thread->performSync(std::move(block));
    }
}
