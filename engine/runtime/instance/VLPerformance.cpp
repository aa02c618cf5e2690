#include "engine/runtime/instance/VLPerformance.h"

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "platform/foundation/Clock.h"

void VLPerformance::recordComponentCreatePerformance(double milliseconds,
                                                     const std::shared_ptr<VLComponentInterface>& component) {
    (void)component;
    componentCount_.fetch_add(1);
    componentCreateTime_.fetch_add(milliseconds);
}

void VLPerformance::recordViewCreatePerformance(double milliseconds) {
    viewCreateTime_.fetch_add(milliseconds);
}

void VLPerformance::onInstanceRenderSuccess(const std::shared_ptr<VLSDKInstance>& instance) {
    if (hasRecordFsRenderTimeByPosition_.load()) {
        return;
    }
    double now = platform::Clock::current()->mediaTime() * 1000;
    newFsRenderTime_.store(now - renderTimeOrigin_.load());
    if (instance && instance->apmInstance()) {
        instance->apmInstance()->onStage(KEY_PAGE_STAGES_NEW_FSRENDER);
    }
}
