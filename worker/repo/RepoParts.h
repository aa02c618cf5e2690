// Fills the central configuration's apply with the repositories: every newCentral of the service
// worker applies its document through NewRepo with the worker as owner.
#pragma once

#include "worker/sw/WorkerParts.h"

namespace worker {

void addRepoParts(WorkerParts& parts);

} // namespace worker
