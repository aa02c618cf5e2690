// What the scroller asks of its refresh and loading children: "pullingdown" payloads while dragging, a
// refresh when the whole refresh area was pulled into view, or (in "refreshForAppear" mode) the indicator
// shown at each drag and a refresh once the view has come to rest; loading when the whole loading area is
// in view at a drag's end, its placement after each layout, and the bottom inset it keeps after animated
// scrolls while shown.
#include "tests/engine-components/ScrollerTestSupport.h"

#include "platform/ui/ScrollView.h"

#include <gmock/gmock.h>

namespace scrolltest {
namespace {

using platform::Point;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ScrollerRefreshLoadingTest : public ScrollerTest {
protected:
    // A vertical scroller filling a page at scale 2: a refresh child "r" 100 points high, 20 blocks of 100
    // points, a loading child "l" 100 points high.
    std::shared_ptr<VLScrollerComponent> make(const Value& attr = Value::dictionary()) {
        page_ = makePage(2);
        std::vector<Value> children = {node("refresh", "r", Value::dictionary({{"height", 50}}))};
        for (auto& block : blocks("b", 20, 50)) {
            children.push_back(block);
        }
        children.push_back(node("loading", "l", Value::dictionary({{"height", 50}})));
        render(page_, node("scroller", "_root", Value::dictionary({{"height", 406}}), attr, {}, std::move(children)));
        auto s = scroller(page_, "_root");
        view_ = viewOf(s);
        EXPECT_TRUE(view_);
        refresh_ = std::dynamic_pointer_cast<RecordingRefresh>(s->refreshComponent());
        loading_ = std::dynamic_pointer_cast<RecordingLoading>(s->loadingComponent());
        EXPECT_TRUE(refresh_ && loading_);
        return s;
    }
    // The calls since the last look, without the pullingdown reports.
    std::vector<std::string> calls() {
        std::vector<std::string> result;
        for (const auto& call : childCalls()) {
            if (call != "pullingdown") {
                result.push_back(call);
            }
        }
        childCalls().clear();
        return result;
    }
    Page page_;
    std::shared_ptr<platform::ScrollView> view_;
    std::shared_ptr<RecordingRefresh> refresh_;
    std::shared_ptr<RecordingLoading> loading_;
};

TEST_F(ScrollerRefreshLoadingTest, PullingDownReportsWhileDraggingAndRefreshesWhenTheWholeAreaWasPulled) {
    auto s = make();
    EXPECT_EQ(s->refreshType(), VLScrollerComponent::kRefreshForWholeVisible);
    calls();
    struct Case {
        double pull; // finger travel down; the content follows at half the rate past the top
        bool refreshes;
    } cases[] = {{150, false}, {200, false}, {202, true}, {400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pull);
        refresh_->pulls.clear();
        driver_->begin(view_);
        driver_->moveBy(Point(0, c.pull / 2));
        driver_->moveBy(Point(0, c.pull / 2));
        ASSERT_EQ(refresh_->pulls.size(), 2u);
        EXPECT_EQ(
            refresh_->pulls[1],
            Value::dictionary(
                {{"dy", c.pull / 8}, {"viewHeight", 50.0}, {"pullingDistance", c.pull / 4}, {"type", "pullingdown"}}))
            << "page units: half the finger's travel at 2 points a unit";
        driver_->release(Point());
        EXPECT_EQ(calls(), c.refreshes ? std::vector<std::string>{"refresh"} : std::vector<std::string>{});
        // The bounce back is no drag.
        ASSERT_TRUE(pumpUntil([&] { return !view_->isDecelerating(); }));
        EXPECT_EQ(refresh_->pulls.size(), 2u);
        EXPECT_EQ(view_->contentOffset(), Point(0, 0));
    }
    // In "refreshForAppear" mode the same pull does not refresh at the release.
    updateAttributes(page_, "_root", Value::dictionary({{"refreshType", "refreshForAppear"}}));
    driver_->drag(view_, Point(0, 400), 0.1, Point());
    EXPECT_THAT(calls(), ElementsAre("setIndicatorHidden NO"));
}

TEST_F(ScrollerRefreshLoadingTest, RefreshForAppearShowsTheIndicatorAtEachDragAndRefreshesOnceAtRest) {
    make(Value::dictionary({{"refreshType", "refreshForAppear"}}));
    view_->setContentOffset(Point(0, 500));
    calls();
    // A drag away from the top shows the indicator and asks nothing more.
    driver_->drag(view_, Point(0, -100), 0.1, Point(0, -500));
    EXPECT_THAT(calls(), ElementsAre("setIndicatorHidden NO"));
    ASSERT_TRUE(pumpUntil([&] { return !view_->isDecelerating(); }));
    advanceBy(1);
    EXPECT_THAT(calls(), IsEmpty());
    // A fling towards the top lands within the refresh area: the refresh waits until the view is still.
    driver_->drag(view_, Point(0, 100), 0.1, Point(0, 3000));
    EXPECT_THAT(calls(), ElementsAre("setIndicatorHidden NO"));
    ASSERT_TRUE(view_->isDecelerating());
    double stopped = -1;
    bool whileMoving = false;
    ASSERT_TRUE(pumpUntil([&] {
        if (stopped < 0 && !view_->isDecelerating()) {
            stopped = now();
        }
        whileMoving = whileMoving || (!childCalls().empty() && view_->isDecelerating());
        return !childCalls().empty();
    }));
    EXPECT_FALSE(whileMoving);
    EXPECT_THAT(calls(), ElementsAre("refresh"));
    EXPECT_GE(now() - stopped, 0);
    EXPECT_LE(now() - stopped, 0.1 + 1e-9) << "the idle check runs every tenth of a second";
    advanceBy(1);
    EXPECT_THAT(calls(), IsEmpty()) << "the check ends with the refresh";
}

TEST_F(ScrollerRefreshLoadingTest, TheLoadingChildLoadsWhenWhollyInViewAndKeepsItsInsetAfterAnimations) {
    auto s = make();
    EXPECT_THAT(calls(), ::testing::Contains("resizeFrame")) << "after the layout";
    addElement(page_, "_root", node("div", "extra", Value::dictionary({{"height", 50}})));
    EXPECT_THAT(calls(), ::testing::Contains("resizeFrame")) << "after every layout";
    // The content: 2000 of blocks and 100 more (the refresh and loading areas take no room in it); the
    // loading area is placed where it ends, 2100 to 2200, wholly in view past an offset of 1388. The content
    // ends at an offset of 1288: past it a drag of 2 points moves the content on by 1.
    ASSERT_EQ(view_->contentSize().height, 2100);
    ASSERT_EQ(loading_->view()->frame().origin.y, 2100);
    struct Case {
        double from;
        bool loads;
    } cases[] = {{1000, false}, {1387, false}, {1388, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        view_->setContentOffset(Point(0, c.from));
        driver_->drag(view_, Point(0, -2), 0.05, Point());
        EXPECT_EQ(calls(), c.loads ? std::vector<std::string>{"loading"} : std::vector<std::string>{});
        advanceBy(1);
    }
    // While shown, the loading area stays reachable below the content after an animated scroll.
    loading_->shown = true;
    s->setContentOffset(Point(0, 600), true);
    ASSERT_TRUE(pumpUntil([&] { return view_->contentOffset() == Point(0, 600) && !view_->isDecelerating(); }));
    advanceBy(0.5);
    EXPECT_EQ(view_->contentInset().bottom, loading_->view()->frame().size.height);
    EXPECT_EQ(view_->contentInset().bottom, 100);
    loading_->shown = false;
    s->setContentOffset(Point(0, 200), true);
    advanceBy(1);
    EXPECT_EQ(view_->contentInset().bottom, 0);
}

} // namespace
} // namespace scrolltest
