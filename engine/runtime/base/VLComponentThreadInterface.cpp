/*
 * Keeps the installed component-thread provider in a slot, with VLPlainComponentThread as the
 * default, and runs blocks on its thread. The free functions ask the slot anew at each call, so
 * they follow a later setShared.
 */
#include "engine/runtime/base/VLComponentThreadInterface.h"

#include "engine/runtime/base/VLPlainComponentThread.h"
#include "engine/runtime/base/VLSlot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <cmath>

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

void VLComponentThreadInterface::requestFrame(std::function<void(double timestamp)> frame) {
    if (!frame) {
        return;
    }
    // The hop comes first because RunLoop::current() must be the component thread's own loop.
    VLPerformBlockOnComponentThread([frame = std::move(frame)]() mutable {
        constexpr double kFrame = 1.0 / 60;
        const double now = platform::Clock::current()->mediaTime();
        // Rounds up to the next 1/60 s boundary: at 10.005 s, floor(600.3) + 1 = 601 gives about
        // 10.0167, a wait of some 0.0117 s. The callback gets this planned time, so requests
        // within one interval share a timestamp.
        const double at = (std::floor(now / kFrame) + 1) * kFrame;
        platform::RunLoop::current()->performAfter(at - now, [frame = std::move(frame), at] { frame(at); },
                                                   {platform::RunLoop::kCommonModes});
    });
}

bool VLIsComponentThread() {
    auto thread = VLComponentThreadInterface::shared()->componentThread();
    return thread && thread->isCurrent();
}

void VLPerformBlockOnComponentThread(std::function<void()> block) {
    if (!block) {
        return;
    }
    // If the provider has no thread, the block is dropped without notice.
    if (auto thread = VLComponentThreadInterface::shared()->componentThread()) {
        platform::performOnThread(thread, std::move(block));
    }
}

void VLPerformBlockSyncOnComponentThread(std::function<void()> block) {
    if (!block) {
        return;
    }
    if (auto thread = VLComponentThreadInterface::shared()->componentThread()) {
        // The caller blocks here, so it must not hold a lock that the component thread's queued
        // work needs.
        thread->performSync(std::move(block));
    }
}
