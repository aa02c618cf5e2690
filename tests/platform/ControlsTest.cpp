// Controls: image views play their frames on the platform clock; progress bars keep progress in 0–1.

#include "tests/platform/UiTestSupport.h"

#include "platform/graphics/Bitmap.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressBar.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::UiTest;

// Each call makes a new image, so comparing pointers tells which frame is shown. Scale 1 makes
// pixels and points equal: side 4 gives the view its 4 × 4 size.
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
    // Three frames share 0.3 s, so each lasts 0.1 s: 0.15 s falls in the second, 0.25 s in the
    // third, and 0.35 s is past the single pass.
    advanceBy(0.15);
    EXPECT_EQ(view->displayedImage(), frames[1]);
    advanceBy(0.1);
    EXPECT_EQ(view->displayedImage(), frames[2]);
    advanceBy(0.1); // one pass only: the still image comes back
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->layer()->contents(), still);

    // An animated image plays as soon as it is set, for ever.
    auto animated = Image::animated(frames, 0.3);
    // The frames and repeat count set above would otherwise still be in place when the animated
    // image arrives; clearing them leaves the image's own frames to play without end.
    view->setAnimationImages({});
    view->setAnimationRepeatCount(0);
    view->setImage(animated);
    EXPECT_TRUE(view->isAnimating());
    // 1.15 s is three whole passes of 0.3 s plus 0.25 s, which lands on the third frame.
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
    // NaN fails every ordered comparison, so a plain clamp can let it through; here it must count
    // as 0. The last case shows that a good value still takes effect after it.
    for (const Case c : {Case{0.37, 0.37}, Case{-1, 0}, Case{1.5, 1}, Case{std::nan(""), 0}, Case{1, 1}}) {
        bar->setProgress(c.in);
        EXPECT_DOUBLE_EQ(bar->progress(), c.kept);
        // Stops the test before the index below could read an empty list. The one sublayer is the
        // fill: at 0.37 it is 66.6 of the 180 wide.
        ASSERT_EQ(bar->layer()->sublayers().size(), 1u);
        EXPECT_DOUBLE_EQ(bar->layer()->sublayers()[0]->frame().width(), 180 * c.kept);
    }
    bar->setTrackTintColor(Color::white(0.5, 1));
    EXPECT_EQ(bar->layer()->backgroundColor(), Color::white(0.5, 1));
}

TEST_F(UiTest, ControlActionsRunByEventWithWeakTargets) {
    auto button = Button::create(Rect(0, 0, 80, 30));
    std::vector<std::string> heard;
    auto target = std::make_shared<int>(1);
    auto gone = std::make_shared<int>(2);
    button->addTarget(
        target, [&](Button& b) { heard.push_back("button " + b.currentTitle()); },
        Control::TouchUpInside | Control::ValueChanged);
    button->addTarget(
        gone, [&](Control&) { heard.push_back("gone"); }, Control::TouchUpInside);
    button->addAction([&](Control& c) { heard.push_back(c.isSelected() ? "control selected" : "control"); },
                      Control::TouchUpInside | Control::EditingChanged);
    // Drops the only strong reference, so this passes only if the button holds its targets weakly.
    gone.reset();
    button->setTitle("OK");
    button->sendActions(Control::TouchUpInside);
    EXPECT_EQ(heard, (std::vector<std::string>{"button OK", "control"})) << "a target that is gone is skipped";

    heard.clear();
    // Removes the target for one event only; its ValueChanged registration stays, which is why
    // "button OK" is still heard below, between the two calls of the untargeted action.
    button->removeTarget(target.get(), Control::TouchUpInside);
    button->setSelected(true);
    button->sendActions(Control::TouchUpInside);
    button->sendActions(Control::ValueChanged);
    button->sendActions(Control::EditingChanged);
    EXPECT_EQ(heard, (std::vector<std::string>{"control selected", "button OK", "control selected"}));
    EXPECT_EQ(button->state(), unsigned(Control::Selected));
    button->setHighlighted(true);
    button->setEnabled(false);
    EXPECT_EQ(button->state(), unsigned(Control::Disabled | Control::Selected)) << "disabling ends the highlight";

    heard.clear();
    // A null target with every event bit set matches all that is left, the action added without a
    // target included.
    button->removeTarget(nullptr, ~0u);
    button->sendActions(~0u);
    EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace platform
