// The worker-served schemes: a task's request goes to the worker in process, and its answer comes back
// to the first open task of the same URL (and post body), as a response, the body and the end, or as a
// failure with the handler's texts.
#include "core/web/WebCustomSchemeHandler.h"

#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/Value.h"

#include <algorithm>

namespace {

// Builds the error a page's task fails with. Only the code differs between failures: 405 and 403
// from the checks at the start, or the worker's own code from answer().
platform::Error schemeError(int64_t code) {
    platform::Value info = platform::Value::dictionary(
        {{platform::Error::kLocalizedDescriptionKey, platform::Value("失败")},
         {platform::Error::kLocalizedFailureReasonKey, platform::Value("资源或交易请求失败")},
         {"NSLocalizedRecoverySuggestion", platform::Value("解决建议")},
         {"NSLocalizedRecoveryOptions",
          platform::Value::array({platform::Value("查看资源加载地址"), platform::Value("查看交易请求地址")})}});
    return platform::Error(WebCustomSchemeHandler::kErrorDomain, code, info);
}

// std::stoll throws on text without a leading number and on overflow; both become 0 here, so an
// odd worker code cannot throw out of answer(). "404" gives 404, "abc" gives 0.
int64_t codeOf(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

} // namespace

// The default road to the worker. Passing another Download to the second constructor replaces it
// without touching the task handling.
WebCustomSchemeHandler::WebCustomSchemeHandler()
    : WebCustomSchemeHandler([](const std::shared_ptr<platform::URLRequest>& request,
                                std::function<void(const std::shared_ptr<WorkerApiResponse>&)> answer) {
          ZEVSingleClass::getInstance()->downLoadResource(request,
                                                          ZEVSingleClass::ResponseCompletion(std::move(answer)));
      }) {}

WebCustomSchemeHandler::WebCustomSchemeHandler(Download download) : download_(std::move(download)) {}

void WebCustomSchemeHandler::startURLSchemeTask(platform::WebView& webView,
                                                const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    if (!task) {
        return;
    }
    // The count belongs to the shared facade, and WebViewController's white-screen check adds to
    // it, so a page that is still requesting resources starts again from zero.
    ZEVSingleClass::getInstance()->setWhiteScreensCount(0);
    std::shared_ptr<platform::URLRequest> request = task->request().copy();
    const platform::URL& url = request->url();
    VL_LOG_INFO("url1============%@", url.host().value_or(std::string()) + url.path());
    // Only the local service's pages are served, and only read: a request may not make the worker
    // fetch from another host, nor send data through this road.
    if (request->httpMethod() != "GET") {
        task->didFailWithError(schemeError(405));
        return;
    }
    if (url.host() != std::optional<std::string>("127.0.0.1")) {
        task->didFailWithError(schemeError(403));
        return;
    }
    // "zevhttp" becomes "http", "zevhttps" "https".
    std::string httpUrl = url.absoluteString().substr(3);
    // The task is listed before the download starts, because answer() looks it up in the list: an
    // answer given within the download_ call would otherwise find nothing.
    taskArr_.push_back(task);
    // The download can outlive the handler. The weak reference lets the answer be dropped then,
    // instead of keeping the handler alive.
    std::weak_ptr<WebCustomSchemeHandler> weak = weak_from_this();
    download_(request, [weak, request, httpUrl](const std::shared_ptr<WorkerApiResponse>& response) {
        if (std::shared_ptr<WebCustomSchemeHandler> self = weak.lock()) {
            self->answer(request, httpUrl, response);
        }
    });
}

void WebCustomSchemeHandler::answer(const std::shared_ptr<platform::URLRequest>& request, const std::string& httpUrl,
                                    const std::shared_ptr<WorkerApiResponse>& response) {
    // The answer carries no task, so the task is found again by its URL. When the request has a
    // PostBody header, that must match too; without one the URL alone decides, and of two equal
    // tasks the one started first is answered.
    std::optional<std::string> postBody = request->valueForHTTPHeaderField("PostBody");
    auto found = std::find_if(taskArr_.begin(), taskArr_.end(), [&](const std::shared_ptr<platform::URLSchemeTask>& t) {
        return t->request().url().absoluteString() == request->url().absoluteString() &&
               (!postBody || t->request().valueForHTTPHeaderField("PostBody") == postBody);
    });
    if (found == taskArr_.end()) {
        // The page stopped the task: the answer goes nowhere.
        return;
    }
    std::shared_ptr<platform::URLSchemeTask> task = *found;
    // Off the list before any answer is given, so one task cannot be picked for two answers.
    taskArr_.erase(found);
    // No response at all counts as code 500 and takes the failure road below.
    std::string code = response ? response->GetCode() : std::string("500");
    if (code == "200" || code == "304") {
        std::vector<platform::HTTPHeaderFields::Field> fields;
        // The worker's headers come as JSON text. If they do not parse to a dictionary, the
        // response goes out with no header fields.
        platform::Value headers =
            ZEVSingleClass::getInstance()->parseJSONStringToNSDictionary(platform::Value(response->GetHeader()));
        if (headers.isDictionary()) {
            for (const std::string& name : headers.asDictionary()->allKeys()) {
                platform::Value value = headers[name];
                // A header with several values arrives as an array and is joined into one string,
                // since each name gets a single field here.
                platform::Value joined = value.isArray() ? ZEVSingleClass::getInstance()->stringWithArr(value) : value;
                fields.emplace_back(name, joined ? joined.stringValue() : std::string());
            }
        }
        // A style sheet keeps its scheme URL, so that its relative references stay on the scheme.
        const std::string& taskUrl = task->request().url().absoluteString();
        // Other resources answer with the plain http or https URL. If that text makes no URL, the
        // task's own URL is used.
        std::optional<platform::URL> responseUrl =
            taskUrl.find(".css") != std::string::npos ? task->request().url() : platform::URL::make(httpUrl);
        platform::HTTPURLResponse answerResponse(responseUrl.value_or(task->request().url()),
                                                 static_cast<int>(codeOf(code)), "HTTP/1.1", fields);
        VL_LOG_INFO("resp+++++++++++++++++++%@", code);
        // The order is fixed by the scheme task protocol: response first, then data, then the end.
        task->didReceiveResponse(answerResponse);
        task->didReceiveData(response->GetBody());
        task->didFinish();
        return;
    }
    // Codes other than 200 and 304 end here. A false return means the task could not take the
    // failure, which is only logged.
    if (!task->didFailWithError(schemeError(codeOf(code)))) {
        VL_LOG_INFO("异常:%@,\n%@", "the task was no longer open", code);
    }
}

void WebCustomSchemeHandler::stopURLSchemeTask(platform::WebView& webView,
                                               const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    // Once off the list, a stopped task is not found by answer(). This matters because the
    // platform does not allow calls on a task after it was stopped.
    taskArr_.erase(std::remove(taskArr_.begin(), taskArr_.end(), task), taskArr_.end());
}
