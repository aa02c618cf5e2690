#pragma once
// A prerender manager for runtime tests: records every call as one line ("store dom.x https://…",
// "isTaskExist https://…") and answers isTaskExist from a set the test fills. Installs itself for its
// lifetime.

#include "engine/runtime/base/VLPrerenderManagerInterface.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vltest {

class FakePrerenderManager : public VLPrerenderManagerInterface {
public:
    static std::shared_ptr<FakePrerenderManager> install();

    void storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>& method, const std::string& url) override;
    bool isTaskExist(const std::string& url) override;
    void removePrerenderTaskforUrl(const std::string& url) override;
    void destroyTask(const std::string& instanceId) override;
    void addGlobalTask(const std::string& url, Callback callback) override;

    void addConfiguredUrl(const std::string& url);
    std::vector<std::string> calls() const;

private:
    void record(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> configured_;
};

} // namespace vltest
