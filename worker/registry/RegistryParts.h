// Fills the service worker's creation steps that the log files, the bootstrap registry and the
// shared HTTP clients carry out: opening the log file, both registry loads, the stores' cipher,
// the client settings, the retrying POST and the log-retention task.
#pragma once

#include "worker/sw/WorkerParts.h"

namespace worker {

void addRegistryAndClientParts(WorkerParts& parts);

} // namespace worker
