#pragma once
// A render plug-in: an object that may take over the rendering of a page (by URL or by options) and that
// hears of every module and component registration. Plug-ins come from outside the engine; every
// operation is optional and answers "not handled" by default.

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

class VLRenderPluginProtocol {
public:
    virtual ~VLRenderPluginProtocol() = default;

    // Whether the plug-in renders a page with these options.
    virtual bool renderWithOption(const platform::Value& options) {
        (void)options;
        return false;
    }
    // The URL to render instead, when the plug-in takes the page.
    virtual std::optional<std::string> renderWithURL(const std::string& url) {
        (void)url;
        return std::nullopt;
    }
    virtual bool isRegisterModules() { return false; }
    virtual bool isRegisterComponents() { return false; }
    // Module method maps, component descriptions; called on the component thread.
    virtual void registerModules(const platform::Value& modules) { (void)modules; }
    virtual void registerComponents(const platform::Value& components) { (void)components; }

    // Page work handed to the plug-in (component thread).
    virtual void createPage(const std::string& instanceId, const std::string& contents, const platform::Value& options,
                            const platform::Value& data) {
        (void)instanceId, (void)contents, (void)options, (void)data;
    }
    virtual void refreshInstance(const std::string& instanceId, const std::string& jsonData) {
        (void)instanceId, (void)jsonData;
    }
    virtual void updateInstance(const std::string& instanceId, const std::string& componentId,
                                const std::string& jsonData) {
        (void)instanceId, (void)componentId, (void)jsonData;
    }
    // Whether the plug-in runs the page's script (so the script hears of its destruction).
    virtual bool isSupportExecScript() { return false; }
    virtual bool isSupportFireEvent() { return false; }
    virtual void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& event,
                           const platform::Value& args, const platform::Value& domChanges) {
        (void)instanceId, (void)ref, (void)event, (void)args, (void)domChanges;
    }
    // Whether the plug-in renders the downloaded bundle as data, without the framework script.
    virtual bool isSkipJSFramework() { return false; }
    // A plug-in that runs scripts downloads and runs the page itself: options hold "jsData".
    virtual void downloadAndExecScript(const std::string& instanceId, const platform::Value& options) {
        (void)instanceId, (void)options;
    }
    virtual bool isSupportInvokeJSCallBack() { return false; }
    virtual void invokeCallBack(const std::string& instanceId, const std::string& function, const platform::Value& args,
                                bool keepAlive) {
        (void)instanceId, (void)function, (void)args, (void)keepAlive;
    }
};

using VLRenderPluginRegistry = platform::ClassRegistry<VLRenderPluginProtocol>;
