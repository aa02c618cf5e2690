// The service worker as the central configuration's owner: its environment and secure store, the
// loaded registry's central cipher and settings, the central GET, the application-asset lookup,
// the rule state of the worker, the UpdateError question on its event queue, its slept mark, its
// clock offset and its start-up chain.
#pragma once

#include <filesystem>
#include <memory>

#include "worker/central/CentralOwner.h"
#include "worker/registry/WorkerRegistryOwner.h"

namespace worker {

class ServiceWorker;

class WorkerCentralOwner : public CentralOwner {
public:
    // assetRoot holds the application's "assets" folder; empty for the working directory. Installs
    // the central GET's ETag step on the worker's cache folder.
    WorkerCentralOwner(std::weak_ptr<ServiceWorker> sw, std::filesystem::path assetRoot = {});

    std::shared_ptr<Environ> environ() override;
    std::string secureString(const std::string& key) override;
    std::string registryString(const std::string& key) override;
    std::string registryTimeSyncUrl() override;
    std::string centralAlg() override;
    Bytes centralKey() override;
    Result<Bytes> centralGet(const std::string& url) override;
    // "assets"/name below the asset root; a name beginning with "/" as it stands.
    Result<Bytes> readAsset(const std::string& name) override;
    RuleContext& ruleContext() override { return rules_; }
    bool ask(const Event& question) override;
    bool slept() override;
    void setTimediff(std::int64_t seconds) override;
    void setStartupChain(std::vector<Event> chain) override;

private:
    std::weak_ptr<ServiceWorker> sw_;
    WorkerRegistryOwner rules_;
    std::filesystem::path assetRoot_;
};

} // namespace worker
