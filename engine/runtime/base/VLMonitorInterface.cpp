/*
 * Holds the process-wide slot for the monitor and the fallback that records failures in memory.
 * Reports are appended and read under one mutex; the page name is not kept.
 */
#include "engine/runtime/base/VLMonitorInterface.h"

#include "engine/runtime/base/VLSlot.h"

namespace {

VLSlot<VLMonitorInterface>& slot() {
    static platform::Immortal<VLSlot<VLMonitorInterface>> instance(
        [] { return std::static_pointer_cast<VLMonitorInterface>(std::make_shared<VLPlainMonitor>()); });
    return instance.get();
}

} // namespace

std::shared_ptr<VLMonitorInterface> VLMonitorInterface::shared() {
    return slot().shared();
}

void VLMonitorInterface::setShared(std::shared_ptr<VLMonitorInterface> object) {
    slot().setShared(std::move(object));
}

void VLMonitorInterface::resetForTesting() {
    slot().resetForTesting();
}

void VLPlainMonitor::monitoringPointDidFail(int point, const platform::Error& error,
                                            const std::optional<std::string>&) {
    std::lock_guard<std::mutex> guard(mutex_);
    failures_.push_back({point, error});
}

std::vector<VLPlainMonitor::Failure> VLPlainMonitor::failures() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // The copy is made before the guard releases the mutex, so the caller's list is unaffected by
    // later reports.
    return failures_;
}
