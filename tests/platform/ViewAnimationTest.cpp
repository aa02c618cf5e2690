/*
 * Checks animation blocks on a view by following two sets of values: the model, which takes new
 * values at once, and the presentation layer, which shows them at the current clock time. A test
 * makes its changes inside a block, runs the main loop with settle(), then moves the clock and
 * compares both. Completion flags gather in one vector, so their number, order and timing can be
 * checked, including that a handler is not called from inside its own block's call.
 */
#include "platform/ui/ViewAnimation.h"

#include "platform/testing/MainLoopTest.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace platform {
namespace {

class ViewAnimationTest : public MainLoopTest {
protected:
    ViewAnimationTest() {
        // Layers changed by earlier tests that never ran the main loop leave their turn's transaction open.
        Transaction::flush();
        view_ = View::create({0, 0, 100, 50});
        view_->setBackgroundColor(Color::deviceRGB(1, 0, 0, 1));
        settle();
    }
    // The switch belongs to all views, and the last case of the switch test leaves it off, so it
    // is put back on for the tests that follow.
    ~ViewAnimationTest() override { View::setAnimationsEnabled(true); }
    std::shared_ptr<Layer> shown() { return view_->layer()->presentation(); }

    std::shared_ptr<View> view_;
    std::vector<bool> completions_;
};

TEST_F(ViewAnimationTest, ChangesInABlockAnimateTheViewsLayerAndCompleteAfterTheLastStop) {
    view_->setAlpha(0.5);
    settle();
    EXPECT_TRUE(view_->layer()->animationKeys().empty()) << "outside a block a view's layer does not animate";

    const double t0 = now();
    View::animate(
        0.5, 0.3, ViewAnimationOptions::kCurveEaseOut,
        [&] {
            view_->setAlpha(0);
            // Set while the transform is still the identity, this widens the bounds from 100 to
            // 200 and moves the centre from (50, 25) to (110, 35). That is why both "bounds" and
            // "position" are among the keys.
            view_->setFrame({10, 10, 200, 50});
            view_->setTransform(AffineTransform::scale(2, 2));
            view_->setBackgroundColor(Color::deviceRGB(0, 0, 1, 1));
            // The corner radius must be missing from the keys below: the nested call suppresses
            // animation for this one change while the rest of the block animates.
            View::performWithoutAnimation([&] { view_->layer()->setCornerRadius(4); });
        },
        [&](bool finished) { completions_.push_back(finished); });
    EXPECT_DOUBLE_EQ(view_->alpha(), 0) << "the model takes the new values at once";
    settle();
    auto keys = view_->layer()->animationKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"backgroundColor", "bounds", "opacity", "position", "transform"}));
    auto fade = std::dynamic_pointer_cast<const BasicAnimation>(view_->layer()->animationForKey("opacity"));
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.5);
    EXPECT_EQ(fade->timingFunction()->name(), MediaTimingFunction::kEaseOut);

    advanceBy(0.2);
    EXPECT_DOUBLE_EQ(shown()->opacity(), 0.5) << "the delay shows the start value";
    // The first 0.1 ends the 0.3 delay and 0.25 is half of the 0.5 duration, so the curve is
    // evaluated at 0.5.
    advanceBy(0.1 + 0.25);
    EXPECT_NEAR(shown()->opacity(), 0.5 * (1 - MediaTimingFunction::easeOut().evaluate(0.5)), 1e-6);
    EXPECT_NEAR(shown()->bounds().size.width, 100 + 100 * MediaTimingFunction::easeOut().evaluate(0.5), 1e-4);
    // Worked out from now(), so time already spent since t0 is counted; it stops a microsecond
    // before the end at 0.3 + 0.5 = 0.8.
    time_.advanceBy(t0 + 0.8 - now() - 1e-6);
    EXPECT_TRUE(completions_.empty());
    advanceBy(1e-6);
    // Five animations ran, but the block reports once.
    EXPECT_EQ(completions_, (std::vector<bool>{true}));
    EXPECT_DOUBLE_EQ(shown()->opacity(), 0);
    EXPECT_EQ(shown()->frame(), view_->frame()) << "the model once the animations are gone";
}

TEST_F(ViewAnimationTest, AnInterruptedBlockCompletesUnfinished) {
    View::animate(
        1, [&] { view_->setAlpha(0); }, [&](bool finished) { completions_.push_back(finished); });
    settle();
    advanceBy(0.5);
    // A second block on the same property replaces the first one's animation, from what is on screen.
    View::animate(
        1, 0, ViewAnimationOptions::kBeginFromCurrentState | ViewAnimationOptions::kCurveLinear,
        [&] { view_->setAlpha(1); }, [&](bool finished) { completions_.push_back(finished); });
    // The first handler has run inside the second animate call, before any turn of the loop.
    EXPECT_EQ(completions_, (std::vector<bool>{false}));
    settle();
    const double onScreen = shown()->opacity();
    // Strict bounds rule out a jump to either end: the first fade was halfway from 1 to 0 when the
    // second took over.
    EXPECT_GT(onScreen, 0);
    EXPECT_LT(onScreen, 1);
    view_->layer()->removeAllAnimations();
    EXPECT_EQ(completions_, (std::vector<bool>{false, false}));
    EXPECT_DOUBLE_EQ(shown()->opacity(), 1);
}

TEST_F(ViewAnimationTest, AZeroDurationAppliesAtOnceAndCompletesInTheNextTurn) {
    View::animate(
        0, [&] { view_->setAlpha(0.25); }, [&](bool finished) { completions_.push_back(finished); });
    EXPECT_TRUE(completions_.empty()) << "never inside the call";
    EXPECT_TRUE(view_->layer()->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shown()->opacity(), 0.25);
    settle();
    EXPECT_EQ(completions_, (std::vector<bool>{true}));
}

TEST_F(ViewAnimationTest, WhileAnimationsAreOffBlocksApplyAtOnceAndPerformWithoutAnimationPutsTheSwitchBack) {
    ASSERT_TRUE(View::areAnimationsEnabled()) << "on at start";
    View::setAnimationsEnabled(false);
    View::animate(
        1, [&] { view_->setAlpha(0.25); }, [&](bool finished) { completions_.push_back(finished); });
    EXPECT_TRUE(view_->layer()->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shown()->opacity(), 0.25);
    EXPECT_TRUE(completions_.empty()) << "never inside the call";
    settle();
    EXPECT_EQ(completions_, (std::vector<bool>{true}));

    // performWithoutAnimation switches them off for its changes (a block inside it included) and leaves the
    // switch as it found it, whatever the changes set.
    struct Case {
        bool before;
        std::optional<bool> setInside;
    };
    for (const Case& c : {Case{true, std::nullopt}, Case{false, std::nullopt}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.before) + (c.setInside ? std::to_string(*c.setInside) : "-"));
        View::setAnimationsEnabled(c.before);
        View::performWithoutAnimation([&] {
            EXPECT_FALSE(View::areAnimationsEnabled());
            if (c.setInside) {
                View::setAnimationsEnabled(*c.setInside);
            }
            // Toggling makes a real change in every case: alpha goes from 0.25 to 1, 0.5, 1 and
            // 0.5.
            View::animate(0.5, [&] { view_->setAlpha(view_->alpha() == 1 ? 0.5 : 1); });
        });
        EXPECT_EQ(View::areAnimationsEnabled(), c.before);
        // When the changes turn the switch on themselves, the inner block may animate, so its keys
        // are not checked; they are removed below before the next case.
        if (!c.setInside.value_or(false)) {
            EXPECT_TRUE(view_->layer()->animationKeys().empty());
        }
        view_->layer()->removeAllAnimations();
    }
}

} // namespace
} // namespace platform
