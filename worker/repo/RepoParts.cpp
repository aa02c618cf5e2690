/*
 * Wraps the factory of the central link so that each run first installs an apply hook which builds
 * repositories through an owner tied to that service worker.
 */
#include "worker/repo/RepoParts.h"

#include "worker/central/Central.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/event/Event.h"
#include "worker/http/Clients.h"
#include "worker/repo/CentralApply.h"
#include "worker/repo/WorkerRepoOwner.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

void addRepoParts(WorkerParts& parts) {
    // Copied before newCentral is overwritten; reading it from parts inside the lambda would call
    // the lambda itself.
    auto inner = parts.newCentral;
    parts.newCentral = [inner](ServiceWorker& sw) -> std::shared_ptr<CentralLink> {
        auto owner = std::make_shared<WorkerRepoOwner>(sw.weak_from_this());
        // Starts from the current hooks, so setting them back changes only apply.
        CentralHooks hooks = centralHooks();
        hooks.apply = [owner](const std::shared_ptr<Central>& central) {
            ApplyOptions options;
            options.debugBuild = isDebugBuild();
            options.refreshTrust = [](const Bytes& document) {
                Clients::Get().refreshCertsAndCA(document, "RSA");
                Clients::Get().refreshCertsAndCA(document, "GM");
            };
            options.newResourceTransport = [] { Clients::Get().newResourceTransport(); };
            options.queueEvent = [](const Event& event) { QueueEvent(event); };
            applyCentral(
                *central, [owner](const RepoEntry& entry) { return NewRepo(entry, owner); }, options);
        };
        // Set before inner runs, so the hook is in place when the link is made.
        setCentralHooks(hooks);
        return inner ? inner(sw) : nullptr;
    };
}

} // namespace worker
