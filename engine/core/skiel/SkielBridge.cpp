/*
 * Hands the calls for a page to the plug-in handler chosen when the page was created. CreatePage
 * looks the handler up by render strategy and records it under the page id; refresh, data updates
 * and tasks then find it by that id until DestroyPage drops the entry. Both maps hold plain
 * pointers, so whoever registers a handler keeps owning it and must keep it alive while it is
 * registered or has pages.
 */
#include "engine/core/skiel/SkielBridge.h"

#include <vector>

#include "engine/core/base/CoreLog.h"
#include "engine/core/bridge/VellCoreManager.h"

namespace VellCore {

SkielBridge& SkielBridge::GetInstance() {
    static SkielBridge instance;
    return instance;
}

void SkielBridge::set_data_render_handler(const std::string& name, DataRenderHandler* handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registering a name again replaces its handler for new pages, while existing pages keep the
    // pointer recorded at their creation. A null handler reads back like an unknown name.
    handlers_[name] = handler;
}

// Takes the mutex itself, and std::mutex is not recursive, so it must not be called with the lock
// held.
DataRenderHandler* SkielBridge::get_data_render_handler(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = handlers_.find(name);
    return found == handlers_.end() ? nullptr : found->second;
}

DataRenderHandler* SkielBridge::data_render_handler(const std::string& pageId) const {
    const auto found = pages_.find(pageId);
    return found == pages_.end() ? nullptr : found->second;
}

void SkielBridge::CreatePage(const std::string& renderStrategy, const std::string& pageId, const std::string& func,
                             const std::string& script, size_t scriptLength, const std::string& opts,
                             const std::string& initData, const std::string& extendsApi, const PageCallback& callback) {
    // This check comes before the strategy lookup, so a repeated id leaves the first page with its
    // handler even when the new strategy differs.
    if (pages_.count(pageId) > 0) {
        if (ShouldLog(kLogLevelError)) {
            PrintLog(kLogLevelError, "VellCore", "skiel_bridge", 55, "ReCreate Page of InstanceId: %s", pageId.c_str());
        }
        return;
    }
    DataRenderHandler* handler = get_data_render_handler(renderStrategy);
    if (handler == nullptr) {
        const std::string message = "SkielBridge plugin not exist: " + renderStrategy;
        if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
            side->ReportException(pageId.c_str(), "CreateInstance", message.c_str());
        }
        if (ShouldLog(kLogLevelError)) {
            PrintLog(kLogLevelError, "VellCore", "skiel_bridge", 48, "%s", message.c_str());
        }
        return;
    }
    // The page is recorded before the handler runs, so a handler that calls back into the bridge
    // during creation already finds it.
    pages_[pageId] = handler;
    handler->CreatePage(pageId, func, script, scriptLength, opts, initData, extendsApi, callback);
}

// False means either that no handler owns the page or that the handler itself returned false.
bool SkielBridge::RefreshPage(const std::string& pageId, const std::string& data) {
    DataRenderHandler* handler = data_render_handler(pageId);
    return handler != nullptr && handler->RefreshPage(pageId, data);
}

bool SkielBridge::DestroyPage(const std::string& pageId) {
    DataRenderHandler* handler = data_render_handler(pageId);
    if (handler == nullptr) {
        return false;
    }
    // The entry is erased after the handler returns, so the page can still be looked up during its
    // own teardown. A false result erases it as well, and a second DestroyPage then returns false
    // without reaching the handler.
    const bool result = handler->DestroyPage(pageId);
    pages_.erase(pageId);
    return result;
}

void SkielBridge::UpdateComponentData(const std::string& pageId, const std::string& componentId,
                                      const std::string& json) {
    if (DataRenderHandler* handler = data_render_handler(pageId)) {
        handler->UpdateComponentData(pageId, componentId, json);
        return;
    }
    if (PlatformSide* side = VellCoreManager::Instance().platformSide()) {
        side->ReportException(pageId.c_str(), "UpdateComponentData",
                              "There is no data_render_handler when UpdateComponentData invoked");
    }
}

// With a page id, the task goes to that page's handler alone; with null, registered handlers are
// asked in name order until one accepts.
bool SkielBridge::CallSkielTaskFromVell(const char* pageId, const std::string& task, const std::string& options) {
    if (pageId != nullptr) {
        DataRenderHandler* handler = data_render_handler(pageId);
        return handler != nullptr && handler->CallSkielTaskFromVell(pageId, task, options);
    }
    // Working on a copy lets a handler register or look up handlers during the call without
    // deadlocking on the mutex.
    std::vector<DataRenderHandler*> handlers;
    {
        // The handlers are called outside the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [name, handler] : handlers_) {
            handlers.push_back(handler);
        }
    }
    for (DataRenderHandler* handler : handlers) {
        // With handlers "a", "b" and "c", where "a" returns false and "b" true, the result is true
        // and "c" is not asked.
        if (handler != nullptr && handler->CallSkielTaskFromVell(nullptr, task, options)) {
            return true;
        }
    }
    return false;
}

void SkielBridge::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.clear();
    pages_.clear();
}

} // namespace VellCore
