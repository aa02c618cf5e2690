#include "worker/sw/DefaultParts.h"

#include <charconv>
#include <chrono>

#include "worker/base/Codec.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/log/Log.h"
#include "worker/logfile/LogFiles.h"
#include "worker/registry/Registry.h"
#include "worker/store/SecureStore.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

namespace {

std::string Seconds(std::chrono::milliseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
}

// Creation steps 16 to 18: proxy, keep-alive and the registry's time-out on the shared clients.
void ApplyClientSettings(ServiceWorker& sw) {
    Clients& clients = Clients::Get();
    clients.setHttpProxy(*sw.environ());
    if (sw.environ()->GetEnv("connection").empty()) {
        clients.disableKeepAlive();
    }
    std::shared_ptr<Registry> registry = sw.registry();
    if (registry && registry->timeout != 60) {
        clients.setTimeout(std::chrono::seconds(registry->timeout));
        SW_LOG("NetClient Timeout " + Seconds(clients.netHttpClient.timeout()) + " " +
               Seconds(clients.netClient1.timeout()));
    }
}

void HandleLog(ServiceWorker& sw) {
    std::weak_ptr<ServiceWorker> weak = sw.weak_from_this();
    LogRetention retention;
    retention.centralLoaded = [weak] {
        auto s = weak.lock();
        auto c = s ? s->central() : nullptr;
        return c && c->HasDocument();
    };
    retention.logDays = [weak]() -> int64_t {
        auto s = weak.lock();
        std::string raw = s ? s->GetCentralString("logdays") : std::string();
        int64_t days = 0;
        auto res = std::from_chars(raw.data(), raw.data() + raw.size(), days);
        return res.ec == std::errc() && res.ptr == raw.data() + raw.size() ? days : 0;
    };
    retention.dataDir = sw.environ()->GetEnv("DataDir");
    handleLog(retention);
}

} // namespace

WorkerParts DefaultWorkerParts() {
    WorkerParts parts;
    parts.storageLogger = [](const std::shared_ptr<Environ>& env) { storageLogger(*env); };
    parts.newRegistry = [](ServiceWorker& sw) { return NewRegistry(sw.shared_from_this()); };
    parts.newSecureStore = [](ServiceWorker& sw) -> std::shared_ptr<SecureValues> {
        return NewSecureStore(sw.shared_from_this());
    };
    parts.storeCipher = [](ServiceWorker& sw) {
        std::shared_ptr<Registry> registry = sw.registry();
        if (!registry) {
            return StoreCipher{sw.oem().SecureStoreAlg, Base64StdDecodePrefix(sw.oem().SecureStoreKey)};
        }
        return StoreCipher{registry->ssalg, registry->sskey};
    };
    parts.applyClientSettings = ApplyClientSettings;
    parts.handleLog = HandleLog;
    return parts;
}

} // namespace worker
