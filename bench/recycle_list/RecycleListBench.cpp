// The recycle list's figures on virtual time, each the median of interleaved rounds:
// - a row whose template has 12 components (a cell slot, two boxes, seven texts, an image placeholder
//   and a text repeated over three tags; 8 bindings) shown on the main thread: the copy of the
//   template, its place among the list's children, the binding and the detached layout on the component
//   thread with main waiting, and the copy's views (recycle_row_us);
// - the peer in the same run: the same row with its values filled in (the repeat as three texts) built
//   as ordinary components from an element dictionary through the core bridge, laid out and its views
//   made (recycle_row_vs_built_ratio is the recycle row's time over this one);
// - a "listData" update of 10,000 page-like rows where every tenth row changes (a third deleted, a
//   third new, a third with a new title), from the attribute update to the end of the batch
//   (recycle_update_ms_10k; its component-thread share is printed before the headlines).
// The headline lines come last: recycle_update_ms_10k, recycle_row_vs_built_ratio, recycle_row_us.
#include "bench/support/BenchTiming.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/components/VLEngineComponents.h"
#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLRecycleListComponent.h"
#include "engine/components/recyclelist/VLRecycleListDataManager.h"
#include "engine/components/recyclelist/VLRecycleListTemplateManager.h"
#include "engine/components/recyclelist/VLRecycleListUpdateManager.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "platform/foundation/Screen.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/UpdateCycle.h"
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

constexpr int kRowsPerRound = 200;
constexpr int kRounds = 9;
constexpr int kUpdateRounds = 7;
constexpr int kListRows = 10000;
constexpr double kScreen = 812;

Value node(const std::string& type, const std::string& ref, const Value& style, const Value& attr,
           std::vector<Value> children = {}) {
    return Value::dictionary({{"type", type},
                              {"ref", ref},
                              {"style", style},
                              {"attr", attr},
                              {"event", Value::array()},
                              {"children", Value::array(std::move(children))}});
}

Value binding(const std::string& expression) {
    return Value::dictionary({{"@binding", expression}});
}

Value textStyle() {
    return Value::dictionary({{"fontSize", 14}, {"height", 20}});
}

// The row's components. `values` null: the template with its bindings; otherwise the same row with
// the values of `values` in place and the repeat written out, refs prefixed by `prefix`.
Value rowTree(const std::string& prefix, const Value* values) {
    auto value = [&](const char* key) { return values ? (*values)[key] : binding(std::string("item.") + key); };
    auto text = [&](const std::string& ref, const Value& shown) {
        return node("text", prefix + ref, textStyle(), Value::dictionary({{"value", shown}}));
    };
    std::vector<Value> tags;
    if (values) {
        const auto list = (*values)["tags"].asArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            tags.push_back(text("tag" + std::to_string(i), list->objectAtIndex(i)));
        }
    } else {
        tags.push_back(
            node("text", prefix + "tag", textStyle(),
                 Value::dictionary({{"[[repeat]]", Value::dictionary({{"@expression", "item.tags"}, {"@alias", "t"}})},
                                    {"value", binding("t")}})));
    }
    std::vector<Value> body = {text("price", value("price")), text("note", value("note")),
                               text("count", value("count"))};
    body.insert(body.end(), tags.begin(), tags.end());
    // The image has a source as a page's would; no image loader is registered here, so nothing is fetched.
    Value head =
        node("div", prefix + "head", Value::dictionary({{"flexDirection", "row"}, {"height", 40}}), Value::dictionary(),
             {node("image", prefix + "image", Value::dictionary({{"width", 40}, {"height", 40}}),
                   Value::dictionary({{"src", "https://127.0.0.1/thumb.png"}})),
              text("title", value("title")), text("subtitle", value("subtitle"))});
    Value rest = node("div", prefix + "body", Value::dictionary({{"padding", 8}}),
                      Value::dictionary({{"data-id", value("id")}}), std::move(body));
    return node(values ? "div" : "cell-slot", prefix + "slot", Value::dictionary({{"width", 375}}),
                values ? Value::dictionary() : Value::dictionary({{"case", "a"}}),
                {head, rest, text("footer", Value("more"))});
}

Value pageRow(int id, const std::string& title) {
    return Value::dictionary({{"type", "a"},
                              {"id", id},
                              {"title", title},
                              {"subtitle", "Subtitle " + std::to_string(id)},
                              {"price", std::to_string(id % 97) + ".99"},
                              {"note", "Note for row " + std::to_string(id)},
                              {"count", id % 13},
                              {"tags", Value::array({"new", "sale", "tag" + std::to_string(id % 7)})}});
}

// The base rows, and the same rows with every tenth changed: a third of those deleted, a third new
// rows in their place, a third given a new title.
Value listRows(bool churned) {
    Value rows = Value::array();
    for (int i = 0; i < kListRows; ++i) {
        if (!churned || i % 10 != 0) {
            rows.asArray()->addObject(pageRow(i, "Title " + std::to_string(i)));
            continue;
        }
        switch ((i / 10) % 3) {
        case 0:
            break;
        case 1:
            rows.asArray()->addObject(pageRow(kListRows + i, "New " + std::to_string(i)));
            break;
        default:
            rows.asArray()->addObject(pageRow(i, "Changed " + std::to_string(i)));
            break;
        }
    }
    return rows;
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

    std::vector<double> recycleRows, builtRows, updates, updateSteps;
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
        const std::string id = instance->instanceId();
        const Value base = listRows(false);
        const Value churned = listRows(true);

        const Value body =
            node("div", "_root", Value::dictionary({{"height", kScreen}}), Value::dictionary(),
                 {node("recycle-list", "list", Value::dictionary({{"height", kScreen / 2}, {"width", 375}}),
                       Value::dictionary({{"switch", "type"}, {"alias", "item"}, {"listData", base}}),
                       {rowTree("t-", nullptr)}),
                  node("div", "built", Value::dictionary({{"height", kScreen / 2}, {"overflow", "hidden"}}),
                       Value::dictionary())});
        VLPerformBlockSyncOnComponentThread([&] {
            VLCoreBridge::callCreateBody(id, body);
            VLCoreBridge::callCreateFinish(id);
            manager->handleDisplayLink();
            manager->handleDisplayLink();
        });
        time.settle();
        platform::UpdateCycle::main().updateNow();
        time.settle();

        std::shared_ptr<VLRecycleListComponent> list;
        VLPerformBlockSyncOnComponentThread(
            [&] { list = std::dynamic_pointer_cast<VLRecycleListComponent>(manager->vlComponentForRef("list")); });
        auto view = list ? list->collectionView() : nullptr;
        if (!view || view->visibleCells().empty() || !list->templateManager()->templateWithType("a")) {
            std::fprintf(stderr, "the recycle list page did not build\n");
            return 1;
        }

        int builtCount = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Recycle rows: each a fresh copy of the template, bound to its row and laid out.
            std::vector<std::shared_ptr<VLCellSlotComponent>> copies;
            const auto recycleStart = Clock::now();
            for (int r = 0; r < kRowsPerRound; ++r) {
                const auto indexPath = platform::IndexPath::forItem(r, 0);
                auto copy = list->templateManager()->dequeueCellSlotWithType("a", indexPath);
                VLPerformBlockOnComponentThread(
                    [list, copy] { list->VLScrollerComponent::_insertSubcomponent(copy, list->subcomponentCount()); });
                list->_updateBindingData(base.asArray()->objectAtIndex(r), copy, indexPath);
                copy->view();
                copies.push_back(copy);
            }
            recycleRows.push_back(microsSince(recycleStart) / kRowsPerRound);
            if (copies.back()->calculatedFrame().size.height <= 0) {
                std::fprintf(stderr, "a recycle row was not laid out\n");
                return 1;
            }
            VLPerformBlockSyncOnComponentThread([&] {
                for (const auto& copy : copies) {
                    copy->_removeFromSupercomponent();
                }
            });
            time.settle();

            // Built rows: the same rows as element dictionaries through the core, laid out, views made.
            std::vector<std::string> refs;
            const auto builtStart = Clock::now();
            for (int r = 0; r < kRowsPerRound; ++r) {
                const Value values = base.asArray()->objectAtIndex(r);
                const std::string prefix = "b" + std::to_string(builtCount++) + "-";
                const Value element = rowTree(prefix, &values);
                VLPerformBlockSyncOnComponentThread([&] {
                    VLCoreBridge::callAddElement(id, "built", element, 0);
                    manager->handleDisplayLink();
                });
                time.settle();
                refs.push_back(prefix + "slot");
            }
            builtRows.push_back(microsSince(builtStart) / kRowsPerRound);
            VLPerformBlockSyncOnComponentThread([&] {
                for (const auto& ref : refs) {
                    VLCoreBridge::callRemoveElement(id, ref);
                }
                manager->handleDisplayLink();
            });
            time.settle();
        }

        for (int round = 0; round < kUpdateRounds; ++round) {
            const Value& next = round % 2 == 0 ? churned : base;
            const auto start = Clock::now();
            VLPerformBlockSyncOnComponentThread([&] {
                VLCoreBridge::callUpdateAttrs(id, "list", Value::dictionary({{"listData", next}}));
                manager->handleDisplayLink();
            });
            updateSteps.push_back(microsSince(start) / 1000);
            time.settle();
            platform::UpdateCycle::main().updateNow();
            updates.push_back(microsSince(start) / 1000);
            if (view->numberOfItemsInSection(0) != next.asArray()->count() ||
                !(list->recycleDataManager()->data() == next)) {
                std::fprintf(stderr, "the list update did not land\n");
                return 1;
            }
        }

        VLPerformBlockSyncOnComponentThread([&] {
            manager->unload();
            VellCore::RenderManager::GetInstance().ClosePage(id);
        });
        time.settle();
        root->removeFromSuperview();
    }
    time.settle();

    const double recycleUs = median(recycleRows);
    const double builtUs = median(builtRows);
    std::printf("rows per round = %d, rounds = %d, list rows = %d, update rounds = %d\n", kRowsPerRound, kRounds,
                kListRows, kUpdateRounds);
    std::printf("built_row_us: %.1f\n", builtUs);
    // The update's share spent before the main thread takes over (the core and the attribute update).
    std::printf("recycle_update_component_thread_ms_10k: %.2f\n", median(updateSteps));
    std::printf("recycle_update_ms_10k: %.2f\n", median(updates));
    std::printf("recycle_row_vs_built_ratio: %.2f\n", builtUs > 0 ? recycleUs / builtUs : 0);
    std::printf("recycle_row_us: %.1f\n", recycleUs);
    return 0;
}
