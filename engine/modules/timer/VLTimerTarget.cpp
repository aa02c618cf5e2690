/*
 * Carries one timer's firings back to the script. The constructor counts the timer in the page's
 * statistics, and `trigger` hands the callback id to the bridge manager, first counting the firing
 * if the page is in a background state.
 */
#include "engine/modules/timer/VLTimerTarget.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"

namespace {

// Hidden, in the background, or being destroyed.
bool isBackgroundState(int64_t state) {
    return state == 101 || state == 103 || state == 106;
}

} // namespace

VLTimerTarget::VLTimerTarget(std::string callbackID, bool shouldRepeat,
                             const std::shared_ptr<VLSDKInstance>& vellInstance)
    : callbackID_(std::move(callbackID)), vellInstance_(vellInstance), shouldRepeat_(shouldRepeat) {
    // Only timers made before the page's creation finishes are counted; later ones, or those
    // without a page, are not.
    if (vellInstance && !vellInstance->isJSCreateFinish()) {
        const auto& performance = vellInstance->performance();
        performance->setTimerNum(performance->timerNum() + 1);
        vellInstance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_TIMER_NUM, 1);
    }
}

void VLTimerTarget::trigger() {
    auto instance = vellInstance();
    const std::string instanceId = instance ? instance->instanceId() : std::string();
    if (instance && isBackgroundState(instance->state())) {
        instance->apmInstance()->updateDiffStats(KEY_PAGE_TIMER_BACK_NUM, 1);
    }
    // Runs even when the page is gone, then with an empty instance id.
    VLBridgeManagerInterface::shared()->callBack(instanceId, callbackID_, platform::Value(), shouldRepeat_);
}

// Makes the same background count as `trigger` for a page known by its id, without calling back.
void VLTimerTarget::checkExcuteInBack(const std::string& instanceId) {
    auto instance = VLSDKManager::instanceForID(instanceId);
    if (!instance) {
        return;
    }
    if (isBackgroundState(instance->state())) {
        instance->apmInstance()->updateDiffStats(KEY_PAGE_TIMER_BACK_NUM, 1);
    }
}
