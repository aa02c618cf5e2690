// The cost of component events: a synthetic tap from touch injection through a component's tap
// recogniser, its click handler and the event's parameters to the bridge manager, against the platform's
// tap recogniser giving the same tap to a plain target; then the image pipeline's figure. Medians of
// interleaved rounds, on virtual time (the injection is the same on both sides).
#include "bench/support/BenchTiming.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#if defined(ZEV_IMAGE_PIPELINE_BENCH)
#include "bench/component_events/ImagePipelineBench.h"
#endif

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

// Counts the events that reach it, as the page script's side would receive them.
class CountingBridgeManager : public VLPlainBridgeManager {
public:
    void fireEvent(const std::string&, const std::string&, const std::string&, const platform::Value&,
                   const platform::Value&) override {
        ++events;
    }
    void fireEvent(const std::string&, const std::string&, const std::string&, const platform::Value&,
                   const platform::Value&, const platform::Value&) override {
        ++events;
    }
    std::atomic<int> events{0};
};

double tapRatio() {
    constexpr int kRounds = 15;
    constexpr int kTaps = 100;
    platform::VirtualTime time;
    VLCoreBridge::install();
    VLComponentManager::install();
    VLComponentFactory::registerComponent("div", "VLComponent", platform::Value::dictionary());
    auto bridge = std::make_shared<CountingBridgeManager>();
    VLBridgeManagerInterface::setShared(bridge);

    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    auto rootView = platform::View::create(platform::Rect(0, 0, 375, 406));
    instance->setRootView(rootView);
    window->addSubview(rootView);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    std::shared_ptr<VLComponent> root, target;
    VLPerformBlockSyncOnComponentThread([&] {
        manager->createBody("_root", "div", platform::Value::dictionary(), platform::Value::dictionary(),
                            platform::Value::array(), nullptr);
        root = manager->componentForRoot();
        manager->addComponent("box", "div", "_root", platform::Value::dictionary(), platform::Value::dictionary(),
                              platform::Value::array({"click"}), -1, nullptr);
        target = manager->vlComponentForRef("box");
        root->_assignCalculatedFrame(platform::Rect(0, 0, 375, 406));
        target->_assignCalculatedFrame(platform::Rect(20, 40, 100, 50));
        // The views are placed here, not by the manager's queued tasks.
        manager->invalidate();
    });
    rootView->addSubview(root->view());
    root->view()->addSubview(target->view());

    // The plain peer: the same frame in the lower half of the window, a recogniser with an action.
    auto plainRoot = platform::View::create(platform::Rect(0, 406, 375, 406));
    window->addSubview(plainRoot);
    auto plain = platform::View::create(platform::Rect(20, 40, 100, 50));
    plainRoot->addSubview(plain);
    auto recognizer = std::make_shared<platform::TapGestureRecognizer>();
    int plainTaps = 0;
    recognizer->addAction([&](platform::GestureRecognizer&) { ++plainTaps; });
    plain->addGestureRecognizer(recognizer);

    platform::TouchInjector touches(window, time);
    // Two places far enough apart that no tap counts as the next tap of the one before.
    auto tapAll = [&](double top) {
        for (int i = 0; i < kTaps; ++i) {
            touches.tap(platform::Point(i % 2 == 0 ? 30 : 100, top + 60));
        }
    };
    std::vector<double> component, bare;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        tapAll(0);
        component.push_back(microsSince(start) / kTaps);
        start = Clock::now();
        tapAll(406);
        bare.push_back(microsSince(start) / kTaps);
    }
    if (bridge->events != kRounds * kTaps || plainTaps != kRounds * kTaps) {
        std::fprintf(stderr, "taps lost: %d component events, %d plain taps of %d\n", bridge->events.load(), plainTaps,
                     kRounds * kTaps);
    }
    const double componentMedian = median(component);
    const double bareMedian = median(bare);
    std::printf("component tap to the bridge manager: %.1f us\n", componentMedian);
    std::printf("platform tap recogniser to a target: %.1f us\n", bareMedian);
    target.reset();
    root.reset();
    manager.reset();
    instance.reset();
    return componentMedian / bareMedian;
}

} // namespace

int main() {
    const double tap = tapRatio();
#if defined(ZEV_IMAGE_PIPELINE_BENCH)
    const double image = imagePipelineVsDirectRatio();
#endif
    std::printf("tap_vs_recognizer_ratio: %.2f\n", tap);
#if defined(ZEV_IMAGE_PIPELINE_BENCH)
    std::printf("image_pipeline_vs_direct_ratio: %.2f\n", image);
#endif
    return 0;
}
