/*
 * Carries a render failure over to the main thread, holding the page weakly so that a queued
 * report does not keep a closed page alive.
 */
#include "engine/runtime/component/VLComponentManagerPlaceholder.h"

#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"

void VLComponentManagerPlaceholder::renderFailed(const platform::Error& error) {
    std::weak_ptr<VLSDKInstance> weak = instance_;
    VLPerformBlockOnMainThread([weak, error] {
        auto instance = weak.lock();
        if (!instance) {
            return;
        }
        if (auto onFailed = instance->onFailed()) {
            onFailed(error);
        }
    });
}
