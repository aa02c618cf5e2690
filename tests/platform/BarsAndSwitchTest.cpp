// Toolbars lay their items out left to right and press them by touch or by title; the switch keeps its
// size, flips on a tap with one value-changed and shows its state in its colours.

#include "tests/platform/UiTestSupport.h"

#include "platform/graphics/TextLayout.h"
#include "platform/testing/BarButtonItems.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::UiTest;

using Item = BarButtonItem;
using System = BarButtonItem::SystemItem;

// Makes a spacer and sets its width afterwards, since the factory is given just the kind. The
// tests use it as an edge margin and, with large widths, to overfill the bar.
std::shared_ptr<Item> fixed(double width) {
    auto item = Item::withSystemItem(System::FixedSpace);
    item->width = width;
    return item;
}

// Works out the expected title width on its own, with the toolbar's font size. The unbounded size
// keeps the title on one line, and the result is rounded up to whole points. The callers add the
// item padding for both sides.
double titleWidth(const std::string& title, double weight) {
    TextAttributes attributes;
    attributes.font = Font::systemFont(Toolbar::kTitleFontSize, weight);
    return std::ceil(
        TextLayout(AttributedString(title, attributes), Size(TextLayout::kUnbounded, TextLayout::kUnbounded))
            .usedSize()
            .width);
}

TEST_F(UiTest, ToolbarLaysItemsOutAndSharesTheRestAmongFlexibleSpaces) {
    auto bar = Toolbar::create(Rect(0, 0, 375, 44));
    int cancels = 0;
    auto cancel = Item::withSystemItem(System::Cancel, [&](Item&) { ++cancels; });
    auto done = Item::withSystemItem(System::Done);
    EXPECT_EQ(cancel->title, "Cancel");
    EXPECT_EQ(done->title, "Done");
    EXPECT_EQ(done->style, Item::Style::Done);
    // The one flexible space takes whatever the margins and titles leave, so Cancel starts at 10
    // and Done ends at 375 − 10 = 365.
    bar->setItems({fixed(10), cancel, Item::withSystemItem(System::FlexibleSpace), done, fixed(10)});
    bar->layoutIfNeeded();
    auto cancelView = bar->viewForItem(*cancel);
    auto doneView = bar->viewForItem(*done);
    // The views are dereferenced straight away, so a missing one has to end the test here.
    ASSERT_TRUE(cancelView && doneView);
    EXPECT_DOUBLE_EQ(cancelView->frame().minX(), 10);
    EXPECT_DOUBLE_EQ(doneView->frame().maxX(), 365);
    EXPECT_DOUBLE_EQ(cancelView->frame().width(),
                     titleWidth("Cancel", Font::kWeightRegular) + 2 * Toolbar::kItemPadding);
    // Done is measured in bold and Cancel in regular; one weight for both would give a wrong
    // expected width.
    EXPECT_DOUBLE_EQ(doneView->frame().width(), titleWidth("Done", Font::kWeightBold) + 2 * Toolbar::kItemPadding);
    EXPECT_EQ(cancelView->frame().height(), 44) << "titled items take the bar's height";
    auto doneButton = std::dynamic_pointer_cast<Button>(doneView);
    ASSERT_TRUE(doneButton);
    EXPECT_EQ(doneButton->currentTitle(), "Done");
    EXPECT_GE(doneButton->titleLabel()->font().weight(), Font::kWeightBold) << "Done is bold";
    // Neither the item nor the bar has been given a tint yet, so this is the default colour.
    EXPECT_EQ(doneButton->titleColor(Control::Normal), Color::rgba(0, 122.0 / 255, 1, 1));
    cancel->tintColor = Color::red();
    bar->setTintColor(Color::green());
    // Both tints change after the first layout, so another pass is asked for. The buttons checked
    // below were fetched before it, so the pass has to recolour the existing views.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_EQ(std::static_pointer_cast<Button>(cancelView)->titleColor(Control::Normal), Color::red());
    EXPECT_EQ(doneButton->titleColor(Control::Normal), Color::green()) << "the bar's tint when the item has none";

    // A custom view between two flexible spaces sits centred, at its own size.
    auto custom = View::create(Rect(0, 0, 200, 30));
    // The spaces share 375 − 200 = 175 equally, which puts the view at x 87.5; its height of 30 in
    // a bar of 44 leaves (44 − 30) / 2 = 7 above it.
    bar->setItems({Item::withSystemItem(System::FlexibleSpace), Item::withCustomView(custom),
                   Item::withSystemItem(System::FlexibleSpace)});
    bar->layoutIfNeeded();
    EXPECT_EQ(custom->frame(), Rect(87.5, 7, 200, 30));
    EXPECT_FALSE(cancelView->superview()) << "the old items' views left the bar";
    // Laying out, recolouring and replacing the items must not run an item's handler.
    EXPECT_EQ(cancels, 0);

    // Fixed widths beyond the bar leave the flexible spaces nothing.
    bar->setItems({fixed(300), Item::withSystemItem(System::FlexibleSpace), Item::withCustomView(custom), fixed(100)});
    bar->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(custom->frame().minX(), 300);
}

TEST_F(UiTest, BarItemsArePressedByTouchOrByTitleOnlyWhileShown) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto bar = Toolbar::create(Rect(0, 100, 375, 44));
    std::vector<std::string> pressed;
    // The handler is passed the pressed item, so the recorded title also shows which item was
    // reported.
    auto done = Item::withSystemItem(System::Done, [&](Item& item) { pressed.push_back(item.title); });
    auto off = Item::withTitle("Later", Item::Style::Plain, [&](Item& item) { pressed.push_back(item.title); });
    off->enabled = false;
    bar->setItems({Item::withSystemItem(System::FlexibleSpace), off, done, fixed(10)});
    root->view()->addSubview(bar);
    settle();

    EXPECT_TRUE(pressBarButtonItem(window, "Done"));
    EXPECT_EQ(pressed, std::vector<std::string>{"Done"}) << "pressed once";
    EXPECT_FALSE(pressBarButtonItem(window, "Nope"));
    EXPECT_FALSE(pressBarButtonItem(window, "Later")) << "a disabled item is not pressed";

    TouchInjector touches(window, time_);
    bar->layoutIfNeeded();
    // The item's bounds are converted out of the bar because the injector taps in window
    // coordinates: with the bar at y 100, Done's centre is at y 122, not 22.
    Rect doneFrame = bar->viewForItem(*done)->convertRectTo(bar->viewForItem(*done)->bounds(), nullptr);
    touches.tap(Point(doneFrame.midX(), doneFrame.midY()));
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(pressed, (std::vector<std::string>{"Done", "Done"})) << "a tap presses the item";
    Rect offFrame = bar->viewForItem(*off)->convertRectTo(bar->viewForItem(*off)->bounds(), nullptr);
    touches.tap(Point(offFrame.midX(), offFrame.midY()));
    // The tap on the disabled item adds nothing to the two presses of Done.
    EXPECT_EQ(pressed.size(), 2u);

    bar->setHidden(true);
    EXPECT_FALSE(pressBarButtonItem(window, "Done")) << "a hidden bar's item is not found";
    bar->setHidden(false);
    root->view()->setHidden(true);
    // The search starts at the bar, which is itself visible again; the hidden view is its parent.
    // Visibility therefore has to be checked above the starting view too.
    EXPECT_FALSE(pressBarButtonItem(bar, "Done")) << "nor one under a hidden view";
    EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(UiTest, SwitchIsAlwaysFiftyOneByThirtyOneAndFlipsOnATap) {
    auto root = controller("root");
    auto window = showWindow(root);
    auto control = Switch::create(Rect(20, 40, 200, 100));
    // The requested 200 × 100 is dropped at creation and the origin kept; setting the frame later
    // follows the same rule.
    EXPECT_EQ(control->frame(), Rect(20, 40, 51, 31));
    control->setFrame(Rect(30, 50, 5, 5));
    EXPECT_EQ(control->frame(), Rect(30, 50, 51, 31));
    EXPECT_EQ(control->sizeThatFits(Size(300, 300)), Size(51, 31));
    root->view()->addSubview(control);
    int changes = 0;
    control->addAction([&](Control&) { ++changes; }, Control::ValueChanged);
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(control->accessibilityValue(), "0");
    EXPECT_TRUE(control->accessibilityTraits() & Switch::kAccessibilityTraitButton);
    EXPECT_TRUE(control->isAccessibilityElement());

    TouchInjector touches(window, time_);
    // The switch covers x 30 to 81 and y 50 to 81, so this is close to its centre. With the 5 × 5
    // asked for above, the tap would miss.
    touches.tap(Point(55, 65));
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(changes, 1) << "a tap flips it with one value-changed";
    EXPECT_EQ(control->accessibilityValue(), "1");

    // The switch is on after the tap, so these calls change its state both with and without
    // animation, and end with it off.
    control->setOn(false, true);
    control->setOn(true, false);
    control->setOn(false, false);
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(changes, 1) << "setOn sends none";

    control->setEnabled(false);
    EXPECT_DOUBLE_EQ(control->alpha(), 0.5);
    touches.tap(Point(55, 65));
    EXPECT_FALSE(control->isOn()) << "a disabled switch ignores the tap";
    EXPECT_EQ(changes, 1);
    control->setEnabled(true);
    EXPECT_DOUBLE_EQ(control->alpha(), 1);

    // A finger that lifts outside flips nothing.
    touches.down(0, Point(55, 65));
    touches.move(0, Point(200, 300));
    touches.up(0);
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(changes, 1);
}

// A page's tap recogniser (one that ends editing, say) sits on an ancestor of its switches and buttons:
// a single tap on such a control is the control's, a tap beside it the recogniser's, and a disabled
// control leaves its taps to the recogniser.
TEST_F(UiTest, ControlsKeepTheirSingleTapsFromAnAncestorsTapRecogniser) {
    auto root = controller("root");
    auto window = showWindow(root);
    // The zero size is replaced by the fixed 51 × 31, so the switch covers x 20 to 71 and y 40 to
    // 71 and the tap at (45, 55) hits it.
    auto toggle = Switch::create(Rect(20, 40, 0, 0));
    auto button = Button::create(Rect(20, 120, 100, 40));
    root->view()->addSubview(toggle);
    root->view()->addSubview(button);
    int flips = 0, presses = 0, pageTaps = 0;
    toggle->addAction([&](Control&) { ++flips; }, Control::ValueChanged);
    button->addAction([&](Control&) { ++presses; }, Control::TouchUpInside);
    auto tap = std::make_shared<TapGestureRecognizer>();
    // The recogniser takes its target as a weak pointer, so this integer serves merely as an owner
    // that lives until the test ends.
    auto holder = std::make_shared<int>(0);
    tap->addTarget(std::weak_ptr<void>(holder), [&](GestureRecognizer&) { ++pageTaps; });
    root->view()->addGestureRecognizer(tap);

    TouchInjector touches(window, time_);
    touches.tap(Point(45, 55));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(flips, 1);
    touches.tap(Point(70, 140));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(pageTaps, 0) << "the controls' taps are theirs";

    touches.tap(Point(200, 300));
    EXPECT_EQ(pageTaps, 1) << "a tap beside them is the page's";

    // The switch is still on from the first tap, so staying on shows that the second tap did not
    // reach it.
    toggle->setEnabled(false);
    touches.tap(Point(45, 55));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(pageTaps, 2) << "a disabled switch is not hit: the tap is the page's";
}

TEST_F(UiTest, SwitchDrawsItsTrackAndThumbFromItsOrigin) {
    auto root = controller("root");
    // Black behind the switch keeps the white thumb and the light track distinct from the page.
    root->view()->setBackgroundColor(Color::black());
    auto window = showWindow(root);
    // Placed at the origin, the switch has the same coordinates as the window, so the probes need
    // no conversion.
    auto control = Switch::create(Rect(0, 0, 51, 31));
    root->view()->addSubview(control);
    const Color onTint = Color::rgba(1, 0, 0, 1);
    control->setOnTintColor(onTint);
    // Pixel probes (in points) at the thumb's left and right places and the middle, on the track's axis.
    auto probe = [&](double x) {
        // A new snapshot for each probe shows the animation at the clock's current time.
        auto image = WindowSnapshot::image(window);
        // A fatal assertion returns without a value and cannot be used in a lambda that returns a
        // pixel, hence the explicit check after this one.
        EXPECT_TRUE(image);
        if (!image) {
            return Pixel();
        }
        return image->bitmap().pixel(static_cast<int>(x * image->scale()), static_cast<int>(15.5 * image->scale()));
    };
    const Pixel white{255, 255, 255, 255};
    const Pixel red{255, 0, 0, 255};
    // The thumb's centre is half the height from the end: 15.5 when off, 51 − 15.5 = 35.5 when on,
    // and 25.5 halfway.
    EXPECT_EQ(probe(15.5), white) << "off: the thumb at the left";
    Pixel track = probe(40);
    EXPECT_GT(track.red, 200);
    EXPECT_GT(track.green, 200) << "off: a light grey track";

    control->setOn(true, true);
    advanceBy(Switch::kAnimationDuration / 2);
    EXPECT_EQ(probe(25.5), white) << "the thumb is on its way";
    // Together with the half already elapsed this goes well past the end, so the resting state is
    // probed and not the last frame.
    advanceBy(Switch::kAnimationDuration);
    EXPECT_EQ(probe(35.5), white) << "on: the thumb at the right";
    // This point lay under the thumb while the switch was off; with the thumb gone it shows the
    // track.
    EXPECT_EQ(probe(12), red) << "on: the on tint";

    control->setThumbTintColor(Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(probe(35.5), (Pixel{0, 0, 255, 255}));
}

} // namespace
} // namespace platform
