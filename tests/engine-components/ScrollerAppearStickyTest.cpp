// The scroller's services to its descendants: "appear" and "disappear" once per crossing of the visible
// rectangle (insets taken off, the leading edge exclusive and the trailing edge inclusive), the descendant
// switch, released listeners; sticky children pinned directly inside, stopped at the bottom of their box,
// moved into the scroller's view once, and removed from the component thread while the main thread
// places them.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "platform/ui/ScrollView.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Rect;
using platform::Value;

// Every test builds its page through make(), which empties the event record first, so the list
// flips() returns is cumulative from that call. A test that calls make() twice works on a new page
// the second time.
class ScrollerAppearTest : public ScrollerTest {
protected:
    // A vertical scroller of 812 points over 20 blocks of 100; block "b10" (1000 to 1100) listens.
    std::shared_ptr<VLScrollerComponent> make(std::vector<Value> extra = {}) {
        // Drops what an earlier page sent, so counts in a loop of cases start at zero.
        clearSent();
        page_ = makePage();
        std::vector<Value> children = blocks("b", 10, 100);
        children.push_back(
            node("div", "b10", Value::dictionary({{"height", 100}}), Value::dictionary(), {"appear", "disappear"}));
        for (auto& more : blocks("c", 9, 100)) {
            children.push_back(more);
        }
        // Extra children go after the last block, so they cannot shift b10 from its place at 1000.
        for (auto& more : extra) {
            children.push_back(more);
        }
        render(page_, node("scroller", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                           std::move(children)));
        return scroller(page_, "_root");
    }
    // The appear and disappear events so far, as "appear up b10" ("disappear b10" without a direction).
    std::vector<std::string> flips() const {
        // Keeps the order of sending and skips other event types, so a test can compare the whole
        // history in one go.
        std::vector<std::string> lines;
        for (const auto& event : sentEvents()) {
            const std::string type = event["type"].stringValue();
            if (type == "appear" || type == "disappear") {
                // An event without a direction gives an empty value here, which tests false and
                // leaves the direction out of the line.
                const Value direction = event["params"]["direction"];
                lines.push_back(type + (direction ? " " + direction.stringValue() : "") + " " +
                                event["ref"].stringValue());
            }
        }
        return lines;
    }
    // Kept as a member because the tests go on to look up, remove and unlisten elements of the
    // page after make() has returned.
    Page page_;
};

// The view is 812 high. At 150 its bottom edge is at 962, short of b10's top at 1000; at 200 it is
// at 1012, so b10 appears. At 1100 the top edge meets b10's bottom and it disappears; at 1099 one
// point of it is back.
TEST_F(ScrollerAppearTest, AListenerHearsOneEventPerCrossingWithTheDirection) {
    auto s = make();
    auto view = viewOf(s);
    EXPECT_TRUE(flips().empty());
    struct Step {
        double y;
        std::vector<std::string> flips;
    } steps[] = {
        {150, {}},
        {200, {"appear up b10"}},
        {600, {"appear up b10"}},
        {1100, {"appear up b10", "disappear up b10"}},
        {1200, {"appear up b10", "disappear up b10"}},
        {1099, {"appear up b10", "disappear up b10", "appear down b10"}},
    };
    // Each step expects the full history, so an unchanged list, as at 600 and 1200, shows that
    // moving on without a crossing sends nothing.
    for (const auto& step : steps) {
        view->setContentOffset(Point(0, step.y));
        EXPECT_EQ(flips(), step.flips) << "at " << step.y;
    }
}

// The rectangle runs from y + inset to y + 812 - inset. Without an inset, 188 puts the bottom edge
// at exactly 1000, which counts as visible, while 1100 puts the top edge on b10's bottom, which
// does not. With insets of 100, 288 gives 288 + 812 - 100 = 1000 and 287 gives 999.
TEST_F(ScrollerAppearTest, TheLeadingEdgeIsOutsideAndTheTrailingEdgeInsideTheInsetRectangle) {
    struct Case {
        const char* name;
        double inset;
        double y;
        bool visible;
    } cases[] = {
        {"its top one point below the bottom", 0, 187, false},  {"its top on the bottom edge", 0, 188, true},
        {"its bottom just below the top", 0, 1099.5, true},     {"its bottom on the top edge", 0, 1100, false},
        {"the top inset hides it", 100, 1000, false},           {"the bottom inset hides its top", 100, 287, false},
        {"its top on the bottom inset's edge", 100, 288, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make();
        auto view = viewOf(s);
        // The inset goes in before the move, so the one jump from 0 to the case's offset is judged
        // against the reduced rectangle. Being a single jump, it passes no visible position on the
        // way.
        view->setContentInset(platform::EdgeInsets(c.inset, 0, c.inset, 0));
        view->setContentOffset(Point(0, c.y));
        EXPECT_EQ(sent("appear").size(), c.visible ? 1u : 0u);
    }
}

TEST_F(ScrollerAppearTest, WithTheDescendantSwitchOnAListenerOutsideTheScrollersViewsHearsNothing) {
    // A fixed child hangs off the page's root view, outside the scroller's own views.
    const Value fixed =
        node("div", "fixed", Value::dictionary({{"position", "fixed"}, {"top", 0}, {"width", 100}, {"height", 100}}),
             Value::dictionary(), {"appear"});
    for (bool switchOn : {false, true}) {
        SCOPED_TRACE(switchOn);
        // Clears the handler of the turn before, and the new one is registered before make(), so
        // the scroller is created with the switch in its final state.
        VLHandlerFactory::resetForTesting();
        if (switchOn) {
            VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(std::make_shared<FakeConfigCenter>());
        }
        auto s = make({fixed});
        ASSERT_EQ(s->shouldNotifiAppearDescendantView(), switchOn);
        // The bottom edge comes to 1112, past b10's top, so b10 appears in both turns and only the
        // fixed child depends on the switch.
        viewOf(s)->setContentOffset(Point(0, 300));
        std::vector<std::string> refs;
        for (const auto& event : sent("appear")) {
            refs.push_back(event["ref"].stringValue());
        }
        // Sorted because the order in which the listeners hear of one move is not part of the
        // check.
        std::sort(refs.begin(), refs.end());
        const std::vector<std::string> expected =
            switchOn ? std::vector<std::string>{"b10"} : std::vector<std::string>{"b10", "fixed"};
        EXPECT_EQ(refs, expected);
    }
}

TEST_F(ScrollerAppearTest, AReleasedListenerIsSkippedAndARemovedOneForgottenWithTheSwitch) {
    for (bool switchOn : {false, true}) {
        SCOPED_TRACE(switchOn);
        VLHandlerFactory::resetForTesting();
        if (switchOn) {
            VLHandlerFactory::registerHandler<VLConfigCenterProtocol>(std::make_shared<FakeConfigCenter>());
        }
        auto s = make();
        // Only a weak pointer is kept here, since a shared one would itself keep the component
        // alive and defeat the check below.
        std::weak_ptr<VLComponent> watched = component(page_, "b10");
        removeElement(page_, "b10");
        settle();
        EXPECT_TRUE(watched.expired()) << "the scroller holds its listeners weakly";
        clearSent();
        // With b10 still in place, these two moves would bring it into view and then carry it out
        // past the top, so both kinds of event get their chance.
        viewOf(s)->setContentOffset(Point(0, 300));
        viewOf(s)->setContentOffset(Point(0, 1500));
        EXPECT_TRUE(sent("appear").empty());
        EXPECT_TRUE(sent("disappear").empty());
    }
    // With the switch on, a listener that stops listening is forgotten and hears nothing more.
    auto s = make();
    // The loop ended with the switch on and its handler is still registered, so this part depends
    // on the order {false, true}.
    removeEvent(page_, "b10", "appear");
    viewOf(s)->setContentOffset(Point(0, 300));
    EXPECT_TRUE(sent("appear").empty());
}

class ScrollerStickyTest : public ScrollerTest {
protected:
    // No offset such as "top" is given, so the child pins flush with the view's top edge.
    static Value sticky(const std::string& ref, double height) {
        return node("div", ref, Value::dictionary({{"position", "sticky"}, {"height", height}}));
    }
};

TEST_F(ScrollerStickyTest, AStickyChildDirectlyInsideStaysPinnedAtAnyOffset) {
    Page page = makePage();
    std::vector<Value> children = {node("div", "top", Value::dictionary({{"height", 100}})), sticky("pin", 50)};
    for (auto& more : blocks("b", 20, 100)) {
        children.push_back(more);
    }
    render(page, node("scroller", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                      std::move(children)));
    auto s = scroller(page, "_root");
    auto view = viewOf(s);
    auto pin = component(page, "pin");
    ASSERT_EQ(s->stickyComponents().size(), 1u);
    EXPECT_EQ(pin->absolutePosition(), Point(0, 100));
    // The frame is in content coordinates: at 99 the child is still at its own place, 100, and at
    // 300 it sits at 300, which looks motionless on screen.
    for (double y : {0.0, 99.0, 100.0, 300.0, 1500.0, 2000.0}) {
        view->setContentOffset(Point(0, y));
        EXPECT_EQ(pin->view()->frame(), Rect(0, std::max(y, 100.0), 375, 50)) << "at " << y;
        // The last subview is drawn on top, so the blocks scroll underneath the pinned child.
        EXPECT_EQ(view->subviews().back(), pin->view()) << "above the content";
    }
}

TEST_F(ScrollerStickyTest, AStickyHeaderStopsAtTheBottomOfItsBoxInTheScrollersView) {
    Page page = makePage();
    std::vector<Value> section = {sticky("header", 50)};
    for (auto& more : blocks("row", 3, 100)) {
        section.push_back(more);
    }
    // The section's explicit height of 400, not its rows, puts its bottom at 500.
    std::vector<Value> children = {
        node("div", "top", Value::dictionary({{"height", 100}})),
        node("div", "section", Value::dictionary({{"height", 400}}), Value::dictionary(), {}, std::move(section))};
    for (auto& more : blocks("b", 20, 100)) {
        children.push_back(more);
    }
    render(page, node("scroller", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                      std::move(children)));
    auto s = scroller(page, "_root");
    auto view = viewOf(s);
    auto header = component(page, "header");
    auto sectionView = component(page, "section")->view();
    EXPECT_EQ(header->view()->superview(), view) << "moved into the scroller's view at its first placement";
    // Pinned from the section's top (100) until the section's bottom (500) pushes it up: 500 - 50.
    struct Step {
        double offset, y;
    } steps[] = {{0, 100}, {100, 100}, {200, 200}, {450, 450}, {451, 450}, {900, 450}, {120, 120}};
    // The last step goes back from 900 to 120, so a header held at the bottom of its box must also
    // come loose again.
    for (const auto& step : steps) {
        view->setContentOffset(Point(0, step.offset));
        EXPECT_EQ(header->view()->frame(), Rect(0, step.y, 375, 50)) << "at " << step.offset;
        EXPECT_EQ(header->view()->superview(), view);
        EXPECT_FALSE(header->view()->isDescendantOf(*sectionView));
    }
}

TEST_F(ScrollerStickyTest, StickyChildrenLeaveFromTheComponentThreadWhileTheMainThreadPlacesThem) {
    Page page = makePage();
    std::vector<Value> children;
    for (int i = 0; i < 10; ++i) {
        children.push_back(sticky("pin" + std::to_string(i), 20));
        children.push_back(node("div", "b" + std::to_string(i), Value::dictionary({{"height", 200}})));
    }
    render(page, node("scroller", "_root", Value::dictionary({{"height", 812}}), Value::dictionary(), {},
                      std::move(children)));
    auto s = scroller(page, "_root");
    auto view = viewOf(s);
    ASSERT_EQ(s->stickyComponents().size(), 10u);
    // Copied as a string so that the blocks below own what they use on the other thread and do not
    // touch the page object.
    const std::string id = page.id();
    // The component thread detaches them one by one while the main thread keeps scrolling.
    for (int i = 0; i < 10; ++i) {
        // One block per removal, not one for all ten, lets the removals fall between the moves of
        // the loop below.
        VLPerformBlockOnComponentThread([id, i] { VLCoreBridge::callRemoveElement(id, "pin" + std::to_string(i)); });
    }
    for (int step = 0; step < 400; ++step) {
        view->setContentOffset(Point(0, step % 1000));
    }
    // The removals must have finished before the list is checked.
    flush(page);
    EXPECT_TRUE(s->stickyComponents().empty());
    // One more move with no sticky child left, where the placing has nothing to work on.
    view->setContentOffset(Point(0, 10));
}

} // namespace
} // namespace scrolltest
