#pragma once
// Renders pages ahead of display so that opening them later shows a finished view at once. A task per
// URL key (host "/" path) holds a page instance marked needPrerender; renderFromCache hands a ready page
// over and releases the UI work and module calls it kept. Switches come from the configuration handler
// when one answers, else the defaults.

#include "engine/runtime/base/VLPrerenderManagerInterface.h"
#include "engine/runtime/prerender/VLPrerenderTask.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class VLSDKInstance;

namespace platform {
class DispatchQueue;
class View;
} // namespace platform

class VLPrerenderManager : public VLPrerenderManagerInterface, public std::enable_shared_from_this<VLPrerenderManager> {
public:
    // Callback(result dictionary {"url", "message", "result"}).
    using Callback = VLPrerenderManagerInterface::Callback;

    // The process-wide manager; installs itself in the runtime's prerender slot on first use.
    static std::shared_ptr<VLPrerenderManager> sharedInstance();

    // "host/path": the path keeps its leading "/"; "" for no URL or one that does not parse.
    static std::string getTaskKeyFromUrl(const std::string& url);

    // Queue a prerender of the URL on the manager's queue: a page's child (not kept past cacheTime), or a
    // global one (parent "", kept). An unparsable URL gets the failure dictionary at once.
    static void addTask(const std::string& url, const std::string& instanceId, Callback callback);
    static void addGlobalTaskStatic(const std::string& url, Callback callback);
    // Whether the URL is in the configured "urls" list (no configuration handler: never).
    static bool isTaskExistInConfig(const std::string& url);
    static bool isTaskReadyStatic(const std::string& url) { return sharedInstance()->isTaskReady(url); }
    static std::shared_ptr<VLSDKInstance> instanceFromUrlStatic(const std::string& url) {
        return sharedInstance()->instanceFromUrl(url);
    }

    // The work of addTask on the manager's queue.
    void prerender(const std::string& url, const std::string& instanceId, bool isCache, Callback callback);
    bool isSwitchOn() const;
    bool isTaskReady(const std::string& url);
    // Whether a task for the URL's key is held.
    bool hasTask(const std::string& url);
    // Hands a ready page over: the instance's onCreate and onFailed, then the UI work on the component
    // thread and the held module calls on the instance's bridge thread.
    void renderFromCache(const std::string& url);
    std::shared_ptr<platform::View> viewFromUrl(const std::string& url);
    std::optional<platform::Error> errorFromUrl(const std::string& url);
    std::shared_ptr<VLSDKInstance> instanceFromUrl(const std::string& url);
    // Runs the held module calls of the URL's task in order.
    void excuteModuleTasksForUrl(const std::string& url);
    // Destroys the task's instance and drops the task.
    void removeTask(const std::shared_ptr<VLPrerenderTask>& task);
    size_t taskCount();
    int64_t maxCacheNumber();

    // The runtime's side (the bridge's held calls and the page close).
    void storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>& method, const std::string& url) override;
    bool isTaskExist(const std::string& url) override { return isTaskExistInConfig(url); }
    void removePrerenderTaskforUrl(const std::string& url) override;
    void destroyTask(const std::string& instanceId) override;
    void addGlobalTask(const std::string& url, Callback callback) override { addGlobalTaskStatic(url, callback); }

    // Drops every task (instances are not destroyed) and the limit read from configuration.
    void resetForTesting();

    struct Key {
        explicit Key() = default;
    };
    explicit VLPrerenderManager(Key);

private:
    static void queueTask(const std::string& url, const std::string& instanceId, bool isCache, Callback callback);
    std::shared_ptr<VLPrerenderTask> taskForKey(const std::string& key);

    std::shared_ptr<platform::DispatchQueue> queue_;
    std::mutex mutex_; // guards the table, every task's fields and the limit
    std::map<std::string, std::shared_ptr<VLPrerenderTask>> prerenderTasks_;
    int64_t maxCacheNumber_ = 5;
};
