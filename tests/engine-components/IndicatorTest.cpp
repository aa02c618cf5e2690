// The page dots: where the row starts for each placement, the defaults of a page that gives no styles,
// the count that must come before the current dot, style updates, the page's scale, and the dots as they
// are drawn over a slider's pages.
#include "tests/engine-components/SliderTestSupport.h"

#include "engine/components/slider/VLCycleSliderComponent.h"
#include "engine/components/slider/VLIndicatorComponent.h"
#include "engine/components/slider/VLIndicatorView.h"
#include "engine/components/slider/VLRecycleSliderView.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>
#include <optional>

namespace slidertest {
namespace {

using platform::Color;
using platform::Pixel;

// Keeps the page and the component as members, so a test can update styles through page_ while it
// reads the view.
class IndicatorTest : public SliderTest {
protected:
    // A cycle slider of three 375 × 200 pages with an indicator child of the given styles, at `scale`.
    std::shared_ptr<VLIndicatorView> make(const Value& style, double scale = 1) {
        page_ = makePage(scale);
        // Styles are in page units, so sizes are divided by the scale: at scale 2 the slider is
        // written as 187.5 × 100 and still covers 375 × 200 points.
        std::vector<Value> children = pages(3, 375 / scale, 200 / scale);
        children.push_back(indicator("dots", style));
        renderSlider(page_, node("slider", "s", Value::dictionary({{"width", 375 / scale}, {"height", 200 / scale}}),
                                 Value::dictionary(), {}, children));
        dots_ = componentAs<VLIndicatorComponent>(page_, "dots");
        // A function that returns a value cannot use ASSERT_TRUE, so a failed lookup is recorded
        // here and null goes back to the caller, which stops on it.
        EXPECT_TRUE(dots_);
        return dots_ ? dots_->indicatorView() : nullptr;
    }
    Page page_;
    std::shared_ptr<VLIndicatorComponent> dots_;
};

// Dots lie size plus space apart, 10 + 5 = 15, so a row of n dots is 15n − 5 wide. Centred in 100,
// four dots take 55 and start at (100 − 55) / 2 = 22.5. An unknown placement or a count of 0 gives
// nullopt, not a start of 0.
TEST_F(IndicatorTest, TheRowStartsWhereItsPlacementPutsIt) {
    struct Case {
        int64_t count;
        int32_t align;
        std::optional<double> firstX;
    } cases[] = {
        {3, VLIndicatorView::kAlignCenter, 30},   // 50 − 15 − 5: dots at 30, 45, 60
        {2, VLIndicatorView::kAlignCenter, 37.5}, // 50 − 15 + 2.5: dots at 37.5, 52.5
        {1, VLIndicatorView::kAlignCenter, 45},   // one dot centred
        {4, VLIndicatorView::kAlignCenter, 22.5},
        {3, VLIndicatorView::kAlignLeft, 10},
        {3, VLIndicatorView::kAlignRight, 50}, // the row of 40 ends 10 before the edge
        {3, 3, std::nullopt},
        {0, VLIndicatorView::kAlignCenter, std::nullopt},
    };
    auto view = VLIndicatorView::create(platform::Rect(0, 0, 100, 20));
    view->setPointSize(10);
    EXPECT_EQ(view->pointSpace(), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " dots, placement " << c.align);
        view->setPointCount(c.count);
        view->setAlignStyle(c.align);
        EXPECT_EQ(view->firstPointX(100), c.firstX);
    }
}

TEST_F(IndicatorTest, APageWithoutStylesGetsHalfWhiteFivePointDotsAndAYellowCurrentOne) {
    auto view = make(Value::dictionary());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pointColor(), Color::rgba(1, 1, 1, 0.5));
    EXPECT_EQ(view->lightColor(), Color::rgba(1, 0.8352941274642944, 0.2705882489681244, 1));
    EXPECT_EQ(view->pointSize(), 5);
    EXPECT_EQ(view->pointSpace(), 5);
    EXPECT_EQ(view->alignStyle(), VLIndicatorView::kAlignCenter);
    EXPECT_FALSE(view->isUserInteractionEnabled()) << "the dots never take touches";
    // The indicator is a fourth child of the slider, yet the count covers the three pages alone.
    EXPECT_EQ(view->pointCount(), 3) << "the slider gave its page count";
    EXPECT_EQ(view->currentPoint(), 0);
}

TEST_F(IndicatorTest, TheCurrentDotMustLieWithinTheCount) {
    auto view = VLIndicatorView::create();
    view->setPointCount(3);
    view->setCurrentPoint(2);
    view->setCurrentPoint(4);
    EXPECT_EQ(view->currentPoint(), 2) << "the old highlight stays";
    view->setCurrentPoint(-1);
    EXPECT_EQ(view->currentPoint(), 2);
    // The 4 refused above is accepted once the count is 5, so a caller must raise the count before
    // moving the highlight. Positions start at 0, which makes 4 the last of five.
    view->setPointCount(5);
    view->setCurrentPoint(4);
    EXPECT_EQ(view->currentPoint(), 4);
}

TEST_F(IndicatorTest, AGivenSizeIsInPageUnitsAndAStyleUpdateChangesOnlyWhatItNames) {
    auto view = make(Value::dictionary({{"itemSize", 10}, {"itemSelectedColor", "#000000"}}), 2);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pointSize(), 20) << "10 page units at 2 points each";
    // The update names the colour alone. Size 20 and the black highlight must survive it, not fall
    // back to the defaults of 5 and yellow.
    updateStyles(page_, "dots", Value::dictionary({{"itemColor", "#ff0000"}}));
    EXPECT_EQ(view->pointColor(), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(view->lightColor(), Color::rgba(0, 0, 0, 1));
    EXPECT_EQ(view->pointSize(), 20);
    updateStyles(page_, "dots", Value::dictionary({{"itemSize", 4}}));
    EXPECT_EQ(view->pointSize(), 8);
    EXPECT_EQ(view->pointColor(), Color::rgba(1, 0, 0, 1));
}

TEST_F(IndicatorTest, TheDotsAreDrawnOverTheCurrentPage) {
    auto view = make(Value::dictionary({{"position", "absolute"},
                                        {"left", 137.5},
                                        {"top", 170},
                                        {"width", 100},
                                        {"height", 20},
                                        {"itemSize", 10},
                                        {"itemColor", "#ffffff"},
                                        {"itemSelectedColor", "#000000"}}));
    ASSERT_TRUE(view);
    auto slider = componentAs<VLCycleSliderComponent>(page_, "s")->recycleSliderView();
    slider->setCurrentIndex(1);
    settle();
    auto image = platform::WindowSnapshot::image(window_);
    ASSERT_TRUE(image);
    // The bitmap has three pixels to a point, so x 187.5 is read at column 562. The points are
    // window coordinates; the slider has to start at the window's corner for them to match the
    // styles.
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    const Pixel white{255, 255, 255, 255}, black{0, 0, 0, 255}, green{0, 255, 0, 255};
    // Dots of 10 at 137.5 + 30, 45 and 60, centred on y 180, over page 1.
    EXPECT_EQ(at(172.5, 180), white);
    EXPECT_EQ(at(187.5, 180), black) << "the current page's dot";
    EXPECT_EQ(at(202.5, 180), white);
    // The first dot ends at 177.5 and the second starts at 182.5. This point and the two below lie
    // inside the indicator's 100 × 20 box, so green there also shows that the view paints no
    // background.
    EXPECT_EQ(at(180, 180), green) << "the gap between two dots";
    EXPECT_EQ(at(187.5, 173), green) << "above the row";
    EXPECT_EQ(at(160, 180), green) << "before the row";
}

} // namespace
} // namespace slidertest
