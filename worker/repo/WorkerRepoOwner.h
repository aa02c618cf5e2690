// The service worker as its repositories' owner: environment, secure store, the download through
// the host's resource delegate or the retrying client, the application-asset lookup, the event
// queue, the repository proxies started as tasks, the slept mark and the registered host receivers.
#pragma once

#include <memory>

#include "worker/repo/RepoOwner.h"

namespace worker {

class ServiceWorker;

class WorkerRepoOwner : public RepoOwner {
public:
    explicit WorkerRepoOwner(std::weak_ptr<ServiceWorker> sw);

    std::shared_ptr<Environ> environ() override;
    std::string secureString(const std::string& key) override;
    void setSecureString(const std::string& key, const std::string& value) override;
    Result<Bytes> download(const std::string& url) override;
    Result<Bytes> readAsset(const std::string& name) override;
    bool ask(const Event& question) override;
    void queueEvent(const Event& event) override;
    std::string platformType() override;
    std::string launchModel() override;
    bool debugBuild() override;
    std::shared_ptr<Proxy> newProxy(const std::string& id, const std::string& target) override;
    void startProxy(const std::shared_ptr<Proxy>& proxy) override;
    bool slept() override;
    std::shared_ptr<IsRepoStatus> repoStatus() override;
    std::shared_ptr<IsResourceStatus> resourceStatus() override;

private:
    std::weak_ptr<ServiceWorker> sw_;
};

} // namespace worker
