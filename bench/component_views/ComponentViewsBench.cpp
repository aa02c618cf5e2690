// The component base's costs: creating and placing the views of 1,000 components (background colour,
// opacity, one accessibility attribute) on the main thread, against creating and placing 1,000 bare
// platform views with the same frames and colours in the same run; and a styles snapshot taken on the
// main thread while the component thread updates that component's styles every 10 µs. Medians of
// interleaved rounds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "engine/component/base/VLComponent.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;

constexpr int kComponents = 1000;

// Lays the items out in ten columns of 37.5 across the 375-point width, in rows 8 points high.
// Item 37 lands in column 7, row 3, at (262.5, 24). The last item, 999, ends at 800, inside the
// 812-point root.
platform::Rect frameOf(int i) {
    return platform::Rect((i % 10) * 37.5, (i / 10) * 8.0, 37.5, 8.0);
}

} // namespace

int main() {
    VLCoreBridge::install();
    VLComponentManager::install();
    VLComponentFactory::registerComponent("div", "VLComponent", platform::Value::dictionary());
    constexpr int kRounds = 21;

    auto instance = VLSDKInstance::create();
    instance->storeFrame(platform::Rect(0, 0, 375, 812));
    auto rootView = VLView::create(platform::Rect(0, 0, 375, 812));
    instance->setRootView(rootView);
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
    std::shared_ptr<VLComponent> root;
    std::vector<std::shared_ptr<VLComponent>> children;
    // The block fills root and children by reference, so the synchronous form matters: main reads
    // both as soon as this call returns.
    VLPerformBlockSyncOnComponentThread([&] {
        manager->createBody("_root", "div", platform::Value::dictionary(), platform::Value::dictionary(),
                            platform::Value::array(), nullptr);
        root = manager->componentForRoot();
        const platform::Value styles = platform::Value::dictionary({{"backgroundColor", "#ff0000"}, {"opacity", 0.5}});
        const platform::Value attributes = platform::Value::dictionary({{"ariaLabel", "item"}});
        for (int i = 0; i < kComponents; ++i) {
            const std::string ref = "c" + std::to_string(i);
            manager->addComponent(ref, "div", "_root", styles, attributes, platform::Value::array(), -1, nullptr);
            auto child = manager->vlComponentForRef(ref);
            // The frame is given directly, without a layout pass, and comes from the same function
            // as the bare views' frames.
            child->_assignCalculatedFrame(frameOf(i));
            children.push_back(child);
        }
        root->_assignCalculatedFrame(platform::Rect(0, 0, 375, 812));
        // The views are made by the rounds below, not by the manager's queued placements.
        manager->invalidate();
    });

    std::vector<double> componentViews, bareViews;
    const platform::Color red = platform::Color::rgba(1, 0, 0, 1);
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        rootView->addSubview(root->view());
        for (int i = 0; i < kComponents; ++i) {
            // Index i equals the number of children already inserted, so each insertion appends.
            root->insertSubview(children[i], static_cast<size_t>(i));
        }
        componentViews.push_back(microsSince(start));
        // Unloading happens after the time is taken and makes the next round create the component
        // views again.
        root->_unloadViewWithReusing(false);

        start = Clock::now();
        auto bareRoot = platform::View::create(platform::Rect(0, 0, 375, 812));
        rootView->addSubview(bareRoot);
        for (int i = 0; i < kComponents; ++i) {
            auto view = VLView::create(frameOf(i));
            view->setBackgroundColor(red);
            view->layer()->setOpacity(0.5);
            view->setAccessibilityLabel("item");
            bareRoot->insertSubview(view, static_cast<size_t>(i));
        }
        bareViews.push_back(microsSince(start));
        // Also outside the timed span; it keeps bare trees from piling up under rootView and
        // slowing later rounds.
        bareRoot->removeFromSuperview();
    }

    // Snapshots against a writer that replaces the styles every 10 µs.
    auto target = children.front();
    // The writer block holds these two and target by reference, so main may not leave this scope
    // while the block runs.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> writes{0};
    // This must be the asynchronous form: the block ends only once stop is set, which main does
    // further down.
    VLPerformBlockOnComponentThread([&] {
        uint64_t n = 0;
        while (!stop.load()) {
            target->_modifyStyles(platform::Value::dictionary({{"color", static_cast<long long>(n++)}}));
            writes.fetch_add(1);
            // The wait spins because a sleep this short would overshoot. It starts after the
            // write, so the real period is 10 µs plus the cost of one write.
            const auto until = Clock::now() + std::chrono::microseconds(10);
            while (Clock::now() < until) {
            }
        }
    });
    // Holds the readings back until the writer has made ten updates, so the first round already
    // meets contention.
    while (writes.load() < 10) {
    }
    std::vector<double> snapshotNs;
    size_t seen = 0;
    for (int round = 0; round < kRounds; ++round) {
        constexpr int kReads = 200000;
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i) {
            // The sum is printed at the end, which keeps the reads from being optimised away.
            seen += target->styles().count();
        }
        // Microseconds per round become nanoseconds per read: 20,000 µs over 200,000 reads gives
        // 100 ns.
        snapshotNs.push_back(microsSince(start) * 1000 / kReads);
    }
    stop.store(true);
    // This empty block waits its turn behind the writer, so returning from it means the writer has
    // finished with the captured locals and the write count is final.
    VLPerformBlockSyncOnComponentThread([] {});

    const double component = median(componentViews);
    const double bare = median(bareViews);
    std::printf("views of %d components: %.0f us, bare views: %.0f us; %llu style writes, %zu entries read\n",
                kComponents, component, bare, static_cast<unsigned long long>(writes.load()), seen);
    std::printf("snapshot_ns: %.1f\n", median(snapshotNs));
    std::printf("component_view_vs_bare_ratio: %.3f\n", component / bare);
    return 0;
}
