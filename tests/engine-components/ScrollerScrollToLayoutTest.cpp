// Scrolling a component into view (asked from the component thread through the manager, as the page's
// dom module does): the target's origin plus the offset, clamped at the end only, nothing for content
// shorter than the view; and the scroller's own layout of a subtree holding a nested vertical scroller
// that fills its box with a fixed width.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "engine/core/layout/VLCoreLayoutNode.h"
#include "platform/ui/ScrollView.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;

class ScrollerScrollToTest : public ScrollerTest {
protected:
    // A vertical scroller 812 points high over `count` blocks of 100 points, refs "b0"….
    std::shared_ptr<VLScrollerComponent> make(int count) {
        page_ = makePage(2);
        render(page_, node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                           {node("scroller", "s", Value::dictionary({{"height", 406}}), Value::dictionary(), {},
                                 blocks("b", count, 50))}));
        return scroller(page_, "s");
    }
    // What the page's dom module asks: scroll the ref's scroller to it, without animation.
    void scrollTo(const std::string& ref, double offset) {
        onComponentThread([&] {
            page_.manager->scrollToComponent(ref, Value::dictionary({{"offset", offset}, {"animated", false}}));
        });
        flush(page_);
    }
    Page page_;
};

TEST_F(ScrollerScrollToTest, TheTargetComesToTheTopOffsetByPageUnitsAndOnlyTheEndIsClamped) {
    auto s = make(20);
    auto view = viewOf(s);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->contentSize().height, 2000);
    struct Case {
        std::string ref;
        double offset;
        double y;
    } cases[] = {
        {"b5", 0, 500},     {"b5", 10, 520}, // 10 page units are 20 points
        {"b5", -300, -100},                  // a negative offset is kept, before the start
        {"b15", 0, 1188},                    // the end: content 2000 less the view's 812
        {"b19", 100, 1188}, {"b0", 0, 0},
    };
    for (const auto& c : cases) {
        scrollTo(c.ref, c.offset);
        EXPECT_EQ(view->contentOffset(), Point(0, c.y)) << c.ref << " offset " << c.offset;
    }
    // An unknown ref, or one outside any scroller, asks nothing.
    view->setContentOffset(Point(0, 300));
    scrollTo("nothing", 0);
    scrollTo("s", 0);
    EXPECT_EQ(view->contentOffset(), Point(0, 300));
}

TEST_F(ScrollerScrollToTest, ContentShorterThanTheViewDoesNotScroll) {
    auto s = make(5);
    auto view = viewOf(s);
    ASSERT_EQ(view->contentSize().height, 500);
    view->setContentOffset(Point(0, 40));
    scrollTo("b3", 0);
    EXPECT_EQ(view->contentOffset(), Point(0, 40));
}

TEST_F(ScrollerTest, ANestedVerticalScrollerFillingItsBoxIsLaidOutUnboundedInsideItsScroller) {
    // The inner scroller grows (flex 1) in an outer one and has a style width; with the outer's own layout
    // it takes its content's height rather than the outer's, and the outer keeps the frame the page gave.
    struct Case {
        Value innerStyle;
        bool platformLayout;
    } cases[] = {
        {Value::dictionary({{"flex", 1}, {"width", 300}}), true},
        {Value::dictionary({{"flex", 1}}), false},
        {Value::dictionary({{"width", 300}, {"height", 400}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.innerStyle.description());
        auto page = makePage();
        render(page,
               node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                    {node("scroller", "outer", Value::dictionary({{"height", 600}}), Value::dictionary(), {},
                          {node("scroller", "inner", c.innerStyle, Value::dictionary(), {}, blocks("b", 20, 100))})}));
        auto outer = scroller(page, "outer");
        auto inner = scroller(page, "inner");
        ASSERT_TRUE(viewOf(outer) && viewOf(inner));
        EXPECT_EQ(outer->needsPlatformLayout(), c.platformLayout);
        VellCore::VLCoreLayoutNode* node = nullptr;
        onComponentThread([&] { node = outer->flexCssNode(); });
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->needsPlatformLayout) << "the flag is cleared after the pass either way";
        EXPECT_EQ(outer->calculatedFrame(), platform::Rect(0, 0, 375, 600));
        EXPECT_EQ(viewOf(outer)->frame(), platform::Rect(0, 0, 375, 600));
        if (c.platformLayout) {
            EXPECT_EQ(inner->calculatedFrame(), platform::Rect(0, 0, 300, 2000));
            EXPECT_EQ(viewOf(outer)->contentSize().height, 2000);
        }
    }
}

} // namespace
} // namespace scrolltest
