/*
 * Answers a repository's requests by passing them to the service worker, the runtime or free
 * functions for downloads, events and proxies. The worker is held through a weak pointer that is
 * locked anew in each call needing it, so this object does not keep the worker alive. Once the
 * worker is gone, lookups give null or an empty string, writes are dropped and the slept mark
 * reads false.
 */
#include "worker/repo/WorkerRepoOwner.h"

#include <filesystem>

#include "worker/base/Task.h"
#include "worker/central/CentralFiles.h"
#include "worker/crypto/BuildInfo.h"
#include "worker/http/Downloads.h"
#include "worker/proxy/Proxy.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {

WorkerRepoOwner::WorkerRepoOwner(std::weak_ptr<ServiceWorker> sw) : sw_(std::move(sw)) {}

std::shared_ptr<Environ> WorkerRepoOwner::environ() {
    auto sw = sw_.lock();
    return sw ? sw->environ() : nullptr;
}

std::string WorkerRepoOwner::secureString(const std::string& key) {
    auto sw = sw_.lock();
    return sw ? sw->SecureGetString(key) : std::string();
}

void WorkerRepoOwner::setSecureString(const std::string& key, const std::string& value) {
    if (auto sw = sw_.lock()) {
        sw->SecureSetString(key, value);
    }
}

Result<Bytes> WorkerRepoOwner::download(const std::string& url) {
    return httpGet(url);
}

Result<Bytes> WorkerRepoOwner::readAsset(const std::string& name) {
    return readWholeFile(assetPath(name));
}

bool WorkerRepoOwner::ask(const Event& question) {
    return AskQuestion(question);
}

void WorkerRepoOwner::queueEvent(const Event& event) {
    QueueEvent(event);
}

std::string WorkerRepoOwner::platformType() {
    return Runtime::Get().osType();
}

std::string WorkerRepoOwner::launchModel() {
    return Runtime::Get().launchModel();
}

bool WorkerRepoOwner::debugBuild() {
    return isDebugBuild();
}

// The locked worker is passed on as it is, so NewProxy receives null once the worker has been
// destroyed.
std::shared_ptr<Proxy> WorkerRepoOwner::newProxy(const std::string& id, const std::string& target) {
    return NewProxy(id, target, sw_.lock());
}

void WorkerRepoOwner::startProxy(const std::shared_ptr<Proxy>& proxy) {
    // The lambda holds its own shared pointer, which keeps the proxy alive while Start() runs,
    // even if the caller lets go of it.
    Go("proxy " + proxy->repoid, [proxy] { proxy->Start(); });
}

bool WorkerRepoOwner::slept() {
    auto sw = sw_.lock();
    return sw && sw->slept();
}

std::shared_ptr<IsRepoStatus> WorkerRepoOwner::repoStatus() {
    return Runtime::Get().hosts().isRepoStatus;
}

std::shared_ptr<IsResourceStatus> WorkerRepoOwner::resourceStatus() {
    return Runtime::Get().hosts().isResourceStatus;
}

} // namespace worker
