// What the service worker needs of the central configuration: whether its document is held, the
// start-up chain, the repositories with their proxies and the top-level members. The central
// configuration provides it; until it does, the worker has none and behaves as before any load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "worker/base/Error.h"
#include "worker/event/Event.h"
#include "worker/proxy/Proxy.h"

namespace worker {

class CentralLink {
public:
    virtual ~CentralLink() = default;
    // True once a central document is held.
    virtual bool HasDocument() = 0;
    // False while the repository map is not set.
    virtual bool HasRepos() = 0;
    // Repository ids in map order.
    virtual std::vector<std::string> RepoIds() = 0;
    // The proxy of a repository; null for an unknown id.
    virtual std::shared_ptr<Proxy> RepoProxy(const std::string& id) = 0;
    virtual std::string DefaultRepoId() = 0;
    // The launch Event of a stage id (GetStage); until the central configuration provides it,
    // every id fails to resolve.
    virtual Result<Event> GetStage(const std::string& id) {
        return {{}, Error::New("ERROR: No such repo or stage found: " + id)};
    }
    // The resolved chain of that name (GetChain).
    virtual std::vector<Event> GetChain(const std::string& name) = 0;
    // The raw JSON text of a top-level member; empty when absent.
    virtual std::string GetCentralString(const std::string& key) = 0;
    // The gateway URL of the device record; empty for none.
    virtual std::string GatewayUrl() = 0;
    // One prefetch pass of a repository (force: ignore the interval).
    virtual void Prefetch(const std::string& repoId, bool force) = 0;
};

} // namespace worker
