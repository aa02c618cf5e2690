#include "core/loop/ZEVWorkerEventSource.h"

#include "platform/foundation/ThreadActivity.h"

std::shared_ptr<WorkerEvent> ZEVWorkerEventSource::nextEvent() {
    // The worker's channel is a wait the platform does not see: the thread counts as idle meanwhile, so
    // virtual time is not held up by a loop waiting for the worker.
    platform::ThreadActivity::OutsideWait wait;
    return WorkerEventGet();
}
