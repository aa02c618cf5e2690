// Controls: image views play their frames on the platform clock; progress bars keep progress in 0–1.

#include "tests/platform/UiTestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressBar.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::UiTest;

std::shared_ptr<const Image> solid(int side) {
    return Image::fromBitmap(Bitmap(side, side, PixelFormat::ARGB32), 1);
}

TEST_F(UiTest, ImageViewPlaysAnimationFramesOnTheClock) {
    auto still = solid(4);
    std::vector<std::shared_ptr<const Image>> frames = {solid(1), solid(2), solid(3)};
    auto view = ImageView::create(still);
    EXPECT_EQ(view->frame().size, Size(4, 4));
    EXPECT_EQ(view->layer()->contents(), still);
    view->setAnimationImages(frames);
    view->setAnimationDuration(0.3);
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), frames[0]);
    advanceBy(0.15);
    EXPECT_EQ(view->displayedImage(), frames[1]);
    advanceBy(0.1);
    EXPECT_EQ(view->displayedImage(), frames[2]);
    advanceBy(0.1); // one pass only: the still image comes back
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->layer()->contents(), still);

    // An animated image plays as soon as it is set, for ever.
    auto animated = Image::animated(frames, 0.3);
    view->setAnimationImages({});
    view->setAnimationRepeatCount(0);
    view->setImage(animated);
    EXPECT_TRUE(view->isAnimating());
    advanceBy(1.15);
    EXPECT_EQ(view->displayedImage(), animated->frames()[2]);
    view->stopAnimating();
    EXPECT_EQ(view->displayedImage(), animated->frames()[0]);
}

TEST_F(UiTest, ProgressBarKeepsProgressInRangeAndFillsItsShare) {
    auto bar = ProgressBar::create(Rect(0, 80, 180, 20));
    struct Case {
        double in;
        double kept;
    };
    for (const Case c : {Case{0.37, 0.37}, Case{-1, 0}, Case{1.5, 1}, Case{std::nan(""), 0}, Case{1, 1}}) {
        bar->setProgress(c.in);
        EXPECT_DOUBLE_EQ(bar->progress(), c.kept);
        ASSERT_EQ(bar->layer()->sublayers().size(), 1u);
        EXPECT_DOUBLE_EQ(bar->layer()->sublayers()[0]->frame().width(), 180 * c.kept);
    }
    bar->setTrackTintColor(Color::white(0.5, 1));
    EXPECT_EQ(bar->layer()->backgroundColor(), Color::white(0.5, 1));
}

} // namespace
} // namespace platform
