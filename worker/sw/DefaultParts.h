// The worker's own fills of the service worker's steps: log files, bootstrap registry, secure
// store, the registry's store cipher, client settings, the retrying POST, log retention, gray
// release, the user-group list and the QR code's debug actions. Steps whose parts are not built
// yet stay unset and are skipped in place.
#pragma once

#include "worker/sw/WorkerParts.h"

namespace worker {

WorkerParts DefaultWorkerParts();

} // namespace worker
