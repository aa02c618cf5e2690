// Routes the life cycle of pages handed to data-render plug-ins: handlers by render-strategy name
// (guarded by a mutex) and the handler that owns each page.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "engine/core/skiel/DataRenderHandler.h"

namespace VellCore {

class SkielBridge {
public:
    static SkielBridge& GetInstance();

    void set_data_render_handler(const std::string& name, DataRenderHandler* handler);
    DataRenderHandler* get_data_render_handler(const std::string& name);
    DataRenderHandler* data_render_handler(const std::string& pageId) const;

    // A second page of the same id is logged and ignored; a strategy without a handler is reported
    // to the platform side and creates nothing.
    void CreatePage(const std::string& renderStrategy, const std::string& pageId, const std::string& func,
                    const std::string& script, size_t scriptLength, const std::string& opts,
                    const std::string& initData, const std::string& extendsApi, const PageCallback& callback);
    bool RefreshPage(const std::string& pageId, const std::string& data);
    // The handler's own result; the page is forgotten either way.
    bool DestroyPage(const std::string& pageId);
    void UpdateComponentData(const std::string& pageId, const std::string& componentId, const std::string& json);
    bool CallSkielTaskFromVell(const char* pageId, const std::string& task, const std::string& options);

    void resetForTesting();

private:
    SkielBridge() = default;
    std::mutex mutex_;
    std::map<std::string, DataRenderHandler*> handlers_;
    std::map<std::string, DataRenderHandler*> pages_;
};

} // namespace VellCore
