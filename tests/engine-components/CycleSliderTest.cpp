// The cycle slider on real pages: the endless three-page arrangement and its recentring after a swipe,
// two pages, the finite last page, page turns by method, the "index" attribute at creation, "scroll"
// thinned by "offsetXAccuracy", an indicator child among the pages, autoplay periods and restarts, page
// numbers out of range, slide animations forbidden, and an assistive reader's swipes.
#include "tests/engine-components/SliderTestSupport.h"

#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/slider/VLCycleSliderComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLRecycleSliderScrollView.h"
#include "engine/components/slider/VLRecycleSliderView.h"
#include "platform/foundation/Timer.h"

#include <gmock/gmock.h>

namespace slidertest {
namespace {

using platform::Point;
using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pages and slider share one size, so a horizontal offset reads directly as a slot: 0 is the left
// one, 375 the middle one and 750 the right one.
constexpr double kW = 375;
constexpr double kH = 200;

// Each test renders a slider through make and then drives it by touch, by method or by time. A
// second make in the same test replaces page_, slider_ and view_, so offset() and pageFrame() read
// the newest slider, and both need a make before them. Recorded events are a separate matter: the
// tests that loop over cases call clearSent themselves.
class CycleSliderTest : public SliderTest {
protected:
    // A slider filling the width, 200 high, with `count` pages (and any extra children) at scale 1.
    std::shared_ptr<VLCycleSliderComponent> make(int count, const Value& attr = Value::dictionary(),
                                                 std::vector<std::string> events = {"change"},
                                                 std::vector<Value> children = {}) {
        page_ = makePage();
        // Given children win and `count` is then ignored, which is how the indicator test can pass
        // 0. With no children, a count of 0 renders a slider without pages.
        if (children.empty()) {
            children = pages(count, kW, kH);
        }
        renderSlider(page_, node("slider", "s", Value::dictionary({{"width", kW}, {"height", kH}}), attr,
                                 std::move(events), std::move(children)));
        slider_ = componentAs<VLCycleSliderComponent>(page_, "s");
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void.
        // The null check below therefore has to guard the lookup of the view.
        EXPECT_TRUE(slider_);
        view_ = slider_ ? slider_->recycleSliderView() : nullptr;
        EXPECT_TRUE(view_);
        return slider_;
    }
    std::shared_ptr<platform::ScrollView> scrollView() const { return view_->scrollView(); }
    double offset() const { return view_->scrollView()->contentOffset().x; }
    // The frame of page i's view in the scroll view.
    Rect pageFrame(int i) const { return view_->getItemAtIndex(i)->frame(); }

    Page page_;
    std::shared_ptr<VLCycleSliderComponent> slider_;
    std::shared_ptr<VLRecycleSliderView> view_;
};

TEST_F(CycleSliderTest, AnEndlessSliderKeepsThreePagesAndRecentresAfterASwipe) {
    make(3);
    ASSERT_EQ(view_->itemViews().size(), 3u);
    EXPECT_TRUE(view_->isEndless());
    // The endless content has height 0, where the finite slider below reports kH.
    EXPECT_EQ(scrollView()->contentSize(), platform::Size(3 * kW, 0));
    // At rest the middle slot shows, which leaves one page width to drag in either direction.
    EXPECT_EQ(offset(), kW);
    EXPECT_EQ(pageFrame(0), Rect(kW, 0, kW, kH)) << "the current page in the middle";
    EXPECT_EQ(pageFrame(1), Rect(3 * kW, 0, kW, kH)) << "the others parked beyond the content";
    EXPECT_EQ(pageFrame(2), Rect(3 * kW, 0, kW, kH));
    EXPECT_THAT(changes(), IsEmpty());

    // The swipe comes in two moves so that the arrangement can be checked while the finger is
    // still down. A finger going left raises the offset: 20 points take it above 375, which means
    // the next page.
    driver_->begin(scrollView());
    driver_->moveBy(Point(-20, 0));
    EXPECT_EQ(view_->direction(), VLRecycleSliderView::kDirectionNext);
    EXPECT_EQ(pageFrame(1), Rect(2 * kW, 0, kW, kH)) << "the next page comes to 2w for the drag";
    driver_->moveBy(Point(-180, 0));
    // The finger has covered 200 of 375 points, and the release velocity carries the slide on in
    // the same direction.
    driver_->release(Point(-1000, 0));
    EXPECT_TRUE(pumpUntil([&] { return !scrollView()->isDecelerating(); }, 5));
    settle();
    EXPECT_EQ(view_->currentIndex(), 1);
    EXPECT_EQ(slider_->currentIndex(), 1);
    // The slide ends with page 1 at 750. Page and offset then both go back to 375, so the same
    // page stays in sight and there is room again on both sides.
    EXPECT_EQ(offset(), kW) << "back in the middle";
    EXPECT_EQ(pageFrame(1), Rect(kW, 0, kW, kH));
    EXPECT_EQ(pageFrame(0), Rect(3 * kW, 0, kW, kH));
    EXPECT_THAT(changes(), ElementsAre(1));
}

TEST_F(CycleSliderTest, TwoEndlessPagesPutTheOtherPageOnTheSideOfTheDrag) {
    // With two pages the one other page is both the next and the previous, so it can't be parked
    // and has to change sides with the drag.
    make(2);
    EXPECT_EQ(pageFrame(0), Rect(kW, 0, kW, kH));
    EXPECT_EQ(pageFrame(1), Rect(2 * kW, 0, kW, kH)) << "the other page waits at 2w from the start";
    driver_->begin(scrollView());
    driver_->moveBy(Point(20, 0));
    EXPECT_LT(offset(), kW);
    EXPECT_EQ(view_->direction(), VLRecycleSliderView::kDirectionPrevious);
    EXPECT_EQ(pageFrame(1), Rect(0, 0, kW, kH)) << "a drag backwards brings it to 0";
    // Backwards from page 0 wraps to page 1, the same page a forward drag would reach.
    EXPECT_EQ(view_->nextIndex(), 1);
    // A release without velocity after 20 points. The test waits for the slide to end but makes no
    // claim about where it lands.
    driver_->release(Point(0, 0));
    EXPECT_TRUE(pumpUntil([&] { return !scrollView()->isDecelerating(); }, 5));
}

TEST_F(CycleSliderTest, AFiniteSliderStopsAtItsLastPage) {
    // The interval is in milliseconds.
    make(3, Value::dictionary({{"infinite", false}, {"autoPlay", true}, {"interval", 1000}}));
    EXPECT_FALSE(view_->isEndless());
    EXPECT_EQ(scrollView()->contentSize(), platform::Size(3 * kW, kH));
    EXPECT_EQ(pageFrame(2), Rect(2 * kW, 0, kW, kH)) << "side by side";
    EXPECT_TRUE(pumpUntil([&] { return view_->currentIndex() == 1; }, 1.4)) << "after 1 s and the 0.3 s slide";
    EXPECT_EQ(offset(), kW);
    // The second tick comes at 2 s and its slide ends at 2.3 s, about 1 s after the first slide
    // ended, so 1.1 s is enough.
    EXPECT_TRUE(pumpUntil([&] { return view_->currentIndex() == 2; }, 1.1));
    EXPECT_EQ(offset(), 2 * kW);
    // Reaching the last page leaves the timer running. It is the following tick, at 3 s, that
    // finds no further page and ends autoplay.
    ASSERT_TRUE(slider_->autoTimer());
    advanceBy(1.0);
    EXPECT_FALSE(slider_->autoTimer()) << "the tick at the last page stops autoplay";
    view_->nextPage();
    settle();
    EXPECT_EQ(offset(), 2 * kW) << "no page after the last";
    EXPECT_THAT(changes(), ElementsAre(1, 2));
}

// In this interface lastPage turns to the previous page, not to the final one. From page 0 of
// three, the endless slider gives 2, 1, 0 and 2 again, while the finite one stays on 0.
TEST_F(CycleSliderTest, LastPageGoesBackAndWrapsFromTheFirstPageOfAnEndlessSlider) {
    struct Case {
        bool infinite;
        std::vector<int64_t> pages;
    } cases[] = {{true, {2, 1, 0, 2}}, {false, {0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.infinite);
        clearSent();
        make(3, Value::dictionary({{"infinite", c.infinite}}));
        std::vector<int64_t> shown;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            view_->lastPage();
            shown.push_back(view_->currentIndex());
        }
        EXPECT_EQ(shown, c.pages) << "at once, without a move to wait for";
        settle();
        // An endless slider rests in the middle slot whichever page it shows; a finite one rests
        // at the page's own place, here 0.
        EXPECT_EQ(offset(), c.infinite ? kW : 0);
    }
}

TEST_F(CycleSliderTest, AnIndexGivenAtCreationShowsWhenItsPageArrives) {
    // Index 2 needs a third page, and there are two. The wish is kept without an event until that
    // page exists.
    make(2, Value::dictionary({{"index", 2}}));
    EXPECT_EQ(view_->currentIndex(), 0) << "page 2 is not there yet";
    EXPECT_THAT(changes(), IsEmpty());
    // The page is taken from a set of three so that it is named as the third one and does not
    // clash with the two already there.
    addElement(page_, "s", pages(3, kW, kH)[2]);
    EXPECT_EQ(view_->currentIndex(), 2);
    EXPECT_EQ(slider_->currentIndex(), 2);
    EXPECT_EQ(pageFrame(2), Rect(kW, 0, kW, kH));
    EXPECT_THAT(changes(), ElementsAre(2));
}

TEST_F(CycleSliderTest, ScrollEventsAreThinnedByTheOffsetAccuracy) {
    // Toward the next page the ratio falls below 0; it is sent in single precision.
    struct Case {
        // How far the ratio must move from the last one sent before another event goes out. With
        // 0.1: -0.05 is too near the start, -0.12 is sent, -0.2 is 0.08 away and dropped, -0.26 is
        // 0.14 away and sent, -0.3 is dropped, and 0.1 is sent.
        double accuracy;
        // The f suffix matters: the ratios are compared exactly, and -0.05f widened to double
        // differs from -0.05.
        std::vector<double> ratios;
    } cases[] = {
        {0, {-0.05f, -0.12f, -0.2f, -0.26f, -0.3f, 0.1f}},
        {0.1, {-0.12f, -0.26f, 0.1f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accuracy);
        make(3, Value::dictionary({{"offsetXAccuracy", c.accuracy}}), {"scroll"});
        // Cleared after make, so that scrolling during the first layout does not count.
        clearSent();
        for (double moved : {0.05, 0.12, 0.2, 0.26, 0.3, -0.1}) {
            // The ratio is the distance from the resting offset with its sign turned: 0.12 sets
            // 375 + 45 = 420 and is told as -0.12.
            scrollView()->setContentOffset(Point(kW + moved * kW, 0));
        }
        std::vector<double> ratios;
        for (const Value& event : sent("scroll")) {
            ratios.push_back(event["params"]["offsetXRatio"].doubleValue());
            EXPECT_FALSE(event["domChanges"]);
        }
        EXPECT_EQ(ratios, c.ratios);
    }
}

TEST_F(CycleSliderTest, AnIndicatorChildTakesNoPagePositionAndShowsTheDots) {
    std::vector<Value> children = pages(3, kW, kH);
    // The indicator sits between p0 and p1, so from there on child positions and page numbers
    // differ by one.
    children.insert(children.begin() + 1, indicator("dots", Value::dictionary({{"width", 100}, {"height", 20}})));
    make(0, Value::dictionary({{"index", 1}}), {"change"}, children);
    auto p1 = component(page_, "p1")->view();
    auto p2 = component(page_, "p2")->view();
    ASSERT_EQ(view_->itemViews().size(), 3u);
    EXPECT_EQ(view_->itemViews()[1], p1);
    EXPECT_EQ(view_->itemViews()[2], p2);
    // The tag carries the page number: 1 for p1, although it is the third child.
    EXPECT_EQ(p1->tag(), 1);
    EXPECT_EQ(view_->currentIndex(), 1) << "page p1 is page 1, not child 2";
    auto dots = std::dynamic_pointer_cast<VLIndicatorView>(component(page_, "dots")->view());
    ASSERT_TRUE(dots);
    EXPECT_EQ(view_->indicator(), dots);
    EXPECT_EQ(dots->superview(), view_) << "over the scroll view";
    EXPECT_EQ(view_->subviews().back(), dots);
    EXPECT_EQ(dots->pointCount(), 3);
    EXPECT_EQ(dots->currentPoint(), 1);
    view_->nextPage();
    EXPECT_TRUE(pumpUntil([&] { return view_->currentIndex() == 2; }, 1));
    EXPECT_EQ(dots->currentPoint(), 2);
    removeElement(page_, "p0");
    EXPECT_EQ(view_->itemViews().size(), 2u);
    EXPECT_EQ(dots->pointCount(), 2);
}

TEST_F(CycleSliderTest, AutoplayTurnsPagesEveryIntervalAndRestartsOnANewOne) {
    make(3, Value::dictionary({{"autoPlay", true}, {"interval", 1500}}));
    EXPECT_EQ(view_->accessibilityTraits(),
              uint64_t(VLAccessibilityTraitAdjustable | VLAccessibilityTraitUpdatesFrequently));
    // Kept so that a later wait can aim at a moment counted from the start instead of adding up
    // the waits before it.
    const double start = now();
    advanceBy(1.49);
    EXPECT_THAT(changes(), IsEmpty());
    advanceBy(0.5);
    EXPECT_THAT(changes(), ElementsAre(1)) << "after 1.5 s and the 0.3 s slide";
    // Now at 3.49 s: the second tick came at 3 s and its slide ended at 3.3 s.
    advanceBy(1.5);
    EXPECT_THAT(changes(), ElementsAre(1, 2));
    advanceBy(0.2); // 3.7 s
    updateAttributes(page_, "s", Value::dictionary({{"interval", 3000}}));
    // Up to 6.6 s. The old period would have ticked at 4.5 and 6 s; the new one ticks at about 6.7
    // s, and its slide is over by the check at 7.1 s.
    advanceBy(start + 6.6 - now());
    EXPECT_THAT(changes(), ElementsAre(1, 2)) << "the old period is gone";
    advanceBy(0.5);
    EXPECT_THAT(changes(), ElementsAre(1, 2, 0)) << "3 s after the change, endlessly";
    // A drag stops the timer, its end starts a fresh one.
    driver_->begin(scrollView());
    EXPECT_FALSE(slider_->autoTimer());
    // Five points with no velocity on release, since the timer is under test here and not a page
    // turn.
    driver_->moveBy(Point(-5, 0));
    driver_->release(Point(0, 0));
    EXPECT_TRUE(slider_->autoTimer());
    updateAttributes(page_, "s", Value::dictionary({{"autoPlay", false}}));
    EXPECT_FALSE(slider_->autoTimer());
}

TEST_F(CycleSliderTest, PagesOutOfRangeShowTheFirstPage) {
    make(3);
    // Page 2 comes first so that falling back to 0 is a real change. The later -1 also means page
    // 0, which already shows, and adds no event.
    view_->setCurrentIndex(2);
    view_->setCurrentIndex(7);
    EXPECT_EQ(view_->currentIndex(), 0);
    view_->setCurrentIndex(-1);
    EXPECT_EQ(view_->currentIndex(), 0);
    EXPECT_THAT(changes(), ElementsAre(2, 0)) << "only changes are told";

    make(0);
    EXPECT_EQ(scrollView()->contentSize(), platform::Size(0, kH));
    // Without pages there is nothing to wrap around, so a page number and turns in both directions
    // must leave index and offset at 0.
    view_->setCurrentIndex(3);
    view_->nextPage();
    view_->lastPage();
    settle();
    EXPECT_EQ(view_->currentIndex(), 0);
    EXPECT_EQ(offset(), 0);
}

TEST_F(CycleSliderTest, AnIntervalBelowATenthOfASecondCountsAsATenth) {
    // Without slides a page turn takes no time, so the ticks can be counted: 0.1, 0.2 and 0.3 s
    // give pages 1, 2 and 0, and 0.35 s falls before the fourth.
    make(3, Value::dictionary({{"autoPlay", true}, {"interval", 0}, {"forbidSlideAnimation", true}}));
    ASSERT_TRUE(slider_->autoTimer());
    EXPECT_NEAR(slider_->autoTimer()->interval(), 0.1, 1e-6);
    advanceBy(0.35);
    EXPECT_THAT(changes(), ElementsAre(1, 2, 0)) << "three turns, not one per turn of the main loop";
}

TEST_F(CycleSliderTest, PagesTurnedWithoutAnimationAreTakenUpAtOnce) {
    for (bool infinite : {true, false}) {
        SCOPED_TRACE(infinite);
        clearSent();
        make(3, Value::dictionary({{"forbidSlideAnimation", true}, {"infinite", infinite}}));
        // No pumping between the call and the checks: index and offset must already be right when
        // nextPage returns.
        view_->nextPage();
        EXPECT_EQ(view_->currentIndex(), 1);
        EXPECT_EQ(offset(), kW);
        view_->nextPage();
        EXPECT_EQ(view_->currentIndex(), 2);
        EXPECT_EQ(offset(), infinite ? kW : 2 * kW);
        EXPECT_THAT(changes(), ElementsAre(1, 2));
    }
}

TEST_F(CycleSliderTest, AnAssistiveReaderTurnsPagesAndPausesAutoplay) {
    make(3, Value::dictionary({{"autoPlay", true}}));
    // Decrement goes forward with a slide, hence the wait. Increment goes back at once, so its
    // result is checked directly. Autoplay stays stopped until the reader's focus leaves the
    // slider.
    view_->accessibilityDecrement();
    EXPECT_FALSE(slider_->autoTimer());
    EXPECT_TRUE(pumpUntil([&] { return view_->currentIndex() == 1; }, 1)) << "decrement: the next page";
    view_->accessibilityIncrement();
    EXPECT_EQ(view_->currentIndex(), 0) << "increment: the previous page";
    view_->accessibilityElementDidLoseFocus();
    EXPECT_TRUE(slider_->autoTimer());
    EXPECT_THAT(changes(), ElementsAre(1, 0));
}

} // namespace
} // namespace slidertest
