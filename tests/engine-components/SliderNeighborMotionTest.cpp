// The neighbour slider's motion in virtual time, driven by real touches: slow releases that settle,
// flings that run out on a whole item, exact stops, jumps to an item, touches that stop a scroll, taps on
// and beside the items, the shortest way round, sharing a vertical swipe with an enclosing list, pages
// that keep their own touches, an unknown item width, and an assistive reader's swipes.
#include "tests/engine-components/SliderNeighborViewSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <gmock/gmock.h>

namespace neighbortest {
namespace {

using platform::Point;

// The middle of the slider in the window (the slider spans y 100…300).
constexpr double kMidY = 200;
constexpr double kFrame = 1.0 / 60;

class NeighborMotionTest : public NeighborViewTest {
protected:
    // A finger that comes down at x, moves `steps` times by dx one frame apart, and lifts at once: the
    // pan's release velocity is dx per frame.
    void swipe(double x, double dx, int steps, double y = kMidY) {
        touches_->pan(Point(x, y), Point(x + dx * steps, y), kFrame * steps, steps);
    }
};

TEST_F(NeighborMotionTest, ASlowReleaseSettlesOnTheNearestItemInSixTenths) {
    make(5);
    // 20 points a frame: 1200 points per second, 4 items per second; the first move begins the pan.
    swipe(300, -20, 10);
    const double released = now();
    EXPECT_NEAR(slider_->scrollOffset(), 180.0 / 300, 1e-9);
    EXPECT_FALSE(slider_->isDecelerating()) << "a distance of 0.067 does not fling";
    EXPECT_TRUE(slider_->isScrolling());
    EXPECT_THAT(delegate_->lines, ::testing::ElementsAre("willBeginDragging", ::testing::_, "didEndDragging still",
                                                         "willBeginScrolling", "didScrollTo 1"))
        << "the target is reported at release";
    advanceBy(0.59);
    EXPECT_FALSE(delegate_->heard("didEndScrolling"));
    EXPECT_LT(slider_->scrollOffset(), 1);
    settleMotion();
    ASSERT_TRUE(delegate_->heard("didEndScrolling"));
    EXPECT_NEAR(delegate_->times.back() - released, 0.6, kFrame + 1e-9);
    EXPECT_EQ(slider_->scrollOffset(), 1);
    EXPECT_EQ(slider_->currentItemIndex(), 1);
}

TEST_F(NeighborMotionTest, AFlingRunsOutOnTheNextWholeItemWithNoSpeedLeft) {
    make(5);
    // Three moves of 40 points a frame (8 items per second): the last two move the strip by 80 points.
    slider_->setScrollOffset(0.3 - 80.0 / 300);
    swipe(300, -40, 3);
    const double released = now();
    EXPECT_NEAR(slider_->scrollOffset(), 0.3, 1e-9);
    ASSERT_TRUE(slider_->isDecelerating());
    EXPECT_NEAR(slider_->startVelocity(), 8, 1e-9);
    EXPECT_NEAR(slider_->decelerationDistance(), 8 / 59.4, 1e-9);
    EXPECT_EQ(slider_->endOffset(), 1) << "0.3 + 0.1347 rounded up";
    EXPECT_NEAR(slider_->scrollDuration(), 0.175, 1e-9);
    EXPECT_TRUE(delegate_->heard("didEndDragging decelerating"));
    EXPECT_TRUE(delegate_->heard("willBeginDecelerating"));
    delegate_->offsets.clear();
    settleMotion();
    // Every frame of the run-out lies on the curve of a constant deceleration from 8 items per second.
    const auto& samples = delegate_->offsets;
    ASSERT_GE(samples.size(), 10u);
    size_t arrived = samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        const double s = std::min(samples[i].first - released, 0.175);
        if (arrived == samples.size()) {
            EXPECT_NEAR(samples[i].second, 0.3 + 8 * s - 0.5 * (8 / 0.175) * s * s, 1e-9) << "frame " << i;
        }
        if (arrived == samples.size() && std::fabs(samples[i].second - 1) < 1e-9) {
            arrived = i;
        }
    }
    ASSERT_LT(arrived, samples.size());
    const double at = samples[arrived].first - released;
    EXPECT_GE(at, 0.175 - 1e-9);
    EXPECT_LT(at, 0.175 + kFrame);
    // The last steps before the target are the smallest: the speed falls to zero there.
    ASSERT_GE(arrived, 2u);
    EXPECT_LT(samples[arrived].second - samples[arrived - 1].second, 0.02);
    EXPECT_GT(samples[1].second - samples[0].second, samples[arrived].second - samples[arrived - 1].second);
    EXPECT_TRUE(delegate_->heard("didEndDecelerating"));
    EXPECT_EQ(slider_->scrollOffset(), 1);
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({1})) << "the settle after the run-out reports";
}

TEST_F(NeighborMotionTest, ADragThatEndsOnAnItemSettlesInAHundredth) {
    make(5);
    // 12 points a frame: the first move begins the pan, 25 more move exactly one item.
    swipe(340, -12, 26);
    EXPECT_NEAR(slider_->scrollOffset(), 1, 1e-9);
    EXPECT_FALSE(slider_->isDecelerating()) << "2.4 items per second run out in 0.04, below 0.1";
    EXPECT_TRUE(slider_->isScrolling());
    EXPECT_EQ(slider_->scrollDuration(), 0.01);
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({1}));
    settleMotion();
    EXPECT_TRUE(delegate_->heard("didEndScrolling"));
}

TEST_F(NeighborMotionTest, JumpingToAnItemReportsAtOnceAndMovesAtTheNextTick) {
    make(5);
    slider_->setCurrentItemIndex(0);
    EXPECT_TRUE(delegate_->lines.empty()) << "the item shown: nothing";
    EXPECT_FALSE(slider_->timer());
    slider_->setCurrentItemIndex(3);
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({3}));
    EXPECT_EQ(shiftOf(0), 0) << "nothing has moved yet";
    advanceBy(kFrame);
    EXPECT_EQ(shiftOf(3), 0) << "the strip jumped";
    EXPECT_EQ(slider_->currentItemIndex(), 3);
    settleMotion();
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({3}));
    EXPECT_TRUE(delegate_->heard("didEndScrolling"));
}

TEST_F(NeighborMotionTest, ATouchStopsAScrollWhereItIsWithoutItsEnd) {
    make(5);
    slider_->scroll2ItemViewAtIndexAnimated(2, true);
    advanceBy(0.3);
    const double stopped = slider_->scrollOffset();
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 2);
    touches_->down(0, Point(187, kMidY));
    advanceBy(1);
    touches_->cancel(0);
    settleMotion();
    EXPECT_FALSE(delegate_->heard("didEndScrolling"));
    EXPECT_EQ(slider_->scrollOffset(), stopped);
    EXPECT_FALSE(slider_->timer()) << "the tick ended by itself";
}

TEST_F(NeighborMotionTest, ATapOnANeighbourBringsItToTheMiddleAndOneBesideTheItemsRecentres) {
    // Items half as high as the slider: above and below them is nothing to hit.
    make(5, platform::Size(300, 100));
    slider_->setScrollOffset(0.2);
    touches_->tap(Point(187, 110));
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({0})) << "beside the items: the current one again";
    EXPECT_FALSE(delegate_->heard("didSelect 0"));
    settleMotion();
    EXPECT_EQ(slider_->scrollOffset(), 0);
    delegate_->clear();
    touches_->tap(Point(360, kMidY)); // item 1 spans 337.5…637.5
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({1}));
    EXPECT_TRUE(delegate_->heard("didSelect 1"));
    const double tapped = now();
    settleMotion();
    EXPECT_NEAR(delegate_->times.back() - tapped, 0.6, kFrame + 1e-9);
    EXPECT_EQ(slider_->currentItemIndex(), 1);
}

TEST_F(NeighborMotionTest, APageWithAButtonKeepsItsTaps) {
    make(5);
    int pressed = 0;
    auto button = platform::Button::create(platform::Rect(100, 50, 100, 100));
    button->addAction([&](platform::Button&) { ++pressed; }, platform::Control::TouchUpInside);
    source_->item(0)->addSubview(button);
    touches_->tap(Point(187, kMidY));
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(delegate_->heard("didSelect 0")) << "the slider's tap left the touch to the button";
    touches_->tap(Point(60, kMidY));
    EXPECT_TRUE(delegate_->heard("didSelect 0"));
    EXPECT_EQ(pressed, 1);
}

TEST_F(NeighborMotionTest, FromTheLastItemToTheFirstTheStripGoesForward) {
    make(5);
    slider_->setCurrentItemIndex(4);
    settleMotion();
    slider_->scroll2ItemViewAtIndexAnimated(0, true);
    EXPECT_EQ(slider_->endOffset(), 5) << "one item on, not four back";
    advanceBy(0.2);
    EXPECT_GT(slider_->scrollOffset(), 4);
    settleMotion();
    EXPECT_EQ(slider_->scrollOffset(), 0) << "wrapped";
}

TEST_F(NeighborMotionTest, AnAlmostVerticalSwipeAlsoScrollsAnEnclosingList) {
    // The finger moves 200 points up and dx to the side.
    struct Case {
        double dx;
        bool listScrolls;
    } cases[] = {{10, true}, {0, true}, {40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        make(5);
        auto list = platform::ScrollView::create(platform::Rect(0, 0, 375, 812));
        list->setContentSize(platform::Size(375, 3000));
        window_->addSubview(list);
        list->addSubview(slider_);
        settle();
        touches_->pan(Point(187, 280), Point(187 + c.dx, 80), 0.2, 12);
        settle();
        EXPECT_EQ(list->contentOffset().y > 0, c.listScrolls) << "the list is at " << list->contentOffset().y;
        settleMotion();
        list->removeFromSuperview();
    }
}

TEST_F(NeighborMotionTest, WithoutAnItemWidthADragMovesNothing) {
    make(5, platform::Size(0, 200));
    EXPECT_EQ(slider_->itemWidth(), 0);
    EXPECT_EQ(slider_->numberOfVisibleItems(), 5) << "the window is bounded by the count";
    swipe(300, -20, 10);
    settleMotion();
    EXPECT_EQ(slider_->scrollOffset(), 0);
    EXPECT_FALSE(delegate_->heard("willBeginDragging"));
    EXPECT_FALSE(slider_->isDecelerating());
}

TEST_F(NeighborMotionTest, AnAssistiveReadersSwipeUpGoesBackAndDownGoesOn) {
    make(5);
    slider_->accessibilityIncrement();
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({4}));
    settleMotion();
    slider_->accessibilityDecrement();
    slider_->accessibilityDecrement();
    EXPECT_EQ(delegate_->scrolledTo, std::vector<int64_t>({4, 0, 1}));
    EXPECT_EQ(slider_->accessibilityTraits(), uint64_t(1) << 13) << "direct interaction";
}

} // namespace
} // namespace neighbortest
