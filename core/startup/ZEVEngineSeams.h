#pragma once
// The places where start-up hands over to the host event loop and the customer tracking bridge. Each is
// a slot that the piece behind it fills; an empty slot makes its step do nothing.

#include "core/loop/ZEVHostEventLoop.h"
#include "core/tracking/JOVProcessor.h"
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
    // Step 15, first task: the host event loop, holding the "GRAY" queue and the environment. It runs on
    // a thread of the global queue and is not expected to return. The loop over the worker's events
    // unless a test puts another in its place.
    std::function<void(std::shared_ptr<platform::DispatchQueue> gray, std::shared_ptr<WorkerEnviron> environ)>
        hostEventLoop = &ZEVHostEventLoop::runOnWorkerEvents;
    // initJOVConfig:: (URL, customer id): the customer tracking bridge.
    std::function<void(const std::string& url, const std::string& customerId)> initJOVConfig =
        &JOVProcessor::initShared;
};
