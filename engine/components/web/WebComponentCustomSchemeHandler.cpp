/*
 * Answers a web view's custom-scheme requests through the container facade. A request that passes
 * the checks is listed in taskArr_ and then handed to the facade; the callback leads to answer,
 * which finds the task again, takes it off the list and finishes or fails it. Stopping a task
 * removes it from the same list, and that is how a late answer learns that nobody waits for it.
 */
#include "engine/components/web/WebComponentCustomSchemeHandler.h"

#include "engine/runtime/base/VLContainerFacadeInterface.h"
#include "engine/runtime/loading/VLLoadingLog.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/HTTPURLResponse.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLError.h"

#include <algorithm>

namespace {

// Compared with the URL's host as exact text, so a page asking for "localhost" gets 403 too.
constexpr const char* kLocalServiceHost = "127.0.0.1";

} // namespace

// The code goes in unchanged, whether it is one of the statuses chosen in startURLSchemeTask or
// the worker's own, such as 404.
platform::Error WebComponentCustomSchemeHandler::failure(int64_t code) {
    platform::Value info = platform::Value::dictionary(
        {{platform::Error::kLocalizedDescriptionKey, platform::Value("失败")},
         {platform::Error::kLocalizedFailureReasonKey, platform::Value("资源或交易请求失败")},
         {"NSLocalizedRecoverySuggestion", platform::Value("解决建议")},
         {"NSLocalizedRecoveryOptions",
          platform::Value::array({platform::Value("查看资源加载地址"), platform::Value("查看交易请求地址")})}});
    return platform::Error(platform::URLError::kDomain, code, info);
}

// The method is tested before the host, so a POST to a foreign host fails with 405, not 403. None
// of the refusals touches taskArr_, because the task is listed only after the last check.
void WebComponentCustomSchemeHandler::startURLSchemeTask(platform::WebView&,
                                                         const std::shared_ptr<platform::URLSchemeTask>& task) {
    if (!task) {
        return;
    }
    // The callback shares this copy, so the request outlives the call. The url reference below
    // points into the copy and stays valid as long as the copy is held.
    std::shared_ptr<platform::URLRequest> request = task->request().copy();
    const platform::URL& url = request->url();
    VL_LOG_INFO("WebComponentCustomSchemeHandler============%@", VLLoadingLog::shortURL(url));
    // Only the local service's pages are served, and only read: a page may not make the worker fetch from
    // another host, nor send data through this road.
    if (request->httpMethod() != "GET") {
        task->didFailWithError(failure(405));
        return;
    }
    if (url.host() != std::optional<std::string>(kLocalServiceHost)) {
        task->didFailWithError(failure(403));
        return;
    }
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    if (!facade) {
        task->didFailWithError(failure(500));
        return;
    }
    // "zevhttp" becomes "http", "zevhttps" "https".
    std::string workUrl = url.absoluteString().substr(3);
    // When the header is absent, answer matches by URL alone.
    std::optional<std::string> postBody = request->valueForHTTPHeaderField("PostBody");
    // Listed before the download starts: a callback that ran at once would otherwise find no task
    // and drop its answer.
    taskArr_.push_back(task);
    // A pending download must not keep the handler alive. This needs a handler owned by a
    // shared_ptr; for any other, the weak pointer is empty and every answer is dropped.
    std::weak_ptr<WebComponentCustomSchemeHandler> weak = weak_from_this();
    facade->downLoadResourceWithBlock(
        request, [weak, request, workUrl, postBody](const std::vector<uint8_t>& body, const std::string& headerText,
                                                    const std::string&, int64_t statusCode) {
            if (std::shared_ptr<WebComponentCustomSchemeHandler> self = weak.lock()) {
                self->answer(*request, workUrl, postBody, body, headerText, statusCode);
            }
        });
}

void WebComponentCustomSchemeHandler::answer(const platform::URLRequest& request, const std::string& workUrl,
                                             const std::optional<std::string>& postBody,
                                             const std::vector<uint8_t>& body, const std::string& headerText,
                                             int64_t statusCode) {
    const std::string requestUrl = request.url().absoluteString();
    // The search runs in start order, so of two open tasks with the same URL and "PostBody" the
    // earlier one takes whichever answer arrives first.
    auto found = std::find_if(taskArr_.begin(), taskArr_.end(), [&](const std::shared_ptr<platform::URLSchemeTask>& t) {
        return t->request().url().absoluteString() == requestUrl &&
               (!postBody || t->request().valueForHTTPHeaderField("PostBody") == postBody);
    });
    if (found == taskArr_.end()) {
        // The page stopped the task: the answer goes nowhere.
        return;
    }
    // Own reference taken before the erase, which destroys the list's one. With the task off the
    // list before it is finished, no second answer can reach it.
    std::shared_ptr<platform::URLSchemeTask> task = *found;
    taskArr_.erase(found);
    if (statusCode != 200 && statusCode != 304) {
        task->didFailWithError(failure(statusCode));
        return;
    }
    // If the facade has gone since the start, the body is still delivered, only without header
    // fields.
    std::shared_ptr<VLContainerFacadeInterface> facade = VLContainerFacadeInterface::shared();
    std::vector<platform::HTTPHeaderFields::Field> fields;
    platform::Value headers =
        facade ? facade->parseJSONStringToNSDictionary(platform::Value(headerText)) : platform::Value();
    // Header text that does not parse to a dictionary gives a response with no fields. A
    // dictionary can only have come from the facade, so the loop uses it without testing it again.
    if (headers.isDictionary()) {
        for (const std::string& name : headers.asDictionary()->allKeys()) {
            platform::Value value = headers[name];
            platform::Value joined = value.isArray() ? facade->stringWithArr(value) : value;
            fields.emplace_back(name, joined ? joined.stringValue() : std::string());
        }
    }
    // A style sheet keeps its scheme URL, so that what it refers to relatively stays on the scheme.
    std::optional<platform::URL> responseUrl =
        requestUrl.find(".css") != std::string::npos ? request.url() : platform::URL::make(workUrl);
    platform::HTTPURLResponse response(responseUrl.value_or(request.url()), static_cast<int>(statusCode), "HTTP/1.1",
                                       fields);
    VL_LOG_INFO("resp+++++++++++++++++++%@",
                VLLoadingLog::shortURL(response.url()) + " " + std::to_string(response.statusCode()));
    // The web view expects this order: the response first, then data, then the finish.
    task->didReceiveResponse(response);
    task->didReceiveData(body);
    task->didFinish();
}

void WebComponentCustomSchemeHandler::stopURLSchemeTask(platform::WebView&,
                                                        const std::shared_ptr<platform::URLSchemeTask>& task) {
    // Matches by pointer, so another task with the same URL stays listed; a task already answered
    // is simply not found.
    taskArr_.erase(std::remove(taskArr_.begin(), taskArr_.end(), task), taskArr_.end());
}
