#pragma once
// What the runtime asks of the prerender manager: whether a URL has a prerender task, dropping a page's
// tasks when it closes, and queueing a URL to be prerendered again. The prerender manager installs
// itself; until then VLPlainPrerenderManager has no task and drops every call.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

class VLPrerenderManagerInterface {
public:
    using Callback = std::function<void(const platform::Value& result)>;

    virtual ~VLPrerenderManagerInterface() = default;

    virtual bool isTaskExist(const std::string& url) = 0;
    virtual void removePrerenderTaskforUrl(const std::string& url) = 0;
    virtual void destroyTask(const std::string& instanceId) = 0;
    virtual void addGlobalTask(const std::string& url, Callback callback) = 0;
    virtual void storePrerenderModuleTasks(const platform::Value& tasks, const std::string& url) = 0;

    static std::shared_ptr<VLPrerenderManagerInterface> shared();
    static void setShared(std::shared_ptr<VLPrerenderManagerInterface> object);
    static void resetForTesting();
};

class VLPlainPrerenderManager : public VLPrerenderManagerInterface {
public:
    bool isTaskExist(const std::string&) override { return false; }
    void removePrerenderTaskforUrl(const std::string&) override {}
    void destroyTask(const std::string&) override {}
    void addGlobalTask(const std::string&, Callback) override {}
    void storePrerenderModuleTasks(const platform::Value&, const std::string&) override {}
};
