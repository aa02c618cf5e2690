/*
 * Logs prerender requests without running them, and answers whether a task exists from a set of
 * urls that the test fills.
 */
#include "tests/support/engine-runtime/FakePrerenderManager.h"

#include "engine/runtime/module/VLModuleMethod.h"

namespace vltest {

std::shared_ptr<FakePrerenderManager> FakePrerenderManager::install() {
    auto manager = std::make_shared<FakePrerenderManager>();
    // The shared slot and the caller get the same object, so the test reads the calls the runtime
    // makes.
    VLPrerenderManagerInterface::setShared(manager);
    return manager;
}

void FakePrerenderManager::storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>& method,
                                                     const std::string& url) {
    // Method "x" of module "dom" gives "store dom.x " and the url; a null method gives "-" in
    // place of the name.
    record("store " + (method ? method->moduleName() + "." + method->methodName() : std::string("-")) + " " + url);
}

bool FakePrerenderManager::isTaskExist(const std::string& url) {
    record("isTaskExist " + url);
    std::lock_guard<std::mutex> guard(mutex_);
    // The url must match an added one exactly, query included.
    return configured_.count(url) > 0;
}

void FakePrerenderManager::removePrerenderTaskforUrl(const std::string& url) {
    // Leaves the configured set alone, so isTaskExist() still answers true afterwards for an added
    // url.
    record("removePrerenderTaskforUrl " + url);
}

void FakePrerenderManager::destroyTask(const std::string& instanceId) {
    record("destroyTask " + instanceId);
}

void FakePrerenderManager::addGlobalTask(const std::string& url, Callback) {
    // The callback is dropped and never run.
    record("addGlobalTask " + url);
}

void FakePrerenderManager::addConfiguredUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    configured_.insert(url);
}

std::vector<std::string> FakePrerenderManager::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void FakePrerenderManager::record(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(line));
}

} // namespace vltest
