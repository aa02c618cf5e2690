// The bridge manager's two loads through the resource loader: a page's script by URL, and a service's
// script by URL.

#include "engine/runtime/bridge/VLBridgeManager.h"

void VLBridgeManager::DownloadJS(const std::string& instanceId, const std::string& url, VLScriptCompletion completion) {
    (void)instanceId, (void)url;
    if (completion) {
        completion(std::nullopt);
    }
}

void VLBridgeManager::registerServiceWithServiceUrl(const std::string& name, const std::string& url,
                                                    const platform::Value& options, VLBoolCompletion completion) {
    (void)name, (void)url, (void)options;
    if (completion) {
        completion(false);
    }
}
