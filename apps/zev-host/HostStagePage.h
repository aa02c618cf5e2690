// The host's stand-in page under the route word "web" until the web container exists: a stage page
// that, once its view loads, fetches its URL (through the repository's loopback proxy off the main
// thread, or through the facade in process without the port service) and hands what came back to the host.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "apps/zev-host/PageFetch.h"
#include "core/page/ZEVBaseViewController.h"

namespace zevhost {

class HostStagePage : public ZEVBaseViewController {
public:
    // Told on the main thread, once per page.
    using Report = std::function<void(const HostStagePage& page, const PageFetch& fetch)>;

    HostStagePage(std::string module, Report report, std::chrono::steady_clock::time_point deadline);

    // Registers the page class of a route word ("ZevHostPage_<module>") and answers its name.
    static std::string registerFor(const std::string& module, Report report,
                                   std::chrono::steady_clock::time_point deadline);

    std::string className() const override { return "HostStagePage"; }
    const std::string& module() const { return module_; }
    void viewDidLoad() override;

private:
    std::string module_;
    Report report_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace zevhost
