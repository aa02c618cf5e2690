// The scroller's figures on virtual time, each the median of interleaved rounds:
// - a vertical scroller of 1,000 children of 50 points, built from element dictionaries through the core
//   and the component manager into real views: 100 of the children listen for "appear" and "disappear",
//   10 are sticky, and the page listens for "scroll" through a recording bridge manager. In a drag, the
//   content moves 5 points a frame over 600 frames, each frame's offset change with its scroll callback
//   timed: first with the scroll view's delegate swapped for one that does nothing (the platform's own
//   share), then with the scroller as its delegate;
// - one frame of an eased scroll (a long one, so it never arrives), with the heap allocations it makes.
// The headline lines come last: scroll_view_callback_us, eased_frame_us, scroller_callback_us.
#include "bench/support/BenchTiming.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/scroller/VLScrollAnimator.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/ScrollDriver.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Heap allocations, counted while asked. The replacement operators pair malloc with free, which GCC's
// inlining check takes for the library's own operators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Point;
using platform::Value;

constexpr int kChildren = 1000;
constexpr int kFrames = 600;
constexpr double kStep = 5;
constexpr int kRounds = 15;

class EmptyDelegate : public platform::ScrollViewDelegate {};

Value node(const std::string& type, const std::string& ref, const Value& style, std::vector<std::string> events = {},
           std::vector<Value> children = {}) {
    Value eventList = Value::array();
    for (const auto& name : events) {
        eventList.asArray()->addObject(name);
    }
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", Value::dictionary()},
                              {"event", eventList},
                              {"children", Value::array(std::move(children))}});
}

// Microseconds per frame of a sweep down the content, each frame one offset change and its callback.
double sweep(platform::ScrollView& view) {
    view.setContentOffset(Point(0, 0));
    double total = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const auto start = Clock::now();
        view.setContentOffset(Point(0, frame * kStep));
        total += microsSince(start);
    }
    return total / kFrames;
}

} // namespace

int main() {
    platform::VirtualTime time;
    VLSDKManager::bridgeMgr();
    auto bridge = vltest::FakeBridgeManager::install();
    platform::Screen::main().setBounds({375, 812});
    platform::Screen::main().setScale(3);
    // As start-up does.
    VLCoreBridgeRuntime::installIntoRuntime();
    VLCoreBridge::install();
    VLComponentManager::install();
    VLEngineComponents::install();
    VLSDKEngine::initSDKEnvironment();

    std::vector<double> platformFrames, scrollerFrames, easedFrames;
    long easedAllocations = 0;
    size_t scrollEvents = 0, appearEvents = 0;
    {
        auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
        window->makeKeyAndVisible();
        auto instance = VLSDKInstance::create();
        instance->storeFrame(platform::Rect(0, 0, 375, 812));
        instance->storeScreenSize(platform::Size(375, 812));
        instance->setViewportWidth(375);
        auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
        auto root = platform::View::create(platform::Rect(0, 0, 375, 812));
        instance->setRootView(root);
        window->addSubview(root);

        std::vector<Value> children;
        for (int i = 0; i < kChildren; ++i) {
            Value style = Value::dictionary({{"height", 50}});
            std::vector<std::string> events;
            if (i % 100 == 50) {
                style.asDictionary()->setObject(Value("sticky"), "position");
            } else if (i % 10 == 5) {
                events = {"appear", "disappear"};
            }
            children.push_back(node("div", "c" + std::to_string(i), style, events));
        }
        const Value body =
            node("scroller", "_root", Value::dictionary({{"height", 812}}), {"scroll"}, std::move(children));
        const std::string id = instance->instanceId();
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callCreateBody(id, body);
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            manager->handleDisplayLink();
        });
        time.settle();
        std::shared_ptr<VLScrollerComponent> scroller;
        VLPerformBlockSyncOnComponentThread(
            [&] { scroller = std::dynamic_pointer_cast<VLScrollerComponent>(manager->vlComponentForRef("_root")); });
        auto view = scroller && scroller->isViewLoaded()
                        ? std::dynamic_pointer_cast<platform::ScrollView>(scroller->view())
                        : nullptr;
        if (!view || view->contentSize().height != kChildren * 50.0) {
            std::fprintf(stderr, "the scroller page did not build\n");
            return 1;
        }

        // The drag the frames belong to.
        platform::ScrollDriver driver(time);
        driver.begin(view);
        auto empty = std::make_shared<EmptyDelegate>();
        for (int round = 0; round < kRounds; ++round) {
            view->setDelegate(empty);
            platformFrames.push_back(sweep(*view));
            view->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(scroller));
            const size_t before = bridge->events().size();
            scrollerFrames.push_back(sweep(*view));
            if (round == 0) {
                for (size_t i = before; i < bridge->events().size(); ++i) {
                    const std::string type = bridge->events()[i]["type"].stringValue();
                    scrollEvents += type == "scroll";
                    appearEvents += type == "appear" || type == "disappear";
                }
            }
        }
        driver.release(Point());
        time.advanceBy(2);

        // Eased frames on a bare scroll view.
        auto bare = platform::ScrollView::create(platform::Rect(0, 0, 375, 812));
        bare->setContentSize(platform::Size(375, 1e6));
        auto animator = std::make_shared<VLScrollAnimator>(bare, VLScrollAnimator::kQuadInOut);
        animator->setContentOffset(Point(0, 9e5), 1e7);
        constexpr int kEasedFrames = 10000;
        for (int round = 0; round < kRounds; ++round) {
            gAllocations.store(0);
            gCounting.store(true);
            const auto start = Clock::now();
            for (int frame = 0; frame < kEasedFrames; ++frame) {
                animator->animatedScroll(1.0 / 60);
            }
            const double micros = microsSince(start);
            gCounting.store(false);
            easedFrames.push_back(micros / kEasedFrames);
            easedAllocations = std::max(easedAllocations, gAllocations.load());
        }
        animator.reset();

        VLPerformBlockSyncOnComponentThread([&] {
            manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(id);
        });
        time.settle();
        root->removeFromSuperview();
    }
    time.settle();

    const double platformUs = median(platformFrames);
    const double scrollerUs = median(scrollerFrames);
    std::printf("children = %d (100 appear listeners, 10 sticky), frames = %d x %.0f points, rounds = %d\n", kChildren,
                kFrames, kStep, kRounds);
    std::printf("first sweep: %zu scroll events, %zu appear/disappear events\n", scrollEvents, appearEvents);
    std::printf("scroller_net_callback_us: %.2f\n", scrollerUs - platformUs);
    std::printf("eased_frame_allocations: %ld\n", easedAllocations);
    std::printf("scroll_view_callback_us: %.3f\n", platformUs);
    std::printf("eased_frame_us: %.4f\n", median(easedFrames));
    std::printf("scroller_callback_us: %.2f\n", scrollerUs);
    return 0;
}
