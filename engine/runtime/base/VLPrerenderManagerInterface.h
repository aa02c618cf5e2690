#pragma once
// What the bridge and the page close ask of the prerender manager: keeping a module call of a page that
// is being prerendered, and the page-close steps (is the URL configured for prerendering, drop its task,
// destroy the page's child tasks, queue the URL again). The prerender manager installs itself; until then
// VLPlainPrerenderManager drops every call and answers NO.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

class VLModuleMethod;

class VLPrerenderManagerInterface {
public:
    using Callback = std::function<void(const platform::Value& result)>;

    virtual ~VLPrerenderManagerInterface() = default;

    // Keeps the module call for the page prerendered from the URL; dropped without a task for it.
    virtual void storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>& method, const std::string& url) = 0;
    // Whether the URL is in the configured prerender list.
    virtual bool isTaskExist(const std::string& url) = 0;
    virtual void removePrerenderTaskforUrl(const std::string& url) = 0;
    // Destroys every task whose parent is the page.
    virtual void destroyTask(const std::string& instanceId) = 0;
    // Prerenders the URL again for its next opening; the callback (optional) hears a failure.
    virtual void addGlobalTask(const std::string& url, Callback callback) = 0;

    static std::shared_ptr<VLPrerenderManagerInterface> shared();
    static void setShared(std::shared_ptr<VLPrerenderManagerInterface> object);
    static void resetForTesting();
};

class VLPlainPrerenderManager : public VLPrerenderManagerInterface {
public:
    void storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>&, const std::string&) override {}
    bool isTaskExist(const std::string&) override { return false; }
    void removePrerenderTaskforUrl(const std::string&) override {}
    void destroyTask(const std::string&) override {}
    void addGlobalTask(const std::string&, Callback) override {}
};
