/*
 * Answers the registry's questions by locking a weak pointer to the service worker afresh on each
 * call that needs it. The lock keeps the worker alive for that one call, and once the worker is
 * gone the answers become null, empty strings or the stock OEM values. The same object also serves
 * as the rule context, so rules see the live state at the moment they run.
 */
#include "worker/registry/WorkerRegistryOwner.h"

#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace worker {

WorkerRegistryOwner::WorkerRegistryOwner(std::weak_ptr<ServiceWorker> sw) : sw_(std::move(sw)) {}

std::shared_ptr<Environ> WorkerRegistryOwner::environ() {
    auto sw = sw_.lock();
    return sw ? sw->environ() : nullptr;
}

RegistryDefaults WorkerRegistryOwner::defaults() {
    auto sw = sw_.lock();
    OEM oem = sw ? sw->oem() : NewOEM();
    // The values are matched to RegistryDefaults by position and are all strings, so a changed
    // order would compile and silently swap them.
    return {oem.CentralURL,  oem.CloudUrl,    oem.SecureStoreAlg, oem.SecureStoreKey, oem.RegistryPath,
            oem.RegistryAlg, oem.RegistryKey, oem.CentralAlg,     oem.CentralKey};
}

void WorkerRegistryOwner::FatalError(const std::string& code, const std::string& message) {
    if (auto sw = sw_.lock()) {
        sw->FatalError(code, message);
    }
}

std::shared_ptr<RegistryTransports> WorkerRegistryOwner::transports() {
    // One instance, created on the first call, is shared by the owners of all workers in the
    // process.
    static const std::shared_ptr<RegistryTransports> clients = std::make_shared<ClientTransports>();
    return clients;
}

std::string WorkerRegistryOwner::tokenClaim(const std::string& name) {
    auto sw = sw_.lock();
    auto token = sw ? sw->authtoken() : nullptr;
    return token ? token->GetTokenClaimString(name) : std::string();
}

std::string WorkerRegistryOwner::sessionValue(const std::string& key) {
    auto sw = sw_.lock();
    return sw ? sw->SessionGetString(key) : std::string();
}

std::string WorkerRegistryOwner::secureValue(const std::string& key) {
    // Empty before the secure store exists (the first registry load at creation).
    auto sw = sw_.lock();
    return sw ? sw->SecureGetString(key) : std::string();
}

std::string WorkerRegistryOwner::envValue(const std::string& key) {
    auto env = environ();
    return env ? env->GetEnv(key) : std::string();
}

} // namespace worker
