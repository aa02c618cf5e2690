/*
 * Supplies the functions that the service worker runs for its creation steps, each a thin bridge
 * from the worker to the registry, the HTTP clients or the log files. They are stored in
 * WorkerParts and read the worker's state when called, not when registered. That is why the store
 * cipher can come from the OEM values at first and from the registry once the worker holds one.
 * Client settings and posts both act on the one Clients instance.
 */
#include "worker/registry/RegistryParts.h"

#include "worker/base/Codec.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/json/JsonDocument.h"
#include "worker/log/Log.h"
#include "worker/logfile/LogFiles.h"
#include "worker/registry/Registry.h"
#include "worker/registry/WorkerRegistryOwner.h"
#include "worker/retry/Client.h"
#include "worker/sw/CentralLink.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

void applyClientSettings(ServiceWorker& sw) {
    Clients& clients = Clients::Get();
    clients.setHttpProxy(*sw.environ());
    if (sw.environ()->GetEnv("connection").empty()) {
        clients.disableKeepAlive();
    }
    std::shared_ptr<Registry> registry = sw.registry();
    // The registry starts at 60 seconds, so only another value, such as 30, overrides the timeouts
    // the clients already have.
    if (registry && registry->timeout != 60) {
        clients.setTimeout(std::chrono::seconds(registry->timeout));
        SW_LOG("NetClient Timeout", retry::durationString(clients.netHttpClient->timeout()),
               retry::durationString(clients.netClient1.timeout()));
    }
}

Result<PostAnswer> retryingPost(const std::string& url, const Headers& headers, const std::string& body) {
    Result<retry::Request> req = retry::NewRequest("POST", url, body);
    if (!req.ok()) {
        return {{}, req.err};
    }
    for (const auto& header : headers) {
        req.value.http.headers.push_back(header);
    }
    // A response is passed on with whatever status it carries, for the caller to judge; only an
    // error reported by Do becomes an error here.
    Result<HttpResponse> resp = Clients::Get().netClient.Do(std::move(req.value));
    if (!resp.ok()) {
        return {{}, resp.err};
    }
    return {{resp.value.status, resp.value.statusLine, std::move(resp.value.body)}, {}};
}

void retainLogs(ServiceWorker& sw) {
    LogRetention retention;
    // Both callbacks hold sw by reference, so they may only run while the worker is alive.
    retention.centralLoaded = [&sw] {
        std::shared_ptr<CentralLink> central = sw.central();
        return central && central->HasDocument();
    };
    retention.logDays = [&sw] {
        std::shared_ptr<CentralLink> central = sw.central();
        return central ? JsonDocument::parse(central->GetCentralString("logdays")).root().getInt() : 0;
    };
    retention.dataDir = sw.environ()->GetEnv("DataDir");
    handleLog(retention);
}

} // namespace

void addRegistryAndClientParts(WorkerParts& parts) {
    parts.storageLogger = [](const std::shared_ptr<Environ>& environment) { storageLogger(*environment); };
    parts.newRegistry = [](ServiceWorker& sw) {
        // The worker must already be held by a shared_ptr here; otherwise weak_from_this yields an
        // empty pointer and the owner sees no worker.
        return NewRegistry(std::make_shared<WorkerRegistryOwner>(sw.weak_from_this()));
    };
    parts.storeCipher = [](ServiceWorker& sw) {
        std::shared_ptr<Registry> registry = sw.registry();
        if (!registry) {
            return StoreCipher{sw.oem().SecureStoreAlg, Base64StdDecodePrefix(sw.oem().SecureStoreKey)};
        }
        return StoreCipher{registry->ssalg, registry->sskey};
    };
    parts.applyClientSettings = applyClientSettings;
    parts.retryingPost = retryingPost;
    parts.handleLog = retainLogs;
}

} // namespace worker
