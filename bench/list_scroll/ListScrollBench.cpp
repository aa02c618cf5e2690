// The list's scrolling figures on virtual time, each the median of interleaved rounds (compositing is
// not part of any of them):
// - a "list" of a refresh area and 100 sections, each a 30-point header listening for "sticky" and
//   "unsticky" and 100 cells of 50 points holding three coloured "div" children, built from element
//   dictionaries through the core and the component manager; the time from the element commands to the
//   end of the first update cycle that shows rows is list_load_ms_10k;
// - once shown, rounds of 200 frames that each scroll one screen further: a frame is the main thread's
//   time from the offset change to the end of the update cycle (the scroller's callback, the header
//   events, the cell views of rows that left unloaded, hosts dequeued and cell views rebuilt for the rows
//   that came, layout and the list's layout completion, display);
// - the peer in the same run: the platform table alone with the same sections, its data source building
//   the same three views afresh into reused cells, scrolled the same way.
// Also the most rows one screen shows and how many host rows the list made.
// The headline lines come last: list_load_ms_10k, list_rows_per_screen, list_host_rows_created,
// list_vs_table_frame_ratio, list_scroll_frame_ms.
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/list/VLListComponent.h"
#include "engine/components/list/VLTableView.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/monitor/VLMonitor.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using benchtiming::Clock;
using benchtiming::median;
using benchtiming::microsSince;
using platform::Point;
using platform::Value;

constexpr int kSections = 100;
constexpr int kRowsPerSection = 100;
constexpr int kFrames = 200;
constexpr int kRounds = 5;
constexpr double kScreen = 812;
const char* const kColours[] = {"#ff0000", "#00ff00", "#0000ff"};

Value node(const std::string& type, const std::string& ref, const Value& style, std::vector<Value> children = {},
           Value events = Value::array()) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", Value::dictionary()},
                              {"event", events},
                              {"children", Value::array(std::move(children))}});
}

Value listBody() {
    // A refresh area above the content, with its indicator.
    std::vector<Value> rows = {node("refresh", "refresh", Value::dictionary({{"width", 375}, {"height", 60}}),
                                    {node("loading-indicator", "indicator",
                                          Value::dictionary({{"width", 40}, {"height", 40}, {"marginLeft", 167}}))},
                                    Value::array({"refresh", "pullingdown"}))};
    for (int s = 0; s < kSections; ++s) {
        // Every header hears when its section becomes and stops being the top one.
        rows.push_back(node("header", "h" + std::to_string(s),
                            Value::dictionary({{"height", 30}, {"backgroundColor", "#e6e6e6"}}), {},
                            Value::array({"sticky", "unsticky"})));
        for (int r = 0; r < kRowsPerSection; ++r) {
            const std::string ref = "c" + std::to_string(s * kRowsPerSection + r);
            std::vector<Value> parts;
            for (int i = 0; i < 3; ++i) {
                parts.push_back(node("div", ref + "-" + std::to_string(i),
                                     Value::dictionary({{"width", 110},
                                                        {"height", 40},
                                                        {"marginLeft", 10},
                                                        {"marginTop", 5},
                                                        {"backgroundColor", kColours[i]}})));
            }
            rows.push_back(
                node("cell", ref, Value::dictionary({{"height", 50}, {"flexDirection", "row"}}), std::move(parts)));
        }
    }
    return node("div", "_root", Value::dictionary({{"height", kScreen}}),
                {node("list", "list", Value::dictionary({{"height", kScreen}}), std::move(rows))});
}

// The peer: the same sections, each row's three views made afresh into a reused cell.
class FreshRows : public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    size_t numberOfSectionsInTableView(platform::TableView&) override { return kSections; }
    size_t tableViewNumberOfRowsInSection(platform::TableView&, size_t) override { return kRowsPerSection; }
    std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                            const platform::IndexPath&) override {
        std::shared_ptr<platform::TableViewCell> cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = platform::TableViewCell::create("row");
        }
        const std::vector<std::shared_ptr<platform::View>> old = cell->contentView()->subviews();
        for (const auto& view : old) {
            view->removeFromSuperview();
        }
        const platform::Color colours[] = {platform::Color::rgba(1, 0, 0, 1), platform::Color::rgba(0, 1, 0, 1),
                                           platform::Color::rgba(0, 0, 1, 1)};
        for (int i = 0; i < 3; ++i) {
            auto part = platform::View::create(platform::Rect(10 + 120 * i, 5, 110, 40));
            part->setBackgroundColor(colours[i]);
            cell->contentView()->addSubview(part);
        }
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 50; }
    double tableViewHeightForHeaderInSection(platform::TableView&, size_t) override { return 30; }
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView&, size_t) override {
        auto header = platform::View::create();
        header->setBackgroundColor(platform::Color::rgba(0.9, 0.9, 0.9, 1));
        return header;
    }
};

struct Round {
    double frameMs = 0;
    size_t rowsPerScreen = 0;
};

// One round: back to the top (not timed), then kFrames frames a screen apart, each timed from the offset
// change to the end of its update cycle; what the frame left queued on the main loop runs untimed.
Round scroll(platform::VirtualTime& time, platform::TableView& table, std::set<const void*>* hosts) {
    table.setContentOffset(Point(0, 0));
    platform::UpdateCycle::main().updateNow();
    time.settle();
    Round round;
    double total = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const auto start = Clock::now();
        table.setContentOffset(Point(0, kScreen * frame));
        platform::UpdateCycle::main().updateNow();
        total += microsSince(start);
        round.rowsPerScreen = std::max(round.rowsPerScreen, table.indexPathsForVisibleRows().size());
        if (hosts) {
            for (const auto& cell : table.visibleCells()) {
                hosts->insert(cell.get());
            }
        }
        time.settle();
    }
    round.frameMs = total / kFrames / 1000;
    return round;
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

    std::vector<double> listFrames, tableFrames;
    size_t rowsPerScreen = 0;
    std::set<const void*> hosts;
    double loadMs = 0;
    {
        auto window = platform::Window::create(platform::Rect(0, 0, 375, kScreen));
        window->makeKeyAndVisible();
        auto instance = VLSDKInstance::create();
        instance->storeFrame(platform::Rect(0, 0, 375, kScreen));
        instance->storeScreenSize(platform::Size(375, kScreen));
        instance->setViewportWidth(375);
        auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance->componentManager());
        auto root = platform::View::create(platform::Rect(0, 0, 375, kScreen));
        instance->setRootView(root);
        window->addSubview(root);
        const Value body = listBody();
        const std::string id = instance->instanceId();

        // As a page's render does, the screen-render point starts with it.
        VLMonitor::performancePointWillStartWithInstance(6, instance);
        const auto loadStart = Clock::now();
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callCreateBody(id, body);
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            manager->handleDisplayLink();
        });
        time.settle();
        platform::UpdateCycle::main().updateNow();
        loadMs = microsSince(loadStart) / 1000;

        std::shared_ptr<VLListComponent> list;
        VLPerformBlockSyncOnComponentThread(
            [&] { list = std::dynamic_pointer_cast<VLListComponent>(manager->vlComponentForRef("list")); });
        auto table = list ? list->tableView() : nullptr;
        const double contentHeight = kSections * 30.0 + kSections * kRowsPerSection * 50.0;
        if (!table || table->contentSize().height != contentHeight || table->visibleCells().empty()) {
            std::fprintf(stderr, "the list page did not build\n");
            return 1;
        }

        auto rows = std::make_shared<FreshRows>();
        auto peer = platform::TableView::create(platform::Rect(0, 0, 375, kScreen));
        window->addSubview(peer);
        peer->setDataSource(rows);
        peer->setDelegate(rows);
        platform::UpdateCycle::main().updateNow();

        for (int round = 0; round < kRounds; ++round) {
            // The list's table on top: only one of the two is in front at a time, as on a screen.
            window->bringSubviewToFront(root);
            const Round listed = scroll(time, *table, &hosts);
            listFrames.push_back(listed.frameMs);
            rowsPerScreen = std::max(rowsPerScreen, listed.rowsPerScreen);
            window->bringSubviewToFront(peer);
            tableFrames.push_back(scroll(time, *peer, nullptr).frameMs);
        }

        size_t headerEvents = 0;
        for (const auto& event : bridge->events()) {
            const std::string type = event["type"].stringValue();
            headerEvents += type == "sticky" || type == "unsticky" ? 1 : 0;
        }
        if (headerEvents == 0) {
            std::fprintf(stderr, "no header heard that its section became the top one\n");
            return 1;
        }

        peer->removeFromSuperview();
        VLPerformBlockSyncOnComponentThread([&] {
            manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(id);
        });
        time.settle();
        root->removeFromSuperview();
    }
    time.settle();

    const double listMs = median(listFrames);
    const double tableMs = median(tableFrames);
    std::printf("sections = %d, rows = %d, frames = %d a screen apart, rounds = %d\n", kSections,
                kSections * kRowsPerSection, kFrames, kRounds);
    std::printf("table_alone_frame_ms: %.4f\n", tableMs);
    std::printf("list_load_ms_10k: %.1f\n", loadMs);
    std::printf("list_rows_per_screen: %zu\n", rowsPerScreen);
    std::printf("list_host_rows_created: %zu\n", hosts.size());
    std::printf("list_vs_table_frame_ratio: %.2f\n", tableMs > 0 ? listMs / tableMs : 0);
    std::printf("list_scroll_frame_ms: %.4f\n", listMs);
    return 0;
}
