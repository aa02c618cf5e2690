/*
 * Renders pages ahead of time and keeps each one, with its view or error, under a key made from
 * host and path. A request passes through a serial queue, where the task is checked and stored, to
 * the main queue, where the instance is created and starts rendering. When the page is wanted,
 * renderFromCache replays the stored view and error to the instance's handlers, releases the held
 * UI work on the component thread and then runs the held module calls on the bridge thread. One
 * mutex guards the task map and the tasks' changing fields; callbacks and page code are called
 * without it.
 */
#include "engine/runtime/prerender/VLPrerenderManager.h"

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/URL.h"

#include <vector>

namespace {

constexpr const char* kSwitchKey = "iOS_vell_prerender_config.is_switch_on";
constexpr const char* kCacheTimeKey = "iOS_vell_prerender_config.cacheTime";
constexpr const char* kMaxCacheNumKey = "iOS_vell_prerender_config.max_cache_num";
constexpr const char* kUrlsKey = "iOS_vell_prerender_config.urls";
constexpr int64_t kDefaultCacheTime = 300000;
constexpr int64_t kDefaultMaxCacheNumber = 5;

// One message covers each failure, so a bad URL, a switched-off feature and a full cache look the
// same to the caller.
platform::Value result(const std::string& url, bool success) {
    return platform::Value::dictionary(
        {{"url", url}, {"message", success ? "success" : "internal_error"}, {"result", success ? "success" : "error"}});
}

void answer(const VLPrerenderManager::Callback& callback, const std::string& url, bool success) {
    if (callback) {
        callback(result(url, success));
    }
}

// A configured number; a missing value or 0 keeps the default.
int64_t configuredNumber(const char* key, int64_t fallback) {
    const int64_t value = VLConfigValueForKey(key, platform::Value(fallback)).integerValue();
    return value == 0 ? fallback : value;
}

} // namespace

VLPrerenderManager::VLPrerenderManager(Key) : queue_(platform::DispatchQueue::serial("Prerender")) {}

// The manager has to be owned by a shared_ptr, because prerender and renderFromCache call
// weak_from_this, which gives an empty pointer otherwise.
std::shared_ptr<VLPrerenderManager> VLPrerenderManager::sharedInstance() {
    static platform::Immortal<std::shared_ptr<VLPrerenderManager>> instance(
        std::make_shared<VLPrerenderManager>(Key()));
    // Installed on every first use after a reset of the slot, so the bridge and the page close reach it.
    auto manager = instance.get();
    if (VLPrerenderManagerInterface::shared() != manager) {
        VLPrerenderManagerInterface::setShared(manager);
    }
    return manager;
}

// The query plays no part, so two URLs that differ just there share one task. A URL that cannot be
// parsed gives an empty key, which matches no stored task: a stored key holds at least the slash.
std::string VLPrerenderManager::getTaskKeyFromUrl(const std::string& url) {
    if (url.empty()) {
        return "";
    }
    auto parsed = platform::URL::make(url);
    if (!parsed) {
        return "";
    }
    return parsed->host().value_or("") + "/" + parsed->path();
}

void VLPrerenderManager::addTask(const std::string& url, const std::string& instanceId, Callback callback) {
    queueTask(url, instanceId, false, std::move(callback));
}

// The empty parent id keeps the task from being removed along with a page that has an id, and the
// true flag lets isTaskReady accept it after its cache time.
void VLPrerenderManager::addGlobalTaskStatic(const std::string& url, Callback callback) {
    queueTask(url, "", true, std::move(callback));
}

void VLPrerenderManager::queueTask(const std::string& url, const std::string& instanceId, bool isCache,
                                   Callback callback) {
    // A URL that cannot be parsed is answered at once on the caller's thread; later answers come
    // from the manager's queue.
    if (!platform::URL::make(url)) {
        answer(callback, url, false);
        return;
    }
    auto manager = sharedInstance();
    std::weak_ptr<VLPrerenderManager> weak = manager;
    manager->queue_->async([weak, url, instanceId, isCache, callback] {
        if (auto self = weak.lock()) {
            self->prerender(url, instanceId, isCache, callback);
        }
    });
}

void VLPrerenderManager::prerender(const std::string& url, const std::string& instanceId, bool isCache,
                                   Callback callback) {
    auto parsed = platform::URL::make(url);
    // The switch is read when the queued job runs, so turning it off also stops requests that are
    // still waiting.
    if (!parsed || parsed->absoluteString().empty() || !isSwitchOn()) {
        answer(callback, url, false);
        return;
    }
    auto task = std::make_shared<VLPrerenderTask>();
    // The age counts from here, before the page has begun to render, so rendering time is part of
    // it.
    task->beginDate = platform::Clock::current()->now();
    task->cacheTime = configuredNumber(kCacheTimeKey, kDefaultCacheTime);
    task->parentInstanceId = instanceId;
    task->url = url;
    task->isCache = isCache;
    const std::string key = getTaskKeyFromUrl(url);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The limit is read afresh for each request. With 5 allowed and 4 stored the new task
        // becomes the fifth; with 5 stored it is refused, even if its key is among them.
        maxCacheNumber_ = configuredNumber(kMaxCacheNumKey, kDefaultMaxCacheNumber);
        // A full cache stores nothing; the caller hears the failure rather than waiting for an answer.
        if (static_cast<uint64_t>(prerenderTasks_.size()) >= static_cast<uint64_t>(maxCacheNumber_)) {
            task.reset();
        } else {
            prerenderTasks_[key] = task;
        }
    }
    // Null here means the cache was full. The answer waits until the lock is released, so the
    // callback may call the manager again.
    if (!task) {
        answer(callback, url, false);
        return;
    }

    std::weak_ptr<VLPrerenderManager> weak = weak_from_this();
    const platform::URL pageURL = *parsed;
    platform::DispatchQueue::main()->async([weak, task, key, pageURL, url] {
        auto instance = VLSDKInstance::create();
        // Set before rendering starts, so the page counts as prerendered from its first call;
        // renderFromCache clears the mark.
        instance->setNeedPrerender(true);
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> guard(self->mutex_);
            task->instance = instance;
        }
        // The handlers find the task by key instead of capturing it. The task owns the instance
        // and the instance owns the handlers, so a captured task would form a cycle that is never
        // freed. A view arriving after the task was removed is ignored.
        instance->setOnCreate([weak, key](const std::shared_ptr<platform::View>& view) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::lock_guard<std::mutex> guard(self->mutex_);
            auto found = self->prerenderTasks_.find(key);
            if (found != self->prerenderTasks_.end()) {
                found->second->view = view;
            }
        });
        instance->setOnFailed([weak, key](const platform::Error& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::lock_guard<std::mutex> guard(self->mutex_);
            auto found = self->prerenderTasks_.find(key);
            if (found != self->prerenderTasks_.end()) {
                // The failure is kept with the task, which stays in the map, so that
                // renderFromCache can pass it on later.
                found->second->error = error;
            }
        });
        instance->renderWithURL(pageURL, platform::Value::dictionary({{"bundleUrl", url}}), platform::Value());
    });
    // Success means that the task was accepted and rendering was queued. The page may still fail
    // afterwards, which is reported through errorFromUrl.
    answer(callback, url, true);
}

bool VLPrerenderManager::isSwitchOn() const {
    return VLConfigValueForKey(kSwitchKey, platform::Value(true)).boolValue();
}

// The caller must hold mutex_. Taking it here would deadlock, since the callers already have it
// and it is not recursive.
std::shared_ptr<VLPrerenderTask> VLPrerenderManager::taskForKey(const std::string& key) {
    auto found = prerenderTasks_.find(key);
    return found == prerenderTasks_.end() ? nullptr : found->second;
}

bool VLPrerenderManager::isTaskReady(const std::string& url) {
    if (url.empty() || !isSwitchOn()) {
        return false;
    }
    const double now = platform::Clock::current()->now();
    std::lock_guard<std::mutex> guard(mutex_);
    auto task = taskForKey(getTaskKeyFromUrl(url));
    if (!task) {
        return false;
    }
    // cacheTime counts seconds: the default 300000 keeps a page for about 83 hours.
    const double elapsed = now - task->beginDate;
    // With the default of 300000, an age of exactly 300000 is still in time. Past that a page
    // added by addTask is no longer ready, while a global one is as long as it has a view.
    if (elapsed > static_cast<double>(task->cacheTime)) {
        return task->isCache && task->view != nullptr;
    }
    return task->view != nullptr;
}

// Tells whether an entry exists, even one that is expired or has no view yet; isTaskReady is the
// stricter question.
bool VLPrerenderManager::hasTask(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    return taskForKey(getTaskKeyFromUrl(url)) != nullptr;
}

bool VLPrerenderManager::isTaskExistInConfig(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    auto handler = VLHandlerFactory::handlerForProtocol<VLConfigCenterProtocol>();
    if (!handler || !handler->answers(VLConfigCenterProtocol::Operation::ConfigForKey)) {
        return false;
    }
    if (!handler->configForKey(kSwitchKey, platform::Value(true), nullptr).boolValue()) {
        return false;
    }
    // The configured list is text that has to parse to a JSON array; anything else counts as no
    // list.
    platform::Value list = VLUtility::JSONObject(handler->configForKey(kUrlsKey, platform::Value(), nullptr));
    if (!list.isArray()) {
        return false;
    }
    // Entries are compared by task key, so a configured URL also matches one with a different
    // query.
    const std::string key = getTaskKeyFromUrl(url);
    for (size_t i = 0; i < list.count(); ++i) {
        const platform::Value element = list[i];
        if (element.isString() && getTaskKeyFromUrl(element.string()) == key) {
            return true;
        }
    }
    return false;
}

void VLPrerenderManager::renderFromCache(const std::string& url) {
    if (!isTaskReady(url)) {
        return;
    }
    std::shared_ptr<VLSDKInstance> instance;
    std::shared_ptr<platform::View> view;
    std::optional<platform::Error> error;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Looked up again because isTaskReady has released the lock, and the task may have been
        // removed in between.
        auto task = taskForKey(getTaskKeyFromUrl(url));
        if (!task || !task->instance) {
            return;
        }
        instance = task->instance;
        view = task->view;
        error = task->error;
    }
    // Calls the handler the instance has now, so whoever shows the page must set its own before
    // this. It runs without mutex_, because the handlers set in prerender lock it themselves.
    if (auto onCreate = instance->onCreate()) {
        onCreate(view);
    }
    // Comes after the view, and is reached just for a page that has one, since isTaskReady demands
    // a view.
    if (error) {
        if (auto onFailed = instance->onFailed()) {
            onFailed(*error);
        }
    }
    // The held calls run only after the UI work is released and the mark cleared, so that nothing the
    // page calls from then on is held again and left waiting.
    std::weak_ptr<VLPrerenderManager> weak = weak_from_this();
    VLPerformBlockOnComponentThread([weak, instance, url] {
        auto manager = instance->componentManager();
        manager->startComponentTasks();
        manager->executePrerenderUITask(url);
        instance->setNeedPrerender(false);
        // Posted from inside the component block, after the mark is cleared, so the held calls
        // cannot start before the UI work has been released.
        VLBridgeManagerInterface::shared()->performBlockOnBridgeThreadForInstance(
            [weak, url] {
                if (auto self = weak.lock()) {
                    self->excuteModuleTasksForUrl(url);
                }
            },
            instance->instanceId());
    });
}

// Neither the age nor the switch is checked here; a caller that cares asks isTaskReady first.
std::shared_ptr<platform::View> VLPrerenderManager::viewFromUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto task = taskForKey(getTaskKeyFromUrl(url));
    return task ? task->view : nullptr;
}

std::optional<platform::Error> VLPrerenderManager::errorFromUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto task = taskForKey(getTaskKeyFromUrl(url));
    return task ? task->error : std::nullopt;
}

std::shared_ptr<VLSDKInstance> VLPrerenderManager::instanceFromUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto task = taskForKey(getTaskKeyFromUrl(url));
    return task ? task->instance : nullptr;
}

void VLPrerenderManager::storePrerenderModuleTasks(const std::shared_ptr<VLModuleMethod>& method,
                                                   const std::string& url) {
    if (!method) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Without a task for the URL there is nowhere to hold the call, and it is not kept.
    if (auto task = taskForKey(getTaskKeyFromUrl(url))) {
        task->moduleTasks.push_back(method);
    }
}

void VLPrerenderManager::excuteModuleTasksForUrl(const std::string& url) {
    std::vector<std::shared_ptr<VLModuleMethod>> calls;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto task = taskForKey(getTaskKeyFromUrl(url))) {
            // Taken out of the task, so that a call held back once runs once.
            calls.swap(task->moduleTasks);
        }
    }
    // Run in the order they were stored and without the lock, so a call may itself use the
    // manager.
    for (const auto& call : calls) {
        call->invoke();
    }
}

void VLPrerenderManager::removePrerenderTaskforUrl(const std::string& url) {
    if (url.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Just drops the entry. Unlike removeTask it does not destroy the instance, so a page that
    // someone else holds lives on.
    prerenderTasks_.erase(getTaskKeyFromUrl(url));
}

void VLPrerenderManager::destroyTask(const std::string& instanceId) {
    // The tasks are gathered first, because removeTask locks mutex_ itself and erases from the map
    // that the loop walks.
    std::vector<std::shared_ptr<VLPrerenderTask>> children;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [key, task] : prerenderTasks_) {
            if (task->parentInstanceId == instanceId) {
                children.push_back(task);
            }
        }
    }
    for (const auto& task : children) {
        removeTask(task);
    }
}

void VLPrerenderManager::removeTask(const std::shared_ptr<VLPrerenderTask>& task) {
    if (!task) {
        return;
    }
    std::shared_ptr<VLSDKInstance> instance;
    std::string url;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        instance = task->instance;
        url = task->url;
    }
    // Destroyed without the lock, so closing the page may call back into the manager.
    if (instance) {
        instance->destroyInstance();
    }
    if (!url.empty()) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = prerenderTasks_.find(getTaskKeyFromUrl(url));
        // The key may by now belong to a newer task for the same page; comparing the pointers
        // makes sure that just this task is erased.
        if (found != prerenderTasks_.end() && found->second == task) {
            prerenderTasks_.erase(found);
        }
    }
}

size_t VLPrerenderManager::taskCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return prerenderTasks_.size();
}

// The limit read by the latest request, which may differ from what is configured now.
int64_t VLPrerenderManager::maxCacheNumber() {
    std::lock_guard<std::mutex> guard(mutex_);
    return maxCacheNumber_;
}

void VLPrerenderManager::resetForTesting() {
    std::lock_guard<std::mutex> guard(mutex_);
    prerenderTasks_.clear();
    maxCacheNumber_ = kDefaultMaxCacheNumber;
}
