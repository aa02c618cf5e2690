// The gray-release steps of the service worker: the start-up check that the central
// configuration starts for the stored user id, and the checks a stage context asks for.
#pragma once

#include "worker/sw/WorkerParts.h"

namespace worker {

// Fills parts.handleGray and wraps parts.newCentral so that the central configuration starts the
// start-up check.
void addGrayParts(WorkerParts& parts);

} // namespace worker
