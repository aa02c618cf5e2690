// VLSDKInstance: fetching the page bundle through the resource loader, and how each outcome reaches the
// host (rendering the text or the data, stopping, or one of the download failures).

#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/loading/VLResourceLoader.h"
#include "engine/runtime/loading/VLResourceRequest.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Text.h"
#include "platform/network/URLError.h"

namespace {

// Fetches a page's bundle and turns each outcome into a render or a reported failure.
// downloadBundle and reload both lead into renderWithRequest, which stores the options and data
// and starts a loader whose callbacks reach downloadFinished or downloadFailed. The finished path
// tests HTTP status, empty body, a plugin that wants raw bytes, UTF-8 validity and the host's wish
// to stop, in that order, and the first that applies ends it. Shared fields are written under
// mutex_, which is released before host callbacks run.
constexpr const char* kErrorDomain = "VLErrorDomain";
constexpr const char* kRequestFunction = "_renderWithRequest:options:data:";
constexpr unsigned kPageBundleType = 0;

platform::Error engineError(int64_t code, const std::string& message) {
    return platform::Error::withDescription(kErrorDomain, code, message.empty() ? "No message" : message);
}

// setObject takes the value first and the key second, so the header name becomes the key.
platform::Value headerDictionary(const platform::HTTPURLResponse& response) {
    platform::Value headers = platform::Value::dictionary();
    for (const auto& field : response.allHeaderFields()) {
        headers.asDictionary()->setObject(platform::Value(field.second), field.first);
    }
    return headers;
}

} // namespace

// With forced set, the request ignores locally cached data; otherwise the protocol's own caching
// rules decide.
void VLSDKInstance::downloadBundle(const platform::URL& url, const std::string& referrer, bool forced,
                                   const platform::Value& options, const platform::Value& data) {
    auto request =
        VLResourceRequest::requestWithURL(url, kPageBundleType, referrer,
                                          forced ? platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData
                                                 : platform::URLRequest::CachePolicy::UseProtocolCachePolicy);
    renderWithRequest(request, options, data);
}

// Repeats the download with the instance's current options and data, and the script URL acts as
// its own referrer. Without a script URL it only logs, and onFailed is not called.
void VLSDKInstance::reload(bool forced) {
    auto url = scriptURL();
    if (!url) {
        VL_LOG_ERROR("No script URL found while reloading!");
        return;
    }
    downloadBundle(*url, url->absoluteString(), forced, options(), jsData());
}

void VLSDKInstance::renderWithRequest(const std::shared_ptr<VLResourceRequest>& request, const platform::Value& options,
                                      const platform::Value& data) {
    setScriptURL(request->url());
    // The edits go into a mutable copy, so the caller's options stay untouched. Options that are
    // nil or not a dictionary become an empty one.
    platform::Value normalised = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary();
    platform::Value bundleUrl = normalised["bundleUrl"];
    // A missing bundleUrl is filled from the request and a URL object is turned into its string.
    // Any other value stays as given, even if it differs from the request's URL.
    if (bundleUrl.isNil()) {
        normalised.asDictionary()->setObject(platform::Value(request->url().absoluteString()), "bundleUrl");
    } else if (auto asURL = bundleUrl.asHandle<platform::URL>()) {
        VL_LOG_WARN("Error type in options with key:bundleUrl, should be of type NSString, not NSURL!");
        normalised.asDictionary()->setObject(platform::Value(asURL->absoluteString()), "bundleUrl");
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        jsData_ = data;
        options_ = normalised.copy();
    }
    request->setUserAgent(VLUtility::userAgent());
    // Performance point 3 opens here and is closed in downloadFinished once the text has been
    // decoded and recorded.
    VLMonitor::performancePointWillStartWithInstance(3, shared_from_this());

    auto loader = VLResourceLoader::make(request);
    {
        // The lock covers just the assignment. It must not be held across start(), because the
        // finished callback leads to downloadFinished, which locks mutex_ itself.
        std::lock_guard<std::mutex> guard(mutex_);
        mainBundleLoader_ = loader;
    }
    apmInstance_->onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_START);

    // The instance holds the loader and the loader holds these callbacks, so a strong capture
    // would form a cycle. With a weak one, an answer that arrives after the instance is gone is
    // dropped.
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    loader->setOnFinished(
        [weak, request](const VLResourceLoader::Response& response, const VLResourceLoader::Data& body) {
            if (auto self = weak.lock()) {
                self->downloadFinished(request, response, body);
            }
        });
    loader->setOnFailed([weak, request](const platform::Error& error) {
        if (auto self = weak.lock()) {
            self->downloadFailed(request, error);
        }
    });
    // Starting comes last, so that even an immediate answer finds both callbacks in place.
    loader->start();
}

void VLSDKInstance::downloadFinished(const std::shared_ptr<VLResourceRequest>& request,
                                     const std::shared_ptr<const platform::HTTPURLResponse>& response,
                                     const std::shared_ptr<const std::vector<uint8_t>>& body) {
    auto self = shared_from_this();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // options_ is replaced by an extended copy instead of being edited in place. After a
        // redirect, bundleResponseUrl can differ from the bundleUrl stored earlier.
        platform::Value extended = options_.isDictionary() ? options_.mutableCopy() : platform::Value::dictionary();
        if (response) {
            extended.asDictionary()->setObject(platform::Value(response->url().absoluteString()), "bundleResponseUrl");
        }
        options_ = extended.copy();
    }
    platform::Value data =
        body ? platform::Value::data(std::vector<uint8_t>(body->begin(), body->end())) : platform::Value();

    platform::Error statusError;
    // Only 200 passes, so a 204 counts as a failure too. The HTTP status becomes the error code: a
    // 404 reaches the host as code 404 in kErrorDomain. A null response skips this test.
    if (response && response->statusCode() != 200) {
        statusError = platform::Error(kErrorDomain, response->statusCode(),
                                      platform::Value::dictionary({{"message", "status code error."}}));
        if (auto failed = onFailed()) {
            failed(statusError);
        }
    }
    // Runs for status failures as well, after onFailed, so a 404 triggers both callbacks. It also
    // precedes the body checks, so data may be nil or empty here.
    if (auto downloaded = onJSDownloadedFinish()) {
        downloaded(response.get(), request.get(), data, statusError);
    }
    // The host has already been told at this point; what remains is monitoring, and the body is
    // not rendered.
    if (statusError) {
        std::string text = "download bundle error :" + statusError.description();
        VLExceptionUtils::commitCriticalExceptionRT(instanceId_, "-9200", kRequestFunction, text, platform::Value());
        apmInstance_->setIsDownLoadFailed(true);
        apmInstance_->setProperty(KEY_PROPERTIES_ERROR_CODE, "-9200");
        return;
    }

    // A null body and a zero-length one are treated alike. The host sees -2202, while the
    // exception record and the monitor property carry -9200.
    if (!body || body->empty()) {
        std::string text = "Request to " + request->url().absoluteString() + " With no data return";
        platform::Error error = engineError(-2202, text);
        VLMonitor::monitoringPointDidFailWithError(1, error, pageName());
        VLExceptionUtils::commitCriticalExceptionRT(instanceId_, "-9200", kRequestFunction, text, platform::Value());
        if (auto failed = onFailed()) {
            failed(error);
        }
        apmInstance_->setIsDownLoadFailed(true);
        apmInstance_->setProperty(KEY_PROPERTIES_ERROR_CODE, "-9200");
        return;
    }

    auto plugin = renderPlugin();
    // Such a plugin receives the raw bytes, so the UTF-8 check, the length and digest records and
    // the terminate callback below do not apply to it.
    if (plugin && plugin->isSkipJSFramework()) {
        apmInstance_->onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_END);
        renderWithData(data);
        return;
    }

    std::string text(body->begin(), body->end());
    if (!platform::isValidUTF8(text)) {
        // Reported to the host like the other download failures, so a page never waits silently.
        platform::Error error = engineError(-2203, "data converting to string failed.");
        VLMonitor::monitoringPointDidFailWithError(1, error, pageName());
        VLExceptionUtils::commitCriticalExceptionRT(instanceId_, "-9200", kRequestFunction,
                                                    "data converting to string failed.", platform::Value());
        if (auto failed = onFailed()) {
            failed(error);
        }
        apmInstance_->setProperty(KEY_PROPERTIES_ERROR_CODE, "-2203");
        return;
    }

    // The length counts UTF-16 units, not bytes: an emoji of four UTF-8 bytes adds 2, and "é" in
    // its two-byte form adds 1.
    const auto length = static_cast<int64_t>(platform::utf16Length(text));
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // An existing dictionary is kept, so entries stored by others survive; only the two keys
        // below are overwritten.
        if (!userInfo_.isDictionary()) {
            userInfo_ = platform::Value::dictionary();
        }
        userInfo_.asDictionary()->setObject(platform::Value(length), "jsMainBundleStringContentLength");
        userInfo_.asDictionary()->setObject(platform::Value(VLUtility::md5(text).value_or("")),
                                            "jsMainBundleStringContentMd5");
    }
    apmInstance_->updateDiffStats(KEY_PAGE_STATS_BUNDLE_SIZE, static_cast<double>(length));
    VLMonitor::monitoringPointDidSuccess(1, pageName());
    VLMonitor::performancePointDidEndWithInstance(3, self);

    // The download has already been recorded as a success, so a host that returns true stops the
    // render without turning it into a failure.
    if (auto terminate = onRenderTerminateWhenJSDownloadedFinish()) {
        if (terminate(response.get(), request.get(), data)) {
            return;
        }
    }
    apmInstance_->onStage(KEY_PAGE_STAGES_DOWN_BUNDLE_END);
    if (response) {
        apmInstance_->updateExtInfoFromResponseHeader(headerDictionary(*response));
    }
    renderWithMainBundleStringInternal(text);
    // Reported only after the render call has returned.
    VLMonitor::performanceFinishWithState(1, self);
}

void VLSDKInstance::downloadFailed(const std::shared_ptr<VLResourceRequest>& request, const platform::Error& error) {
    VL_LOG_ERROR("Request failed with error: %@", error.description());
    std::string text = "Request to " + request->url().absoluteString() + " occurs an error:" + error.description() +
                       ", info:" + error.userInfo().stringValue();
    // Error codes are unique only within a domain, so both parts must match. Being offline gives
    // -2205; a timeout, for example, gives -2202.
    const int64_t code =
        error.domain() == platform::URLError::kDomain && error.code() == platform::URLError::kNotConnectedToInternet
            ? -2205
            : -2202;
    // The description first, the loader error's own entries on top of it.
    platform::Value userInfo = platform::Value::dictionary(
        {{platform::Error::kLocalizedDescriptionKey, text.empty() ? std::string("No message") : text}});
    if (error.userInfo().isDictionary()) {
        // An entry with the same key wins: if the loader's error has its own localized
        // description, that text replaces the "Request to ..." one built above.
        for (const auto& [key, value] : error.userInfo().asDictionary()->allEntries()) {
            userInfo.asDictionary()->setObject(value, key);
        }
    }
    platform::Error reported(kErrorDomain, code, userInfo);
    VLMonitor::monitoringPointDidFailWithError(1, reported, pageName());
    if (auto failed = onFailed()) {
        failed(reported);
    }
    apmInstance_->setProperty(KEY_PROPERTIES_ERROR_CODE, std::to_string(code));
}
