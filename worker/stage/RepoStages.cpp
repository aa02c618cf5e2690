/*
 * Lets a repository record answer stage lookups by wrapping it in a short-lived source that hands
 * its id, index text, proxy and worker to the shared GetStage.
 */
#include "worker/stage/RepoStages.h"

#include "worker/proxy/Proxy.h"
#include "worker/repo/Repo.h"
#include "worker/runtime/Runtime.h"
#include "worker/stage/StageRecord.h"

namespace worker {
namespace {

class RepoStageSource : public StageRepo {
public:
    explicit RepoStageSource(Repo& repo) : repo_(repo) {}
    std::string stageRepoId() override { return repo_.id(); }
    std::string stageIndexData() override {
        Result<Bytes> data = repo_.getData(false);
        // A failed load becomes an empty index here, not an error.
        return data.ok() ? ByteToStr(data.value) : std::string();
    }
    std::shared_ptr<Proxy> stageProxy() override { return repo_.proxy(); }
    std::shared_ptr<ServiceWorker> stageWorker() override {
        // The repository's proxy refers to the worker that made it.
        std::shared_ptr<Proxy> proxy = repo_.proxy();
        std::shared_ptr<ServiceWorker> sw;
        if (proxy) {
            std::shared_lock lock(proxy->mutex());
            // Read under the proxy's shared lock; an expired worker gives null, and the default
            // worker steps in.
            sw = proxy->sw.lock();
        }
        return sw ? sw : Runtime::Get().defaultSW();
    }

private:
    // Not owned; the source lives only within GetRepoStage.
    Repo& repo_;
};

} // namespace

Result<Event> GetRepoStage(Repo& repo, const std::string& stageId) {
    RepoStageSource source(repo);
    return GetStage(source, stageId);
}

} // namespace worker
