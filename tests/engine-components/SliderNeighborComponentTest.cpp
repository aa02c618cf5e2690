// "slider-neighbor" on real pages: the neighbour look and its limits, one and two pages, pages from
// children with an indicator and a fixed child among them, every index showing its own page, "change"
// for every reported position, autoplay with a swipe in between, "index" shown again after updates and
// layouts, a slider without pages, and a snapshot of the look.
#include "tests/engine-components/SliderTestSupport.h"

#include "engine/component/convert/VLConvertConstants.h"
#include "engine/components/slider/VLIndicatorComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLSliderNeighborComponent.h"
#include "engine/components/slider/VLSliderNeighborView.h"
#include "platform/foundation/Timer.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"

#include <gmock/gmock.h>

namespace slidertest {
namespace {

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Transforms built from a scale and a shift in another order differ in the last bits.
::testing::AssertionResult near(const AffineTransform& actual, const AffineTransform& expected) {
    const double a[] = {actual.a, actual.b, actual.c, actual.d, actual.tx, actual.ty};
    const double e[] = {expected.a, expected.b, expected.c, expected.d, expected.tx, expected.ty};
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(a[i] - e[i]) > 1e-9) {
            return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3] << ", "
                                                 << a[4] << ", " << a[5] << ") is not (" << e[0] << ", " << e[1] << ", "
                                                 << e[2] << ", " << e[3] << ", " << e[4] << ", " << e[5] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class SliderNeighborComponentTest : public SliderTest {
protected:
    // A slider 375 × 200 points at y 100 with `count` pages of 300 × 200 points, at pixel scale 0.5 (page
    // units are half points), idle after its first scroll.
    std::shared_ptr<VLSliderNeighborComponent> make(int count, const Value& attr = Value::dictionary(),
                                                    std::vector<Value> extra = {}) {
        page_ = makePage(0.5);
        std::vector<Value> children = pages(count, 600, 400);
        for (auto& child : extra) {
            children.push_back(child);
        }
        render(page_,
               node("div", "_root", Value::dictionary({{"backgroundColor", "#ffffff"}, {"height", 1624}}),
                    Value::dictionary(), {},
                    {node("slider-neighbor", "s", Value::dictionary({{"width", 750}, {"height", 400}, {"top", 200}}),
                          attr, {"change"}, std::move(children))}));
        slider_ = componentAs<VLSliderNeighborComponent>(page_, "s");
        EXPECT_TRUE(slider_);
        view_ = slider_ ? slider_->sliderView() : nullptr;
        EXPECT_TRUE(view_);
        settleMotion();
        touches_ = std::make_unique<platform::TouchInjector>(window_, time_);
        return slider_;
    }
    void settleMotion() {
        pumpUntil([&] { return view_ && !view_->timer(); }, 5);
    }
    std::shared_ptr<platform::View> pageView(int i) { return component(page_, "p" + std::to_string(i))->view(); }
    // Where a page is drawn, in the window.
    Rect drawn(int i) {
        auto view = pageView(i);
        return view->convertRectTo(view->bounds(), nullptr);
    }

    Page page_;
    std::shared_ptr<VLSliderNeighborComponent> slider_;
    std::shared_ptr<VLSliderNeighborView> view_;
    std::unique_ptr<platform::TouchInjector> touches_;
};

TEST_F(SliderNeighborComponentTest, NeighboursAreSmallerPalerAndPulledInToAFixedGap) {
    make(3);
    EXPECT_EQ(slider_->items().size(), 3u);
    EXPECT_EQ(slider_->itemRect().size, platform::Size(300, 200));
    EXPECT_EQ(slider_->neighborSpace(), 12.5) << "25 page units";
    EXPECT_EQ(view_->currentItemIndex(), 0);
    EXPECT_TRUE(near(pageView(0)->transform(), AffineTransform::scale(0.9, 0.9)));
    EXPECT_EQ(pageView(0)->alpha(), 1);
    // 0.15 × 300 − 12.5 = 32.5 points toward the middle, not scaled with the page.
    EXPECT_TRUE(near(pageView(1)->transform(), AffineTransform(0.8, 0, 0, 0.8, -32.5, 0)));
    EXPECT_TRUE(near(pageView(2)->transform(), AffineTransform(0.8, 0, 0, 0.8, 32.5, 0)));
    EXPECT_DOUBLE_EQ(pageView(1)->alpha(), 0.6);
    EXPECT_DOUBLE_EQ(pageView(2)->alpha(), 0.6);
    const Rect current = drawn(0), next = drawn(1), previous = drawn(2);
    EXPECT_DOUBLE_EQ(current.size.width, 270);
    EXPECT_DOUBLE_EQ(next.size.width, 240);
    EXPECT_DOUBLE_EQ(next.origin.x - (current.origin.x + current.size.width), 12.5);
    EXPECT_DOUBLE_EQ(current.origin.x - (previous.origin.x + previous.size.width), 12.5);
}

TEST_F(SliderNeighborComponentTest, LookValuesAreLimitedToTheirRange) {
    struct Case {
        Value attr;
        double neighbourScale, currentScale, alpha, shift;
    } cases[] = {
        {Value::dictionary({{"neighborScale", 0}}), 0.8, 0.9, 0.6, 32.5},
        {Value::dictionary({{"neighborScale", 1.5}}), 1, 0.9, 0.6, 2.5},
        {Value::dictionary({{"neighborScale", "big"}}), 0.8, 0.9, 0.6, 32.5},
        {Value::dictionary({{"neighborAlpha", -1}}), 0.8, 0.9, 0, 32.5},
        // The current page keeps its size, the neighbours are pulled in as for a current page of 0.
        {Value::dictionary({{"currentItemScale", 0}}), 0.8, 0, 0.6, 167.5},
        {Value::dictionary({{"neighborSpace", 100}}), 0.8, 0.9, 0.6, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr.description());
        make(3, c.attr);
        const AffineTransform currentLook =
            c.currentScale == 0 ? AffineTransform::identity() : AffineTransform::scale(c.currentScale, c.currentScale);
        EXPECT_TRUE(near(pageView(0)->transform(), currentLook));
        EXPECT_TRUE(
            near(pageView(1)->transform(), AffineTransform(c.neighbourScale, 0, 0, c.neighbourScale, -c.shift, 0)));
        EXPECT_DOUBLE_EQ(pageView(2)->alpha(), c.alpha);
    }
}

TEST_F(SliderNeighborComponentTest, OneAndTwoPagesEndWithThePreviousNeighboursLook) {
    make(1);
    EXPECT_TRUE(near(pageView(0)->transform(), AffineTransform(0.8, 0, 0, 0.8, 32.5, 0)))
        << "current, next and previous at once";
    EXPECT_DOUBLE_EQ(pageView(0)->alpha(), 0.6);
    make(2);
    EXPECT_TRUE(near(pageView(1)->transform(), AffineTransform(0.8, 0, 0, 0.8, 32.5, 0)))
        << "next and previous: pushed away from the middle on the right";
    view_->setCurrentItemIndex(1);
    settleMotion();
    EXPECT_TRUE(near(pageView(0)->transform(), AffineTransform(0.8, 0, 0, 0.8, 32.5, 0)))
        << "toward the middle on the left";
    EXPECT_TRUE(near(pageView(1)->transform(), AffineTransform::scale(0.9, 0.9)));
}

TEST_F(SliderNeighborComponentTest, ChildrenBecomePagesAroundAnIndicatorAndAFixedChild) {
    Value fixed = node("div", "fixed", Value::dictionary({{"position", "fixed"}, {"width", 100}, {"height", 100}}));
    page_ = makePage(0.5);
    std::vector<Value> children = pages(6, 600, 400);
    children.insert(children.begin(),
                    indicator("dots", Value::dictionary({{"position", "absolute"}, {"width", 200}, {"height", 20}})));
    children.insert(children.begin() + 3, fixed);
    render(page_, node("div", "_root", Value::dictionary(), Value::dictionary(), {},
                       {node("slider-neighbor", "s", Value::dictionary({{"width", 750}, {"height", 400}}),
                             Value::dictionary(), {}, children)}));
    slider_ = componentAs<VLSliderNeighborComponent>(page_, "s");
    ASSERT_TRUE(slider_);
    view_ = slider_->sliderView();
    settleMotion();
    ASSERT_EQ(slider_->items().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slider_->items()[static_cast<size_t>(i)], pageView(i)) << "page " << i << " in child order";
    }
    EXPECT_EQ(component(page_, "fixed")->view()->superview(), page_.instance->rootView());
    auto dots = std::dynamic_pointer_cast<VLIndicatorView>(component(page_, "dots")->view());
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->superview(), view_);
    EXPECT_EQ(view_->subviews().back(), dots) << "over the pages";
    EXPECT_EQ(dots->pointCount(), 6);
    EXPECT_EQ(dots->currentPoint(), 0);
    // Around the strip and back, each loaded index shows its own page, never an offered one of another.
    for (int64_t target : {2, 4, 5, 1, 3, 0}) {
        view_->setCurrentItemIndex(target);
        settleMotion();
        EXPECT_EQ(dots->currentPoint(), target);
        for (int64_t index : view_->indexesForVisibleItems()) {
            EXPECT_EQ(view_->itemViewAtIndex(index), pageView(int(index))) << "index " << index << " at " << target;
            EXPECT_EQ(pageView(int(index))->superview()->superview(), view_->contentView());
        }
    }
}

TEST_F(SliderNeighborComponentTest, EveryReportedPositionFiresChangeAlsoForTheSamePage) {
    make(3, Value::dictionary({{"index", 1}}));
    EXPECT_EQ(view_->currentItemIndex(), 1);
    clearSent();
    // A swipe that comes back to its page.
    touches_->pan(Point(200, 200), Point(150, 200), 0.5, 10);
    EXPECT_THAT(changes(), ElementsAre(1));
    settleMotion();
    // A layout of the view (its frame changed with the page's style).
    updateStyles(page_, "s", Value::dictionary({{"height", 380}}));
    settleMotion();
    EXPECT_THAT(changes(), ElementsAre(1, 1));
    // The user moves on; a layout of the component brings back the page of "index".
    view_->setCurrentItemIndex(2);
    settleMotion();
    updateStyles(page_, "s", Value::dictionary({{"width", 700}}));
    settleMotion();
    EXPECT_EQ(view_->currentItemIndex(), 1);
    EXPECT_EQ(slider_->currentIndex(), 1);
    // So does any attribute update.
    view_->setCurrentItemIndex(0);
    settleMotion();
    clearSent();
    updateAttributes(page_, "s", Value::dictionary({{"autoPlay", false}}));
    EXPECT_EQ(changes().front(), 1);
    settleMotion();
    EXPECT_EQ(view_->currentItemIndex(), 1);
}

TEST_F(SliderNeighborComponentTest, AutoplayStepsRoundThePagesAndWaitsAFullPeriodAfterASwipe) {
    // The timer starts with the view, before the first scroll has settled.
    const double start = now();
    make(3, Value::dictionary({{"autoPlay", true}}));
    EXPECT_EQ(view_->accessibilityTraits(),
              uint64_t(VLAccessibilityTraitAdjustable | VLAccessibilityTraitUpdatesFrequently));
    clearSent();
    advanceBy(start + 2.99 - now());
    EXPECT_THAT(changes(), IsEmpty());
    advanceBy(start + 12.01 - now());
    EXPECT_THAT(changes(), ElementsAre(1, 2, 0, 1)) << "every 3 s, at once";
    advanceBy(start + 13 - now());
    clearSent();
    // A swipe at 13 s: the step due at 15 s does not come; the next one 3 s after the finger lifts.
    touches_->pan(Point(200, 200), Point(170, 200), 0.5, 5);
    const double lifted = now();
    EXPECT_FALSE(changes().empty()) << "the settle after the swipe";
    clearSent();
    advanceBy(lifted + 2.99 - now());
    EXPECT_THAT(changes(), IsEmpty());
    advanceBy(0.02);
    EXPECT_THAT(changes(), ElementsAre(2));
}

TEST_F(SliderNeighborComponentTest, WithoutPagesATapReportsMinusOneAndAutoplayZero) {
    make(0, Value::dictionary({{"autoPlay", true}}));
    clearSent();
    const double offset = view_->scrollOffset();
    touches_->pan(Point(200, 200), Point(100, 200), 0.3, 10);
    EXPECT_EQ(view_->scrollOffset(), offset) << "swipes are ignored";
    touches_->tap(Point(200, 200));
    EXPECT_THAT(changes(), ElementsAre(-1)) << "the view's current index without items";
    advanceBy(6.01);
    EXPECT_THAT(changes(), ElementsAre(-1, 0, 0));
}

TEST_F(SliderNeighborComponentTest, ASnapshotShowsTheCurrentPageBetweenItsPaleNeighbours) {
    make(3);
    advanceBy(VLSliderNeighborComponent::kLookDuration + 0.01); // the look's own animation
    auto image = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(image);
    ASSERT_TRUE(platform::WindowSnapshot::png(window_, ::testing::TempDir() + "slider-neighbor.png"));
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    const platform::Pixel red{255, 0, 0, 255}, paleGreen{102, 255, 102, 255}, paleBlue{102, 102, 255, 255},
        white{255, 255, 255, 255};
    // The slider spans y 100…300; the current page 52.5…322.5 at 90 %, 10…190 high.
    EXPECT_EQ(at(187.5, 200), red);
    EXPECT_EQ(at(54, 200), red);
    EXPECT_EQ(at(187.5, 106), white) << "above the shrunken page";
    EXPECT_EQ(at(328.75, 200), white) << "the gap of 12.5 to the next page";
    EXPECT_EQ(at(340, 200), paleGreen) << "the next page at 60 % from 335";
    EXPECT_EQ(at(46.25, 200), white) << "the gap to the previous page";
    EXPECT_EQ(at(30, 200), paleBlue) << "the previous page ends at 40";
    EXPECT_EQ(at(340, 115), white) << "the neighbours are 160 high, from 120";
}

} // namespace
} // namespace slidertest
