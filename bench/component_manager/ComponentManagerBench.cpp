// The component manager's costs: a display-link tick of one awake idle page and of 100 suspended pages
// (each net of a bare tick with a no-op client), 1,000 UI tasks reaching the main thread as one block
// against 1,000 single main-queue posts, and the 1,000-element page of bench_page built through the core
// into components (no views) against the same build to a platform side that does nothing. Medians of
// interleaved rounds.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/page/BenchPage.h"
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/manager/VLDisplayLinkManager.h"
#include "engine/core/bridge/VellCoreManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

class NoopClient : public VLDisplayLinkClient {
public:
    void handleDisplayLink() override { ++ticks; }
    bool suspend() const override { return false; }
    void setSuspend(bool) override {}
    uint64_t ticks = 0;
};

struct Page {
    std::shared_ptr<VLSDKInstance> instance;
    std::shared_ptr<VLComponentManager> manager;
};

Page makePage() {
    Page page;
    page.instance = VLSDKInstance::create();
    page.instance->storeFrame(platform::Rect(0, 0, 375, 812));
    page.manager = std::dynamic_pointer_cast<VLComponentManager>(page.instance->componentManager());
    VLPerformBlockSyncOnComponentThread([] {});
    return page;
}

// Microseconds per tick of the shared display link with its current clients (component thread).
double tickMicros(int ticks) {
    VLDisplayLinkManager& link = VLDisplayLinkManager::sharedInstance();
    const auto start = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        link._handleDisplayLink();
    }
    return microsSince(start) / ticks;
}

void runMainUntil(const std::atomic<int>& done, int target) {
    while (done.load() < target) {
        platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode, 0.01);
    }
}

} // namespace

int main() {
    VLCoreBridge::install();
    // The page's element types, as the engine registers them at start-up.
    VLComponentFactory::registerComponent("div", "VLComponent", platform::Value::dictionary());
    VLComponentFactory::registerComponent("text", "VLComponent", platform::Value::dictionary());
    constexpr int kRounds = 31;

    // Ticks. Every manager here is registered with the link; each figure sets the others aside.
    auto noop = std::make_shared<NoopClient>();
    Page idle = makePage();
    VLPerformBlockSyncOnComponentThread([&] {
        idle.manager->createBody("root", "div", {}, {}, {}, nullptr);
        idle.manager->handleDisplayLink();
    });
    std::vector<Page> suspended;
    for (int i = 0; i < 100; ++i) {
        suspended.push_back(makePage());
    }
    std::vector<double> idleTicks, suspendedTicks;
    VLPerformBlockSyncOnComponentThread([&] {
        VLDisplayLinkManager& link = VLDisplayLinkManager::sharedInstance();
        for (auto& page : suspended) {
            page.manager->setSuspend(true);
            link.unregisterDisplayClient(page.manager);
        }
        link.unregisterDisplayClient(idle.manager);
        link.registerDisplayClient(noop);
        for (int round = 0; round < kRounds; ++round) {
            const double bare = tickMicros(50);
            // One awake idle page: fewer than 61 idle ticks, so it stays awake; a flush starts it again.
            link.unregisterDisplayClient(noop);
            link.registerDisplayClient(idle.manager);
            idle.manager->_addUITask([] {});
            link._handleDisplayLink();
            idleTicks.push_back(tickMicros(50) - bare);
            link.unregisterDisplayClient(idle.manager);
            link.registerDisplayClient(noop);
            // 100 suspended pages beside the no-op client.
            for (auto& page : suspended) {
                link.registerDisplayClient(page.manager);
            }
            suspendedTicks.push_back((tickMicros(50) - bare) / 100);
            for (auto& page : suspended) {
                link.unregisterDisplayClient(page.manager);
            }
        }
        link.unregisterDisplayClient(noop);
    });

    // UI tasks: one flushed block against single posts, each timed until the last task ran on main.
    constexpr int kTasks = 1000;
    Page batchPage = makePage();
    std::vector<double> batched, single;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> done{0};
        auto start = Clock::now();
        VLPerformBlockOnComponentThread([&] {
            for (int i = 0; i < kTasks; ++i) {
                batchPage.manager->_addUITask([&done] { done.fetch_add(1); });
            }
            batchPage.manager->handleDisplayLink();
        });
        runMainUntil(done, kTasks);
        batched.push_back(microsSince(start));

        done.store(0);
        start = Clock::now();
        VLPerformBlockOnComponentThread([&] {
            for (int i = 0; i < kTasks; ++i) {
                platform::DispatchQueue::main()->async([&done] { done.fetch_add(1); });
            }
        });
        runMainUntil(done, kTasks);
        single.push_back(microsSince(start));
    }

    // The page build: through the core into components, and to the null platform side.
    VellCore::PlatformBridge* installed = VellCore::VellCoreManager::Instance().platformBridge();
    VellCore::PlatformBridge nullBridge(std::make_unique<benchpage::NullPlatformSide>());
    VellCore::RenderManager& core = VellCore::RenderManager::GetInstance();
    std::vector<double> components, coreAlone;
    for (int round = 0; round < kRounds; ++round) {
        Page page = makePage();
        const std::string id = page.instance->instanceId();
        double micros = 0;
        VLPerformBlockSyncOnComponentThread([&] {
            const auto start = Clock::now();
            core.CreatePage(id, [&](VellCore::RenderPage&) { return benchpage::directPage(id); });
            core.CreateFinish(id);
            micros = microsSince(start);
            page.manager->unload();
            core.ClosePage(id);
        });
        components.push_back(micros);

        const std::string nullId = "1000" + std::to_string(2 * round);
        VLPerformBlockSyncOnComponentThread([&] {
            VellCore::VellCoreManager::Instance().setPlatformBridge(&nullBridge);
            const auto start = Clock::now();
            core.CreatePage(nullId, [&](VellCore::RenderPage&) { return benchpage::directPage(nullId); });
            core.CreateFinish(nullId);
            micros = microsSince(start);
            core.ClosePage(nullId);
            VellCore::VellCoreManager::Instance().setPlatformBridge(installed);
        });
        coreAlone.push_back(micros);
        // The unloaded tree is released on the main thread.
        std::atomic<int> drained{0};
        VLPerformBlockOnComponentThread([&] { platform::DispatchQueue::main()->async([&] { drained.store(1); }); });
        runMainUntil(drained, 1);
    }

    std::printf("page build: %.0f us into components, %.0f us to the null side (%d elements)\n", median(components),
                median(coreAlone), benchpage::kRows + benchpage::kRows * benchpage::kItemsPerRow);
    std::printf("suspended_tick_us: %.4f\n", median(suspendedTicks));
    std::printf("ui_batch_vs_single_ratio: %.3f\n", median(batched) / median(single));
    std::printf("component_vs_core_ratio: %.3f\n", median(components) / median(coreAlone));
    std::printf("idle_tick_us: %.4f\n", median(idleTicks));
    return 0;
}
