/*
 * Schedules script callbacks on the main run loop. Both set methods meet in
 * `createTimerWithCallback`: its first form answers a zero timeout at once or makes the target,
 * the second checks the interval, starts the timer and records it under the callback id. A firing
 * goes from the timer to its target and on to the bridge manager. Clearing and the destructor work
 * from the table alone, so a running timer must stay in it; finished ones are swept out as it
 * grows.
 */
#include "engine/modules/timer/VLTimerModule.h"

#include "engine/modules/timer/VLTimerTarget.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <cmath>
#include <cstdio>

namespace {

// A repeating timer needs a period above zero: one of zero or less runs every millisecond instead.
constexpr double kMinimumRepeatSeconds = 0.001;

} // namespace

void VLTimerModule::vl_exports(VLExportTable& table) {
    table.async("setTimeout:time:", &VLTimerModule::setTimeout)
        .async("clearTimeout:", &VLTimerModule::clearTimeout)
        .async("setInterval:time:", &VLTimerModule::setInterval)
        .async("clearInterval:", &VLTimerModule::clearInterval);
}

VLTimerModule::~VLTimerModule() {
    for (auto& [callbackID, timers] : timers_) {
        for (auto& timer : timers) {
            // Emptying the table only drops its own pointers; `invalidate` is what stops a timer.
            timer->invalidate();
        }
    }
    timers_.clear();
}

void VLTimerModule::setTimeout(std::string callbackID, double milliseconds) {
    createTimerWithCallback(callbackID, milliseconds, false);
}

void VLTimerModule::setInterval(std::string callbackID, double milliseconds) {
    createTimerWithCallback(callbackID, milliseconds, true);
}

// Timeouts and intervals share one table, so either clear method stops both kinds under the id.
void VLTimerModule::clearTimeout(std::string callbackID) {
    clearTimer(callbackID);
}

void VLTimerModule::clearInterval(std::string callbackID) {
    clearTimer(callbackID);
}

std::string VLTimerModule::instanceId() const {
    auto instance = vellInstance();
    return instance ? instance->instanceId() : std::string();
}

void VLTimerModule::createTimerWithCallback(const std::string& callbackID, double milliseconds, bool shouldRepeat) {
    // A timeout of exactly 0 is called back on the spot. It gets no target, so it is missing from
    // the page's timer count, and no table entry, so a later clear finds nothing.
    if (!shouldRepeat && milliseconds == 0) {
        VLBridgeManagerInterface::shared()->callBack(instanceId(), callbackID, platform::Value(), false);
        return;
    }
    auto target = std::make_shared<VLTimerTarget>(callbackID, shouldRepeat, vellInstance());
    createTimerWithCallback(callbackID, milliseconds, target, shouldRepeat);
}

void VLTimerModule::createTimerWithCallback(const std::string& callbackID, double milliseconds,
                                            const std::shared_ptr<VLTimerTarget>& target, bool shouldRepeat) {
    // Comes before the other checks because every ordering comparison with NaN is false: it would
    // pass them all and reach the timer.
    if (std::isnan(milliseconds)) {
        VL_LOG_ERROR("Create timer with NAN interval.");
        if (!timeoutNANReported_) {
            VLExceptionUtils::commitCriticalExceptionRT(instanceId(), "-9402", "", "Time out is NAN.",
                                                        platform::Value());
            timeoutNANReported_ = true;
        }
        // A one-shot is still answered, at once, so its script code runs; a repeat is dropped.
        if (!shouldRepeat) {
            VLBridgeManagerInterface::shared()->callBack(instanceId(), callbackID, platform::Value(), false);
        }
        return;
    }
    // A short period is reported but not raised to the limit: 50 ms still runs every 0.05 s, while
    // 0 or -20 becomes 0.001 s below.
    if (shouldRepeat && milliseconds < kShortRepeatMilliseconds && !timeoutRepeatReported_) {
        char message[128];
        // `%f` can print hundreds of digits for a hugely negative number; `snprintf` cuts the text
        // to the buffer.
        std::snprintf(message, sizeof message, "Repeated timer's timeout value too short. %fms", milliseconds);
        VLExceptionUtils::commitCriticalExceptionRT(instanceId(), "-9403", "", message, platform::Value());
        timeoutRepeatReported_ = true;
    }
    double seconds = milliseconds / 1000;
    if (shouldRepeat && seconds <= 0) {
        seconds = kMinimumRepeatSeconds;
    }
    // The timer keeps its target alive until it stops; the target holds its page weakly.
    // A fired one-shot is what a prune can drop (cleared timers leave the table themselves), so the
    // prune runs only when one fired since the last.
    auto timer = platform::Timer::create(seconds, shouldRepeat,
                                         [target, fired = firedOneShots_, shouldRepeat](platform::Timer&) {
                                             // The block counts through its own shared pointer to
                                             // the counter, so it does not depend on the module
                                             // being alive.
                                             if (!shouldRepeat) {
                                                 ++*fired;
                                             }
                                             target->trigger();
                                         });
    platform::RunLoop::main()->addTimer(timer, platform::RunLoop::kCommonModes);

    auto& recorded = timers_[callbackID];
    recorded.push_back(timer);
    // A sweep walks the whole table, so it waits for both conditions: with 30 ids nothing happens,
    // with 31 it runs if a one-shot has fired. An id keeps its entry while one of its timers is
    // still valid.
    if (timers_.size() >= kPruneThreshold && *firedOneShots_ > 0) {
        *firedOneShots_ = 0;
        for (auto entry = timers_.begin(); entry != timers_.end();) {
            std::erase_if(entry->second, [](const auto& each) { return !each->isValid(); });
            entry = entry->second.empty() ? timers_.erase(entry) : std::next(entry);
        }
    }
}

void VLTimerModule::clearTimer(const std::string& callbackID) {
    if (callbackID.empty()) {
        VL_LOG_ERROR("no callbackID for clearTimeout/clearInterval");
        return;
    }
    // A fired one-shot that was not swept yet is still found here; one already swept, like a zero
    // timeout, ends in the warning.
    auto entry = timers_.find(callbackID);
    if (entry == timers_.end()) {
        VL_LOG_WARN("no timer found for callbackID:%@", callbackID);
        return;
    }
    for (auto& timer : entry->second) {
        timer->invalidate();
    }
    timers_.erase(entry);
}
