/*
 * Thin wrappers that hand blocks to the platform's thread functions; the named-thread form checks
 * for null here first.
 */
#include "engine/runtime/base/VLThreadHelpers.h"

void VLPerformBlockOnMainThread(VLBlock block) {
    platform::performOnMainThread(std::move(block));
}

void VLPerformBlockSyncOnMainThread(VLBlock block) {
    platform::performSyncOnMainThread(std::move(block));
}

void VLPerformBlockOnThread(VLBlock block, const std::shared_ptr<platform::Thread>& thread) {
    if (!block || !thread) {
        return;
    }
    platform::performOnThread(thread, std::move(block));
}
