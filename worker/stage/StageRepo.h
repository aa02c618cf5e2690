// What a stage record needs of its repository: the repository id, the index data it lists its
// stages in and the local proxy its pages are served from. The repository record provides it.
#pragma once

#include <memory>
#include <string>

namespace worker {

class Proxy;
class ServiceWorker;

class StageRepo {
public:
    virtual ~StageRepo() = default;
    virtual std::string stageRepoId() = 0;
    // The repository index as JSON text; empty when it cannot be loaded.
    virtual std::string stageIndexData() = 0;
    // The repository's local proxy; null while the repository has none.
    virtual std::shared_ptr<Proxy> stageProxy() = 0;
    // The worker whose session token, rules and auth chain the stage's checks use; may be null.
    virtual std::shared_ptr<ServiceWorker> stageWorker() = 0;
};

} // namespace worker
