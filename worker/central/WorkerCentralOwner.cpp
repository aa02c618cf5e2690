/*
 * Answers the central configuration's requests from the ServiceWorker, which is held weakly and
 * locked anew in each call that needs it. Once the worker is gone, lookups give empty or null
 * values, slept() is false and the setters do nothing. The cipher name and key come from the
 * registry when there is one and from the OEM settings otherwise.
 */
#include "worker/central/WorkerCentralOwner.h"

#include "worker/base/Codec.h"
#include "worker/central/CentralEtag.h"
#include "worker/central/CentralFiles.h"
#include "worker/env/Environ.h"
#include "worker/http/Downloads.h"
#include "worker/registry/Registry.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

WorkerCentralOwner::WorkerCentralOwner(std::weak_ptr<ServiceWorker> sw, std::filesystem::path assetRoot)
    : sw_(sw), rules_(sw), assetRoot_(std::move(assetRoot)) {
    // The step captures the weak pointer by value and not this object, so it does not depend on
    // the owner's lifetime. CacheDir is looked up at each call, and is empty once the worker is
    // gone.
    installCentralFetchStep([sw] {
        auto worker = sw.lock();
        return worker ? worker->environ()->GetEnv("CacheDir") : std::string();
    });
}

std::shared_ptr<Environ> WorkerCentralOwner::environ() {
    auto sw = sw_.lock();
    return sw ? sw->environ() : nullptr;
}

std::string WorkerCentralOwner::secureString(const std::string& key) {
    auto sw = sw_.lock();
    return sw ? sw->SecureGetString(key) : std::string();
}

std::string WorkerCentralOwner::registryString(const std::string& key) {
    auto sw = sw_.lock();
    auto registry = sw ? sw->registry() : nullptr;
    return registry ? registry->getString(key) : std::string();
}

std::string WorkerCentralOwner::registryTimeSyncUrl() {
    auto sw = sw_.lock();
    auto registry = sw ? sw->registry() : nullptr;
    return registry ? registry->timesync_url : std::string();
}

std::string WorkerCentralOwner::centralAlg() {
    auto sw = sw_.lock();
    auto registry = sw ? sw->registry() : nullptr;
    if (registry) {
        return registry->centralAlg;
    }
    return sw ? sw->oem().CentralAlg : std::string();
}

Bytes WorkerCentralOwner::centralKey() {
    auto sw = sw_.lock();
    auto registry = sw ? sw->registry() : nullptr;
    if (registry) {
        return registry->centralKey;
    }
    // The OEM key is Base64 text and is decoded here, while the registry's key above is already
    // bytes.
    return sw ? Base64StdDecodePrefix(sw->oem().CentralKey) : Bytes();
}

Result<Bytes> WorkerCentralOwner::centralGet(const std::string& url) {
    return httpGet1(url);
}

Result<Bytes> WorkerCentralOwner::readAsset(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return readWholeFile(name);
    }
    // With an empty assetRoot the path stays relative: "a.json" becomes "assets/a.json".
    return readWholeFile(assetRoot_ / "assets" / name);
}

bool WorkerCentralOwner::ask(const Event& question) {
    return AskQuestion(question);
}

bool WorkerCentralOwner::slept() {
    auto sw = sw_.lock();
    return sw && sw->slept();
}

void WorkerCentralOwner::setTimediff(std::int64_t seconds) {
    if (auto sw = sw_.lock()) {
        sw->setTimediff(seconds);
    }
}

void WorkerCentralOwner::setStartupChain(std::vector<Event> chain) {
    auto sw = sw_.lock();
    if (!sw) {
        return;
    }
    // Each event gets its stage context before the chain is handed over, since setChain takes the
    // events by move.
    for (Event& e : chain) {
        e.context = sw->stageContext(e);
    }
    sw->setChain(std::move(chain));
}

} // namespace worker
