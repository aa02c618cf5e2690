// What the bootstrap registry needs of its service worker: the environment, the build-time
// defaults, the fatal-error event, the live state its rules read, and the HTTP transports that each
// load rebuilds. The service worker implements it; tests use a small fake.
#pragma once

#include <memory>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/rules/RuleContext.h"

namespace worker {

class Environ;

// The build-time defaults the registry reads (the service worker's OEM record).
struct RegistryDefaults {
    std::string CentralURL;
    std::string CloudUrl;
    std::string SecureStoreAlg;
    std::string SecureStoreKey; // standard Base64
    std::string RegistryPath;
    std::string RegistryAlg;
    std::string RegistryKey; // standard Base64
    std::string CentralAlg;
    std::string CentralKey; // standard Base64
};

// The TLS transports of the shared HTTP clients, which the registry rebuilds on every load with the
// certificates its document names. Filled by the HTTP client layer; without it the steps are skipped.
class RegistryTransports {
public:
    virtual ~RegistryTransports() = default;
    // A fresh resource transport ("resourceNet").
    virtual void newResourceTransport() = 0;
    // A fresh transaction transport of kind "GM" or "RSA", with the kind's server trust and client
    // certificates taken from the registry data.
    virtual void newTransactionTransport(const std::string& kind, const Bytes& registryData) = 0;
    // Binds the clients to the transports just made.
    virtual void setClientTransport() = 0;
    // Builds the central-fetch transport with the trust anchors of serverKey and the client
    // certificates of clientKey from the registry data, and gives it to the central-fetch client.
    virtual void initNetClient1(const Bytes& registryData, const std::string& serverKey,
                                const std::string& clientKey) = 0;
};

class RegistryOwner {
public:
    virtual ~RegistryOwner() = default;
    virtual std::shared_ptr<Environ> environ() = 0;
    virtual RegistryDefaults defaults() = 0;
    // Empties the navigation stack and queues the FatalError event (may wait while the queue is full).
    virtual void FatalError(const std::string& code, const std::string& message) = 0;
    // The state the registry's rules read.
    virtual RuleContext& ruleContext() = 0;
    // The transports to rebuild; null while the HTTP client layer is not there.
    virtual std::shared_ptr<RegistryTransports> transports() { return nullptr; }
};

} // namespace worker
