// VLSDKInstance: fetching the page bundle through the resource loader.

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"

void VLSDKInstance::downloadBundle(const platform::URL& url, const std::string&, bool, const platform::Value& options,
                                   const platform::Value& data) {
    setScriptURL(url);
    std::lock_guard<std::mutex> guard(mutex_);
    options_ = options;
    jsData_ = data;
}

void VLSDKInstance::reload(bool) {
    if (!scriptURL()) {
        VL_LOG_ERROR("No script URL found while reloading!");
    }
}
