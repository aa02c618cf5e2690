#include "worker/central/CentralParts.h"

#include "worker/central/Central.h"
#include "worker/central/WorkerCentralOwner.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

void addCentralParts(WorkerParts& parts) {
    parts.newCentral = [](ServiceWorker& sw) -> std::shared_ptr<CentralLink> {
        std::shared_ptr<Registry> registry = sw.registry();
        std::string url = registry ? registry->central_url : sw.oem().CentralURL;
        return NewCentral(url, std::make_shared<WorkerCentralOwner>(sw.weak_from_this()));
    };
}

} // namespace worker
