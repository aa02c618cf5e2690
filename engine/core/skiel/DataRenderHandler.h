// A data-render plug-in's handler, registered under a render-strategy name: it runs the pages the core
// hands it instead of the script side. No handler is part of this system.
#pragma once

#include <functional>
#include <string>

namespace VellCore {

// Called with (script, bundle type) when a page's bundle is ready.
using PageCallback = std::function<void(const std::string&, const std::string&)>;

class DataRenderHandler {
public:
    virtual ~DataRenderHandler() = default;
    virtual void CreatePage(const std::string& pageId, const std::string& func, const std::string& script,
                            size_t scriptLength, const std::string& opts, const std::string& initData,
                            const std::string& extendsApi, PageCallback callback) = 0;
    virtual bool RefreshPage(const std::string& pageId, const std::string& data) = 0;
    virtual bool DestroyPage(const std::string& pageId) = 0;
    virtual void UpdateComponentData(const std::string& pageId, const std::string& componentId,
                                     const std::string& json) = 0;
    // A null page id asks any handler.
    virtual bool CallSkielTaskFromVell(const char* pageId, const std::string& task, const std::string& options) = 0;
};

} // namespace VellCore
