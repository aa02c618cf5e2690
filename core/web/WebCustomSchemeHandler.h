#pragma once
// The handler of the "zevhttp" and "zevhttps" schemes of web pages when the worker's web port service is
// off: every request a page makes to them is answered in process by the worker's resource call, through
// the facade. Only GET requests to the local service (host exactly 127.0.0.1) are served; others fail at
// once (405 for the method, 403 for the host) instead of staying open.
//
// Main thread only.

#include "platform/foundation/URLRequest.h"
#include "platform/web/URLSchemeHandler.h"
#include "worker/Worker.h"

#include <functional>
#include <memory>
#include <vector>

class WebCustomSchemeHandler : public platform::URLSchemeHandler,
                               public std::enable_shared_from_this<WebCustomSchemeHandler> {
public:
    // The error domain of the tasks this handler fails.
    static constexpr const char* kErrorDomain = "ZEVCoreErrorDomain";
    using TaskList = std::vector<std::shared_ptr<platform::URLSchemeTask>>;
    // How a request reaches the worker: the facade's downLoadResource:withblock: unless replaced.
    using Download = std::function<void(const std::shared_ptr<platform::URLRequest>& request,
                                        std::function<void(const std::shared_ptr<WorkerApiResponse>&)> answer)>;

    WebCustomSchemeHandler();
    explicit WebCustomSchemeHandler(Download download);

    void startURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

    // The tasks started and neither answered nor stopped, in start order.
    const TaskList& taskArr() const { return taskArr_; }
    void setTaskArr(TaskList tasks) { taskArr_ = std::move(tasks); }

private:
    void answer(const std::shared_ptr<platform::URLRequest>& request, const std::string& httpUrl,
                const std::shared_ptr<WorkerApiResponse>& response);

    Download download_;
    TaskList taskArr_;
};
