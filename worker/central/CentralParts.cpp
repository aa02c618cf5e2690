#include "worker/central/CentralParts.h"

#include "worker/central/Central.h"
#include "worker/central/WorkerCentralOwner.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

void addCentralParts(WorkerParts& parts, std::filesystem::path assetRoot) {
    parts.newCentral = [assetRoot](ServiceWorker& sw) -> std::shared_ptr<CentralLink> {
        std::shared_ptr<Registry> registry = sw.registry();
        std::string url = registry ? registry->central_url : sw.oem().CentralURL;
        return NewCentral(url, std::make_shared<WorkerCentralOwner>(sw.weak_from_this(), assetRoot));
    };
}

} // namespace worker
