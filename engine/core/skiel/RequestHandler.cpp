/*
 * Passes bundle requests from the module to its handler and on to one process-wide download
 * function, which has to be installed before a request can do anything. The default handler adds
 * the bundle type to the script that comes back.
 */
#include "engine/core/skiel/RequestHandler.h"

namespace vell::core::network {

namespace {

// A function-local static is built on first use, so installing a download during static
// initialisation works too.
BundleDownload& download() {
    static BundleDownload installed;
    return installed;
}

} // namespace

void RequestHandler::GetBundleType(const std::string&, const std::string&, RequestCallback callback) {
    if (callback) {
        callback(std::string(), std::string());
    }
}

std::unique_ptr<RequestHandler> RequestHandler::CreateDefaultHandler() {
    return std::make_unique<DefaultRequestHandler>();
}

// Replaces the earlier download; installing an empty function turns downloading off again.
void SetBundleDownload(BundleDownload value) {
    download() = std::move(value);
}

void DefaultRequestHandler::Send(const std::string& instanceId, const std::string& url, RequestCallback callback) {
    if (!download()) {
        return;
    }
    // The callback is captured by copy because the download may finish after Send has returned.
    download()(instanceId, url, [callback](const std::string& script) {
        if (callback) {
            callback(script, "Vue");
        }
    });
}

HttpModule::HttpModule() : handler_(RequestHandler::CreateDefaultHandler()) {}

void HttpModule::Send(const std::string& instanceId, const std::string& url, const RequestCallback& callback) {
    handler_->Send(instanceId, url, callback);
}

void HttpModule::GetBundleType(const std::string& instanceId, const std::string& content,
                               const RequestCallback& callback) {
    handler_->GetBundleType(instanceId, content, callback);
}

} // namespace vell::core::network
