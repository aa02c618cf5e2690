#pragma once
// The places where start-up hands over to the router, the host event loop and the customer tracking
// bridge. Each is a slot that the piece behind it fills; an empty slot makes its step do nothing.

#include "worker/Worker.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class DispatchQueue;
class NavigationController;
class ViewController;
} // namespace platform

struct ZEVEngineSeams {
    // Step 7: the router takes the navigation controller all stages are pushed on.
    std::function<void(std::shared_ptr<platform::NavigationController>)> setNavigationController;
    // Step 11: the route words "vell" and "web" are mapped to the two page containers.
    std::function<void()> mapRoutes;
    // Step 15, first task: the host event loop, holding the "GRAY" queue and the environment. It runs on
    // a thread of the global queue and is not expected to return.
    std::function<void(std::shared_ptr<platform::DispatchQueue> gray, std::shared_ptr<WorkerEnviron> environ)>
        hostEventLoop;
    // initJOVConfig:: (URL, customer id): the customer tracking bridge.
    std::function<void(const std::string& url, const std::string& customerId)> initJOVConfig;
};
