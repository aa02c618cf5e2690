// Fills the service worker's creation step that loads the central configuration (NewCentral with
// the registry's central URL and the worker as owner, then its refresh loop as a task), the
// forced central pass of RefreshCentral and the switch of the central URL.
#pragma once

#include <filesystem>

#include "worker/sw/WorkerParts.h"

namespace worker {

// assetRoot holds the application's "assets" folder; empty for the working directory.
void addCentralParts(WorkerParts& parts, std::filesystem::path assetRoot = {});

} // namespace worker
