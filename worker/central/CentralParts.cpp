/*
 * Ties a ServiceWorker to its Central through three WorkerParts slots. Creation sets the refresh
 * hook before it calls NewCentral; the forced pass and the URL switch find the object again
 * through sw.central() and do nothing when that is not a Central.
 */
#include "worker/central/CentralParts.h"

#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/WorkerCentralOwner.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

void addCentralParts(WorkerParts& parts, std::filesystem::path assetRoot) {
    parts.newCentral = [assetRoot](ServiceWorker& sw) -> std::shared_ptr<CentralLink> {
        // Starts from the hooks already set and replaces startRefresh alone, so the others keep
        // their values.
        CentralHooks hooks = centralHooks();
        hooks.startRefresh = [](const std::shared_ptr<Central>& central) {
            // prefetch(false) sleeps and loops, so it runs as its own task; the captured pointer
            // keeps the Central alive meanwhile.
            Go("central refresh", [central] { central->prefetch(false); });
        };
        setCentralHooks(hooks);
        std::shared_ptr<Registry> registry = sw.registry();
        std::string url = registry ? registry->central_url : sw.oem().CentralURL;
        return NewCentral(url, std::make_shared<WorkerCentralOwner>(sw.weak_from_this(), assetRoot));
    };
    parts.refreshCentralPass = [](ServiceWorker& sw) {
        if (auto central = std::dynamic_pointer_cast<Central>(sw.central())) {
            central->prefetch(true);
        }
    };
    parts.switchCentral = [](ServiceWorker& sw, const std::string& url) {
        if (auto central = std::dynamic_pointer_cast<Central>(sw.central())) {
            central->switchURL(url);
        }
    };
}

} // namespace worker
