#pragma once
// The handler of the "zevhttp" and "zevhttps" schemes in the web component's views when web pages reach
// the local worker in process: each request is handed to the worker through the container's facade, and
// the worker's answer comes back to the first open task of the same URL (and "PostBody") as an HTTP/1.1
// response with the body, or as a failure carrying the worker's status. Only GET requests to the local
// service (host exactly 127.0.0.1) are served; others fail at once, 405 for the method and 403 for the
// host, so that no task stays open and holds its page.
//
// Main thread only.

#include "platform/foundation/URLRequest.h"
#include "platform/web/URLSchemeHandler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WebComponentCustomSchemeHandler : public platform::URLSchemeHandler,
                                        public std::enable_shared_from_this<WebComponentCustomSchemeHandler> {
public:
    using TaskList = std::vector<std::shared_ptr<platform::URLSchemeTask>>;

    void startURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    // The task leaves the list, so its download's answer reaches nobody.
    void stopURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

    // The tasks started and neither answered nor stopped, in start order.
    const TaskList& taskArr() const { return taskArr_; }
    void setTaskArr(TaskList tasks) { taskArr_ = std::move(tasks); }

    // The failure of a task: the code in the URL-loading domain with the handler's four texts.
    static platform::Error failure(int64_t code);

private:
    void answer(const platform::URLRequest& request, const std::string& workUrl,
                const std::optional<std::string>& postBody, const std::vector<uint8_t>& body,
                const std::string& headerText, int64_t statusCode);

    TaskList taskArr_;
};
