/*
 * Stands in for a stage's page by fetching its URL and handing the outcome to a callback.
 * Registration puts a factory under a name made from the module, and each page it makes carries
 * its own copy of the module, callback and deadline. When the view loads, the URL picks the way: a
 * loopback address is fetched on a detached thread, any other through the facade in process. The
 * closures on both ways hold the page by shared pointer, so it lives until its report is made.
 */
#include "apps/zev-host/HostStagePage.h"

#include <thread>

#include "core/facade/ZEVSingleClass.h"
#include "core/router/ZEVPageClass.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLRequest.h"

namespace zevhost {

HostStagePage::HostStagePage(std::string module, Report report, std::chrono::steady_clock::time_point deadline)
    : module_(std::move(module)), report_(std::move(report)), deadline_(deadline) {}

std::string HostStagePage::registerFor(const std::string& module, Report report,
                                       std::chrono::steady_clock::time_point deadline) {
    std::string name = "ZevHostPage_" + module;
    ZEVPageClass pageClass;
    // The deadline is a fixed point in time, not a span: a page made long after registration has
    // that much less time for its fetch.
    pageClass.initWithRouterParams = [module, report, deadline](const platform::Value& params) {
        auto page = std::make_shared<HostStagePage>(module, report, deadline);
        page->initWithRouterParams(params);
        return std::static_pointer_cast<platform::ViewController>(page);
    };
    ZEVPageClass::registerClass(name, std::move(pageClass));
    return name;
}

void HostStagePage::viewDidLoad() {
    ZEVBaseViewController::viewDidLoad();
    std::string url = this->url() ? this->url()->absoluteString() : std::string();
    std::shared_ptr<WorkerServiceWorker> worker = ZEVSingleClass::getInstance()->worker();
    std::string token = worker ? worker->GetAuthToken() : std::string();
    // Needs the page to be owned by a shared_ptr already, as the factory makes it.
    auto self = std::static_pointer_cast<HostStagePage>(shared_from_this());
    int port = 0;
    std::string path;
    if (!loopbackTarget(url, port, path)) {
        // Without the port service the page's URL is the framework's own scheme: the facade asks the
        // worker in process, as the web container's scheme handler does.
        std::optional<platform::URL> target = platform::URL::make(url);
        if (!target) {
            PageFetch fetch;
            fetch.error = "the stage URL " + url + " cannot be read";
            // Queued rather than called here, so the callback does not run inside viewDidLoad.
            platform::DispatchQueue::main()->async([self, fetch] {
                if (self->report_) {
                    self->report_(*self, fetch);
                }
            });
            return;
        }
        std::shared_ptr<platform::URLRequest> request = platform::URLRequest::make(*target);
        ZEVSingleClass::getInstance()->setStageTypeForHTTPHeaderField(*request, module_);
        ZEVSingleClass::getInstance()->downLoadResource(request,
                                                        [self](const std::vector<uint8_t>& body, const std::string&,
                                                               const std::string& contentType, int64_t status) {
                                                            PageFetch fetch;
                                                            // Set whatever the status is: a 404 is also an
                                                            // answer, with an empty error text.
                                                            fetch.answered = true;
                                                            fetch.status = static_cast<int>(status);
                                                            fetch.contentType = contentType;
                                                            fetch.size = body.size();
                                                            if (self->report_) {
                                                                self->report_(*self, fetch);
                                                            }
                                                        });
        return;
    }
    // The fetch waits for the proxy's status probe: never on the main thread.
    std::thread([self, url, token] {
        // The URL and token were copied on the main thread; module_ and deadline_ are read here,
        // which holds as long as nothing changes them after construction.
        PageFetch fetch = fetchStagePage(url, token, self->module_, self->deadline_);
        platform::DispatchQueue::main()->async([self, fetch] {
            if (self->report_) {
                self->report_(*self, fetch);
            }
        });
    }).detach();
}

} // namespace zevhost
