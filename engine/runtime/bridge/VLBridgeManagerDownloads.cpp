// The bridge manager's two loads through the resource loader: a page's script by URL, and a service's
// script by URL.

#include "engine/core/skiel/RequestHandler.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/bridge/VLCoreBundleDownload.h"
#include "engine/runtime/component/VLComponentManagerInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/PercentEncoding.h"

namespace {

// The body as UTF-8 text; none for no body or bytes that are not UTF-8.
std::optional<std::string> textOf(const VLResourceLoader::Data& data) {
    if (!data) {
        return std::nullopt;
    }
    // A body that is present but empty passes the null check and comes back as an empty text,
    // which callers treat as a loaded script, not as none.
    std::string text(data->begin(), data->end());
    if (!platform::isValidUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// A URL that is empty or does not parse is answered with none before this returns, on the caller's
// thread. Otherwise the answer comes from one of the two loader handlers, so the completion must
// cope with both timings.
void VLBridgeManager::DownloadJS(const std::string& instanceId, const std::string& url, VLScriptCompletion completion) {
    auto parsed = url.empty() ? std::nullopt : platform::URL::make(url);
    if (!parsed) {
        // An empty URL is turned away without a log line; only a text that fails to parse is
        // logged.
        if (!url.empty()) {
            VL_LOG_ERROR("Invalid script URL: %@", url);
        }
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    auto request = std::make_shared<VLResourceRequest>(*parsed);
    auto loader = VLResourceLoader::make(request);
    // The completion is captured by value because the handler can outlive this call and its
    // reference parameters. A body that is not UTF-8 ends here with none and does not reach the
    // page's failure report below, which belongs to failed loads.
    loader->setOnFinished([completion](const VLResourceLoader::Response&, const VLResourceLoader::Data& data) {
        if (completion) {
            completion(textOf(data));
        }
    });
    loader->setOnFailed([completion, instanceId, request](const platform::Error& error) {
        if (completion) {
            completion(std::nullopt);
        }
        // The page is looked up by id when the failure arrives, not when the load starts, so a
        // page that has gone by then gets no report. The completion has already had its none by
        // this point.
        auto instance = VLSDKManager::instanceForID(instanceId);
        auto manager = instance ? instance->componentManager() : nullptr;
        if (!manager || !manager->isValid()) {
            return;
        }
        const platform::Value& info = error.userInfo();
        // The texts live in this scope: the format's arguments only refer to them.
        const std::string url = request->url().absoluteString();
        const std::string reason = error.localizedDescription();
        const std::string detail = info.isNil() ? std::string("No message") : info.description();
        const std::string description =
            VLLogFormat::format("Request to %@ occurs an error:%@, info:%@", url, reason, detail);
        auto failure = platform::Error::withDescription("VLErrorDomain", -9200, description);
        // The failure is posted to the component thread; capturing the manager and the error by
        // value keeps both usable until the block runs there.
        VLPerformBlockOnComponentThread([manager, failure] { manager->renderFailed(failure); });
    });
    loader->start();
}

// Needs a name, a URL that parses and options that are not nil; if one is lacking, the completion
// gets false at once and no load starts.
void VLBridgeManager::registerServiceWithServiceUrl(const std::string& name, const std::string& url,
                                                    const platform::Value& options, VLBoolCompletion completion) {
    auto parsed = url.empty() ? std::nullopt : platform::URL::make(url);
    if (name.empty() || !parsed || options.isNil()) {
        if (completion) {
            completion(false);
        }
        return;
    }
    auto request =
        VLResourceRequest::requestWithURL(*parsed, 1, "", platform::URLRequest::CachePolicy::UseProtocolCachePolicy);
    auto loader = VLResourceLoader::make(request);
    // The pending load holds the manager weakly, so it does not keep it alive. If the manager is
    // gone when the script arrives, nothing is registered and the completion gets false.
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    loader->setOnFinished(
        [weak, name, options, completion](const VLResourceLoader::Response&, const VLResourceLoader::Data& data) {
            auto script = textOf(data);
            auto manager = weak.lock();
            if (!manager || !script) {
                if (completion) {
                    completion(false);
                }
                return;
            }
            // The completion is handed on, not called here, so a finished download alone does not
            // report success.
            manager->registerService(name, *script, options, completion);
        });
    loader->setOnFailed([completion](const platform::Error&) {
        VL_LOG_ERROR("No script URL found");
        if (completion) {
            completion(false);
        }
    });
    loader->start();
}

void VLInstallCoreBundleDownload() {
    vell::core::network::SetBundleDownload([](const std::string& instanceId, const std::string& url,
                                              std::function<void(const std::string&)> done) {
        VLBridgeManager::sharedManager()->DownloadJS(instanceId, url, [done](const std::optional<std::string>& script) {
            if (done) {
                // The receiver takes a plain string, so a failed load arrives as the empty text
                // and looks the same as an empty script.
                done(script.value_or(""));
            }
        });
    });
}
