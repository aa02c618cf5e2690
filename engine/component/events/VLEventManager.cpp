/*
 * Turns a post to the bridge thread into a synchronous question with a time limit. The asker and
 * the posted block share one answer record: the block fills it and then signals, and the asker
 * reads it only after a successful wait. Without a bridge or a timely signal, the answer is false.
 */
#include "engine/component/events/VLEventManager.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Semaphore.h"

#include <algorithm>
#include <mutex>

namespace {

// The text a script value reads as: the script's own spelling of booleans.
std::string scriptText(const platform::Value& value) {
    if (value.isBool()) {
        return value.boolValue() ? "true" : "false";
    }
    return value.stringValue();
}

// Shared with the bridge thread, which may answer after the asker stopped waiting.
struct PendingAnswer {
    std::mutex mutex;
    platform::Value result;
    platform::Semaphore answered;
};

} // namespace

std::shared_ptr<VLEventManager> VLEventManager::sharedManager() {
    static const std::shared_ptr<VLEventManager> manager = std::make_shared<VLEventManager>();
    return manager;
}

bool VLEventManager::stopPropagation(const std::string& instanceId, const std::string& ref, const std::string& type,
                                     const platform::Value& params) {
    auto bridge = VLBridgeManagerInterface::shared();
    if (!bridge) {
        return false;
    }
    // The bound counts from the question, so time spent posting it counts too.
    const auto clock = platform::Clock::current();
    const double deadline = clock->mediaTime() + kStopPropagationTimeout;
    auto pending = std::make_shared<PendingAnswer>();
    // The block may still run after this call has returned, so it carries its own immutable copy
    // of the parameters.
    const platform::Value sent = params.deepImmutableCopy();
    bridge->performBlockOnBridgeThreadForInstance(
        [pending, bridge, instanceId, ref, type, sent] {
            // The listener runs before the mutex is taken, so the lock covers only the assignment.
            platform::Value result = bridge->fireEventWithResult(instanceId, ref, type, sent, platform::Value());
            {
                std::lock_guard<std::mutex> guard(pending->mutex);
                pending->result = result;
            }
            pending->answered.signal();
        },
        instanceId);
    // If posting takes 0.2 s of the 0.5 s, 0.3 s remain; if it takes 0.6 s, the negative remainder
    // becomes 0.
    if (!pending->answered.wait(std::max(0.0, deadline - platform::Clock::current()->mediaTime()))) {
        VL_LOG_WARN("The %@ listener of %@ gave no answer in time: the touch is not stopped", type, ref);
        return false;
    }
    std::lock_guard<std::mutex> guard(pending->mutex);
    return scriptText(pending->result) == "true";
}
