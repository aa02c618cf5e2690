// The list's table view: offsets normalised before they reach the table, the content kept at the bottom
// with "contentAttachBottom", "scrollstart" of programmatic animated scrolls, its pan arbitrated by the
// page's stop-propagation listener, its layout ending in the list's, and an offset that nothing but the
// list and the page move.
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/testing/TouchInjector.h"
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace listtest {
namespace {

using platform::Point;
using ::testing::IsEmpty;

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

class ListTableViewTest : public ListTest {
protected:
    // 30 rows of 50 points under a list of the page's height (scale 1).
    std::shared_ptr<VLTableView> make(const Value& listAttr = Value::dictionary(), int rows = 30) {
        page_ = makePage();
        render(page_, page(cells("c", rows, 50), listAttr));
        auto t = table(page_);
        EXPECT_TRUE(t);
        return t;
    }
    Page page_;
};

TEST_F(ListTableViewTest, OffsetsNearerZeroThanHalfAPointOrUndefinedBecomeZero) {
    auto t = make();
    struct Case {
        Point set;
        Point shown;
    } cases[] = {
        {{5, 0.3}, {5, 0}},
        {{5, -0.4}, {5, 0}},
        {{5, 0.6}, {5, 0.6}},
        {{5, -0.6}, {5, -0.6}},
        {{kUndefined, 7}, {0, 7}},
        {{3, kUndefined}, {3, 0}},
        {{kUndefined, kUndefined}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        t->setContentOffset(Point(40, 200));
        t->setContentOffset(c.set);
        EXPECT_EQ(t->contentOffset(), c.shown);
    }
    // An animation's frames pass the same way: one that ends a third of a point down ends at 0.
    t->setContentOffset(Point(0, 200));
    t->setContentOffset(Point(0, 0.3), true);
    ASSERT_TRUE(pumpUntil([&] { return t->contentOffset().y < 1; }));
    advanceBy(0.5);
    EXPECT_EQ(t->contentOffset(), Point(0, 0));
}

TEST_F(ListTableViewTest, ContentAttachBottomShowsTheEndOfTallerContentAtEachFrameChange) {
    struct Case {
        const char* name;
        bool attach;
        int rows;           // of 50 points
        double afterResize; // the offset once the table is 600 high, starting from 100
    } cases[] = {
        {"content 1,000 in 600", true, 20, 400},
        {"content 500 in 600: nothing", true, 10, 100},
        {"without the attribute: nothing", false, 20, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make(Value::dictionary({{"contentAttachBottom", c.attach}}), c.rows);
        ASSERT_EQ(t->contentSize().height, c.rows * 50);
        t->setContentOffset(Point(0, 100));
        updateStyle(page_, "list", Value::dictionary({{"height", 600}}));
        ASSERT_EQ(t->frame().size.height, 600);
        EXPECT_EQ(t->contentOffset(), Point(0, c.afterResize));
        // Any change of the frame, a narrower one too, shows the end again.
        t->setContentOffset(Point(0, 100));
        updateStyle(page_, "list", Value::dictionary({{"width", 300}}));
        ASSERT_EQ(t->frame().size.width, 300);
        EXPECT_EQ(t->contentOffset(), Point(0, c.afterResize));
        EXPECT_FALSE(t->isDecelerating()) << "without animation";
    }
}

TEST_F(ListTableViewTest, AnAnimatedProgrammaticScrollStartsOnceFromWhereItBegins) {
    // Scale 2: 40 rows of 100 points under a table of 812.
    page_ = makePage(2);
    std::vector<Value> rows = cells("c", 40, 50);
    render(page_, node("div", "_root", Value::dictionary({{"height", 406}}), Value::dictionary(), {},
                       {node("list", "list", Value::dictionary({{"height", 406}}), Value::dictionary(), {"scrollstart"},
                             rows)}));
    auto t = table(page_);
    ASSERT_TRUE(t);
    t->setContentOffset(Point(0, 300));
    clearSent();
    t->setContentOffset(Point(0, 900), true);
    auto starts = sent("scrollstart");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["ref"].stringValue(), "list");
    const Value params = starts[0]["params"];
    EXPECT_EQ(params["contentSize"], Value::dictionary({{"width", 187.5}, {"height", 2000.0}}));
    EXPECT_EQ(params["contentOffset"], Value::dictionary({{"x", 0.0}, {"y", -150.0}}))
        << "where it starts, negated, in page units";
    EXPECT_FALSE(params["isDragging"]);
    ASSERT_TRUE(pumpUntil([&] { return t->contentOffset() == Point(0, 900); }));
    EXPECT_EQ(sent("scrollstart").size(), 1u) << "the animation's frames start nothing";
    // Animated to where it is, or not animated, nothing starts.
    t->setContentOffset(Point(0, 900), true);
    t->setContentOffset(Point(0, 100), false);
    advanceBy(1);
    EXPECT_EQ(sent("scrollstart").size(), 1u);

    // The native hook hears it whether the page listens or not.
    removeEvent(page_, "list", "scrollstart");
    std::vector<Value> heard;
    list(page_)->setScrollEventListener([&](VLScrollerComponent&, const std::string& name, const Value& payload) {
        if (name == "scrollstart") {
            heard.push_back(payload["contentOffset"]);
        }
    });
    t->setContentOffset(Point(0, 500), true);
    EXPECT_EQ(heard, std::vector<Value>{Value::dictionary({{"x", 0.0}, {"y", -50.0}})});
    EXPECT_EQ(sent("scrollstart").size(), 1u);
}

TEST_F(ListTableViewTest, ThePanReceivesOnlyTouchesThePagesStopPropagationListenerLeaves) {
    platform::TouchInjector touches(window_, time_);
    struct Case {
        const char* answer;
        bool scrolls;
    } cases[] = {{"true", false}, {"false", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        bridge_->setResultAnswerer([&](const Value&) { return Value(std::string(c.answer)); });
        page_ = makePage();
        render(page_, page(cells("c", 30, 50), Value::dictionary({{"customEvent", true}})));
        addEvent(page_, "list", "stopPropagation");
        auto t = table(page_);
        touches.pan(Point(100, 600), Point(100, 300));
        advanceBy(2);
        EXPECT_EQ(t->contentOffset().y > 100, c.scrolls) << t->contentOffset().y;
    }
}

TEST_F(ListTableViewTest, TheTablesLayoutEndsInTheListsLayoutDidFinish) {
    // The real loading area, which the list's layoutDidFinish places where the table's content ends.
    VLComponentFactory::registerComponent("loading", "VLLoadingComponent", Value::dictionary({{"append", "tree"}}));
    page_ = makePage();
    std::vector<Value> children = cells("c", 30, 50);
    children.push_back(node("loading", "l", Value::dictionary({{"width", 375}, {"height", 80}})));
    render(page_, page(children));
    auto t = table(page_);
    auto area = component(page_, "l")->view();
    ASSERT_EQ(area->superview(), t);
    EXPECT_EQ(area->frame(), platform::Rect(0, 1500, 375, 80));
    // Moved away; the table's next layout (nothing else) brings it back.
    area->setFrame(platform::Rect(0, 0, 375, 80));
    t->setNeedsLayout();
    settle();
    EXPECT_EQ(area->frame(), platform::Rect(0, 1500, 375, 80));
}

TEST_F(ListTableViewTest, DeletingTheLastRowsAtTheEndLeavesTheOffsetWhereItWas) {
    auto t = make();
    const double end = 30 * 50 - 812;
    t->setContentOffset(Point(0, end));
    settle();
    for (int i = 27; i < 30; ++i) {
        removeElement(page_, "c" + std::to_string(i));
    }
    ASSERT_EQ(t->numberOfRowsInSection(0), 27u);
    EXPECT_EQ(t->contentSize().height, 27 * 50);
    EXPECT_EQ(t->contentOffset(), Point(0, end)) << "only the list and the page move the offset";
    EXPECT_THAT(inconsistencies, IsEmpty());
}

} // namespace
} // namespace listtest
