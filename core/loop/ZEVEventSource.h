#pragma once
// Where the host event loop reads its events: the worker's event channel, which never ends, or a source
// a test scripts, whose end is the only way the loop stops.

#include "worker/Worker.h"

#include <memory>

class ZEVEventSource {
public:
    virtual ~ZEVEventSource() = default;
    // Waits for the next event; null once the source has ended.
    virtual std::shared_ptr<WorkerEvent> nextEvent() = 0;
};
