#pragma once
// The worker's process-wide event channel as an event source: every read blocks in EventGet, and the
// channel never ends.

#include "core/loop/ZEVEventSource.h"

class ZEVWorkerEventSource : public ZEVEventSource {
public:
    std::shared_ptr<WorkerEvent> nextEvent() override;
};
