// The service worker as the registry's owner: its environment, OEM defaults and fatal-error event,
// and the live state the rules read (session token claims, session, secure store, environment).
#pragma once

#include <memory>

#include "worker/registry/RegistryOwner.h"

namespace worker {

class ServiceWorker;

class WorkerRegistryOwner : public RegistryOwner, public RuleContext {
public:
    explicit WorkerRegistryOwner(std::weak_ptr<ServiceWorker> sw);

    std::shared_ptr<Environ> environ() override;
    RegistryDefaults defaults() override;
    void FatalError(const std::string& code, const std::string& message) override;
    RuleContext& ruleContext() override { return *this; }
    std::shared_ptr<RegistryTransports> transports() override;

    std::string tokenClaim(const std::string& name) override;
    std::string sessionValue(const std::string& key) override;
    std::string secureValue(const std::string& key) override;
    std::string envValue(const std::string& key) override;

private:
    std::weak_ptr<ServiceWorker> sw_;
};

} // namespace worker
