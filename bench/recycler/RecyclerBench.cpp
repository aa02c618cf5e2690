// The recycler's figures on virtual time, each the median of interleaved rounds: a "waterfall" of two
// columns in a 375 × 812 view, 10 sections of a header and 100 cells, built from element dictionaries
// through the core and the component manager into real views. In each round:
// - one more cell is added at the end of the last section and laid out on the component thread (untimed);
//   timed from there: its post on the main thread, the queued check, both diffs, the batch and the
//   collection view's layout pass;
// - the cell is removed again (untimed, settled);
// - the peer: the collection view's reloadData and one layout pass of the same collection.
// The headline lines come last: recycler_post_vs_reload_ratio, recycler_post_ms_1000.
#include "bench/support/BenchTiming.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/recycler/VLCollectionView.h"
#include "engine/components/recycler/VLRecyclerComponent.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Value;

constexpr int kSections = 10;
constexpr int kCellsPerSection = 100;
constexpr int kRounds = 31;
// The monitor's performance points of a render.
constexpr int kFirstScreenRender = 6;
constexpr int kWholeRender = 7;

Value node(const std::string& type, const std::string& ref, const Value& style, const Value& attr = Value::dictionary(),
           std::vector<Value> children = {}) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", attr},
                              {"event", Value::array()},
                              {"children", Value::array(std::move(children))}});
}

size_t itemCount(platform::CollectionView& view) {
    size_t items = 0;
    for (size_t s = 0; s < view.numberOfSections(); ++s) {
        items += view.numberOfItemsInSection(s);
    }
    return items;
}

// Whether the collection view's latest calls are a batch of one item insert at the section and item given
// (and not a reload after an inconsistency).
bool insertedByBatch(platform::CollectionView& view, int section, int item) {
    const std::vector<std::string> updates = view.recordedUpdates();
    const std::string insert = "insertItems " + std::to_string(section) + "-" + std::to_string(item);
    return updates.size() >= 2 && updates[updates.size() - 2] == "performBatchUpdates" && updates.back() == insert;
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

    std::vector<double> postMs, reloadMs;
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
        for (int s = 0; s < kSections; ++s) {
            children.push_back(node("header", "h" + std::to_string(s), Value::dictionary({{"height", 40}})));
            for (int c = 0; c < kCellsPerSection; ++c) {
                // Heights vary, so the columns differ.
                children.push_back(node("cell", "c" + std::to_string(s) + "-" + std::to_string(c),
                                        Value::dictionary({{"height", 60 + (c % 7) * 10}})));
            }
        }
        const Value recyclerNode =
            node("waterfall", "r", Value::dictionary({{"height", 812}}),
                 Value::dictionary({{"columnCount", 2}, {"columnGap", 10}}), std::move(children));
        const Value body =
            node("div", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {recyclerNode});
        const std::string id = instance->instanceId();
        // As the instance's render does: the first screen and the whole render are timed from here, and
        // the page's creation ends them.
        VLMonitor::performancePointWillStartWithInstance(kFirstScreenRender, instance);
        VLMonitor::performancePointWillStartWithInstance(kWholeRender, instance);
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callCreateBody(id, body);
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            manager->handleDisplayLink();
        });
        time.settle();
        std::shared_ptr<VLRecyclerComponent> recycler;
        VLPerformBlockSyncOnComponentThread(
            [&] { recycler = std::dynamic_pointer_cast<VLRecyclerComponent>(manager->vlComponentForRef("r")); });
        auto view = recycler ? recycler->collectionView() : nullptr;
        constexpr size_t kCells = kSections * kCellsPerSection;
        if (!view || view->numberOfSections() != kSections || itemCount(*view) != kCells ||
            !VLMonitor::performancePointIsRecordedWithInstance(kFirstScreenRender, instance)) {
            std::fprintf(stderr, "the recycler page did not build\n");
            return 1;
        }
        view->layoutIfNeeded();

        for (int round = 0; round < kRounds; ++round) {
            // One more cell, laid out; its post waits on the main thread.
            const std::string ref = "extra" + std::to_string(round);
            VLPerformBlockSyncOnComponentThread([&] {
                VLCoreBridge::callAddElement(id, "r", node("cell", ref, Value::dictionary({{"height", 75}})), -1);
                manager->handleDisplayLink();
            });
            auto start = Clock::now();
            time.settle();
            view->layoutIfNeeded();
            postMs.push_back(microsSince(start) / 1000);
            if (itemCount(*view) != kCells + 1) {
                std::fprintf(stderr, "round %d: the cell did not reach the collection view\n", round);
                return 1;
            }
            if (!insertedByBatch(*view, kSections - 1, kCellsPerSection)) {
                std::fprintf(stderr, "round %d: the cell came by something other than one batch\n", round);
                return 1;
            }

            VLPerformBlockSyncOnComponentThread([&] {
                VLCoreBridge::callRemoveElement(id, ref);
                manager->handleDisplayLink();
            });
            time.settle();
            view->layoutIfNeeded();
            if (itemCount(*view) != kCells) {
                std::fprintf(stderr, "round %d: the cell did not leave the collection view\n", round);
                return 1;
            }

            start = Clock::now();
            view->reloadData();
            view->layoutIfNeeded();
            reloadMs.push_back(microsSince(start) / 1000);
        }

        VLPerformBlockSyncOnComponentThread([&] {
            manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(id);
        });
        time.settle();
        root->removeFromSuperview();
    }
    time.settle();

    const double post = median(postMs);
    const double reload = median(reloadMs);
    std::printf("sections = %d x (header + %d cells), 2 columns, 375 x 812, rounds = %d, each one batch\n", kSections,
                kCellsPerSection, kRounds);
    std::printf("recycler_reload_ms_1000: %.3f\n", reload);
    std::printf("recycler_post_vs_reload_ratio: %.2f\n", post / reload);
    std::printf("recycler_post_ms_1000: %.3f\n", post);
    return 0;
}
