// Drag to reorder with synthetic touches: a press picks an item up, moves follow the finger within its
// section, the release tells the page and moves the item in the shown data; exclusions by item number,
// drag handles that take over from the collection-wide press, pans on handles, and dragging switched off.
#include "tests/engine-components/RecyclerTestSupport.h"

#include "engine/components/recycler/VLRecyclerDragController.h"
#include "engine/runtime/view/VLViewComponent.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;
using ::testing::ElementsAre;

class RecyclerDragTest : public RecyclerTest {
protected:
    // One column at scale 1 in the whole window: section 0 is a header of 40 and cells c0…c5 of 80 points
    // (item k at y 40 + 80k), section 1 a header of 40 at 520 and cells d0…d3 (item k at 560 + 80k).
    // `cellAttr(name)` gives each cell's attributes and `cellChildren(name)` its children.
    void make(const Value& attr, const std::function<Value(const std::string&)>& cellAttr = nullptr,
              const std::function<std::vector<Value>(const std::string&)>& cellChildren = nullptr) {
        std::vector<Value> children{header("h0", 40)};
        auto add = [&](const std::string& name) {
            children.push_back(cell(name, 80, cellAttr ? cellAttr(name) : Value::dictionary(),
                                    cellChildren ? cellChildren(name) : std::vector<Value>{}));
        };
        for (int i = 0; i < 6; ++i) {
            add("c" + std::to_string(i));
        }
        children.push_back(header("h1", 40));
        for (int i = 0; i < 4; ++i) {
            add("d" + std::to_string(i));
        }
        Value style = Value::dictionary({{"height", 812}});
        page_ = makeRecycler("recycler", style, attr, std::move(children));
        r_ = recycler(page_);
        view_ = r_->collectionView();
        touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
        clearSent();
    }
    static double itemY(size_t section, size_t item) { return (section == 0 ? 40 : 560) + 80.0 * item + 40; }
    // Presses item (section, item) for `seconds`, then moves through the items of `over` and lifts.
    void drag(size_t section, size_t item, double seconds, const std::vector<std::pair<size_t, size_t>>& over) {
        touches_->down(0, Point(100, itemY(section, item)));
        touches_->wait(seconds);
        for (const auto& [s, i] : over) {
            touches_->move(0, Point(100, itemY(s, i)));
        }
        touches_->up(0);
        advanceBy(0.5); // the floating cell settles and the data step runs
    }
    std::vector<Value> dragEvents() const {
        std::vector<Value> params;
        for (const Value& event : sentEvents()) {
            const std::string type = event["type"].stringValue();
            if (type == "dragstart" || type == "dragend") {
                Value p = event["params"].mutableCopy();
                p.asDictionary()->removeObjectForKey("timestamp");
                p.asDictionary()->setObject(Value(type), "type");
                params.push_back(p);
            }
        }
        return params;
    }
    static Value start(const std::string& from) {
        return Value::dictionary({{"type", "dragstart"}, {"fromIndex", from}});
    }
    static Value end(const std::string& to, const std::string& from) {
        return Value::dictionary({{"type", "dragend"}, {"toIndex", to}, {"fromIndex", from}});
    }
    // The refs of the cell components the collection view shows in section 0, item by item.
    std::vector<std::string> shownCells(size_t section) {
        std::vector<std::string> refs;
        for (size_t i = 0; i < view_->numberOfItemsInSection(section); ++i) {
            auto cellView = view_->cellForItemAtIndexPath(platform::IndexPath{section, i});
            auto component = cellView ? vl_component(*cellView) : nullptr;
            refs.push_back(component ? component->ref() : "?");
        }
        return refs;
    }

    Page page_;
    std::shared_ptr<VLRecyclerComponent> r_;
    std::shared_ptr<VLCollectionView> view_;
    std::unique_ptr<platform::TouchInjector> touches_;
};

TEST_F(RecyclerDragTest, APressPicksAnItemUpAndTheReleaseMovesItInItsSection) {
    make(Value::dictionary({{"draggable", true}}));
    auto controller = r_->dragController();
    ASSERT_TRUE(controller && controller->currentLongPress());
    EXPECT_DOUBLE_EQ(controller->currentLongPress()->minimumPressDuration(), 0.3);

    // Item 3 held for 0.3 s, then over item 4 and item 5.
    touches_->down(0, Point(100, itemY(0, 3)));
    touches_->wait(0.3);
    EXPECT_THAT(dragEvents(), ElementsAre(start("3")));
    auto floating = controller->dragingCell();
    ASSERT_TRUE(floating);
    EXPECT_FALSE(floating->isHidden());
    EXPECT_EQ(view_->subviews().back(), floating) << "in front of the cells";
    advanceBy(0.3);
    EXPECT_EQ(floating->transform(), platform::AffineTransform::scale(1.2, 1.2));
    touches_->move(0, Point(100, itemY(0, 4)));
    touches_->move(0, Point(110, itemY(0, 5)));
    EXPECT_EQ(floating->center(), Point(110, itemY(0, 5))) << "the floating cell follows the finger";
    EXPECT_EQ(shownCells(0), (std::vector<std::string>{"c0", "c1", "c2", "c4", "c5", "c3"}));
    touches_->up(0);
    EXPECT_THAT(dragEvents(), ElementsAre(start("3"), end("5", "3")));
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c1 c2 c3 c4 c5", "H:h1 d0 d1 d2 d3")) << "not before it settles";
    advanceBy(0.35);
    EXPECT_TRUE(floating->isHidden());
    EXPECT_EQ(floating->transform(), platform::AffineTransform::identity());
    EXPECT_EQ(floating->frame(), view_->cellForItemAtIndexPath(platform::IndexPath{0, 5})->frame());
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c1 c2 c4 c5 c3", "H:h1 d0 d1 d2 d3"));
    EXPECT_EQ(
        r_->dataController()->indexPathForCell(std::dynamic_pointer_cast<VLCellComponent>(component(page_, "c3"))),
        (platform::IndexPath{0, 5}))
        << "the tables follow the moved data";

    // The children kept their order: the next update brings it back, consistently.
    r_->performUpdatesWithCompletion(nullptr);
    settle();
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c1 c2 c3 c4 c5", "H:h1 d0 d1 d2 d3"));
    EXPECT_EQ(shownCells(0), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5"}));
    EXPECT_THAT(inconsistencies(), ElementsAre());

    // Over another section nothing moves, and "toIndex" is the last place in the start section.
    clearSent();
    drag(0, 1, 0.3, {{0, 2}, {1, 0}, {1, 1}});
    EXPECT_THAT(dragEvents(), ElementsAre(start("1"), end("2", "1")));
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c2 c1 c3 c4 c5", "H:h1 d0 d1 d2 d3"));
    EXPECT_EQ(shownCells(1), (std::vector<std::string>{"d0", "d1", "d2", "d3"}));

    // A press that ends over no cell, or starts on a header, drags nothing.
    clearSent();
    touches_->down(0, Point(100, 20));
    touches_->wait(0.4);
    touches_->up(0);
    EXPECT_THAT(dragEvents(), ElementsAre());
    // A short press is no drag.
    drag(0, 4, 0.2, {});
    EXPECT_THAT(dragEvents(), ElementsAre());
}

TEST_F(RecyclerDragTest, AnExcludedCellBlocksItsItemNumberInEverySection) {
    make(Value::dictionary({{"draggable", true}}), [](const std::string& name) {
        return name == "c2" ? Value::dictionary({{"dragExcluded", true}}) : Value::dictionary();
    });
    EXPECT_EQ(r_->dragController()->excludedAry(), (std::vector<platform::IndexPath>{platform::IndexPath{0, 2}}));
    drag(0, 2, 0.4, {{0, 3}});
    drag(1, 2, 0.4, {{1, 3}});
    EXPECT_THAT(dragEvents(), ElementsAre());
    drag(1, 1, 0.4, {});
    EXPECT_THAT(dragEvents(), ElementsAre(start("1"), end("1", "1")));

    // Another cell at item 2 is blocked too.
    clearSent();
    removeElement(page_, "c0");
    ASSERT_THAT(shown(r_), ElementsAre("H:h0 c1 c2 c3 c4 c5", "H:h1 d0 d1 d2 d3"));
    drag(0, 2, 0.4, {});
    EXPECT_THAT(dragEvents(), ElementsAre());
    EXPECT_THAT(inconsistencies(), ElementsAre());
}

TEST_F(RecyclerDragTest, HandlesTakeOverFromTheWholeCellOnceOneIsShown) {
    // c4 and d1 have a handle: a grandchild marked "dragAnchor" at the cell's left (40 × 40).
    auto children = [](const std::string& name) {
        std::vector<Value> inner;
        if (name == "c4" || name == "d1") {
            inner.push_back(node("div", name + "-box", Value::dictionary({{"height", 40}}), Value::dictionary(), {},
                                 {node("div", name + "-handle", Value::dictionary({{"width", 40}, {"height", 40}}),
                                       Value::dictionary({{"dragAnchor", ""}}))}));
        }
        return inner;
    };
    make(Value::dictionary({{"draggable", true}}), nullptr, children);
    auto controller = r_->dragController();
    EXPECT_TRUE(controller->isDragAnchor());
    EXPECT_FALSE(controller->currentLongPress()) << "the collection-wide press is gone";
    EXPECT_EQ(
        std::count_if(view_->gestureRecognizers().begin(), view_->gestureRecognizers().end(),
                      [](const auto& g) { return std::dynamic_pointer_cast<platform::LongPressGestureRecognizer>(g); }),
        0);
    // Whole cells, with or without a handle elsewhere, start nothing.
    drag(0, 1, 0.6, {{0, 2}});
    drag(0, 4, 0.6, {{0, 5}}); // at x 100, beside the handle
    EXPECT_THAT(dragEvents(), ElementsAre());

    // The handle's own press has the platform's 0.5 s.
    auto handle = [&](size_t section, size_t item) { return Point(20, itemY(section, item) - 20); };
    touches_->down(0, handle(0, 4));
    touches_->wait(0.35);
    EXPECT_THAT(dragEvents(), ElementsAre());
    touches_->wait(0.2);
    EXPECT_THAT(dragEvents(), ElementsAre(start("4")));
    touches_->move(0, Point(20, itemY(0, 2)));
    touches_->up(0);
    advanceBy(0.5);
    EXPECT_THAT(dragEvents(), ElementsAre(start("4"), end("2", "4")));
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c1 c4 c2 c3 c5", "H:h1 d0 d1 d2 d3"));
}

TEST_F(RecyclerDragTest, APanOnAHandleStartsAtOnce) {
    auto children = [](const std::string& name) {
        std::vector<Value> inner;
        if (name == "c1") {
            inner.push_back(node("div", "handle", Value::dictionary({{"width", 40}, {"height", 40}}),
                                 Value::dictionary({{"dragAnchor", true}})));
        }
        return inner;
    };
    make(Value::dictionary({{"draggable", true}, {"dragTriggerType", "pan"}}), nullptr, children);
    ASSERT_EQ(r_->dragController()->dragTriggerType(), VLRecyclerDragController::kDragTriggerPan);
    auto handleView = component(page_, "handle")->view();
    ASSERT_TRUE(handleView);
    ASSERT_EQ(handleView->gestureRecognizers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::PanGestureRecognizer>(handleView->gestureRecognizers()[0]));

    const double y = itemY(0, 1) - 20;
    touches_->down(0, Point(20, y));
    touches_->move(0, Point(20, y + 15));
    EXPECT_THAT(dragEvents(), ElementsAre(start("1"))) << "no press delay";
    touches_->move(0, Point(20, itemY(0, 3)));
    touches_->up(0);
    advanceBy(0.5);
    EXPECT_THAT(dragEvents(), ElementsAre(start("1"), end("3", "1")));
    EXPECT_EQ(view_->contentOffset(), Point(0, 0)) << "the collection view did not scroll";
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c2 c3 c1 c4 c5", "H:h1 d0 d1 d2 d3"));
}

TEST_F(RecyclerDragTest, DraggingSwitchedOffKeepsItsRecognisers) {
    make(Value::dictionary({{"draggable", true}}));
    auto press = r_->dragController()->currentLongPress();
    updateAttributes(page_, "r", Value::dictionary({{"draggable", false}}));
    drag(0, 3, 0.4, {{0, 5}});
    EXPECT_THAT(dragEvents(), ElementsAre());
    EXPECT_THAT(shown(r_), ElementsAre("H:h0 c0 c1 c2 c3 c4 c5", "H:h1 d0 d1 d2 d3"));
    EXPECT_EQ(r_->dragController()->currentLongPress(), press);
    EXPECT_NE(std::find(view_->gestureRecognizers().begin(), view_->gestureRecognizers().end(), press),
              view_->gestureRecognizers().end());
    // And back on.
    updateAttributes(page_, "r", Value::dictionary({{"draggable", true}}));
    drag(0, 3, 0.4, {{0, 5}});
    EXPECT_THAT(dragEvents(), ElementsAre(start("3"), end("5", "3")));

    // Without "draggable" there is no drag controller and a press does nothing.
    make(Value::dictionary());
    EXPECT_FALSE(r_->dragController());
    drag(0, 3, 0.4, {{0, 5}});
    EXPECT_THAT(dragEvents(), ElementsAre());
}

} // namespace
} // namespace scrolltest
