// Fills the service worker's creation step that loads the central configuration: NewCentral with
// the registry's central URL and the worker as owner.
#pragma once

#include "worker/sw/WorkerParts.h"

namespace worker {

void addCentralParts(WorkerParts& parts);

} // namespace worker
