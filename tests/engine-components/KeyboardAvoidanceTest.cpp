// Moving the page up for the keyboard: only the focused field acts, shifts start from the instance's
// frame, the root view is frozen meanwhile, and blur puts the page back before the keyboard says so.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Value;

constexpr double kFieldHeight = 40;
// The page is 812 points high, so this is the y at which the keyboard's upper edge comes to rest;
// the tests place their fields relative to it.
constexpr double kKeyboardTop = 812 - platform::KeyboardService::kDefaultSystemKeyboardHeight;

class KeyboardAvoidanceTest : public InputTest {
protected:
    // A field whose bottom lies `belowKeyboardTop` points below the keyboard's top (negative: above).
    Page pageWithField(double belowKeyboardTop, Value attributes = Value::dictionary(),
                       std::vector<std::string> events = {"keyboard"}) {
        // Copied first, so that adding a key below leaves the caller's dictionary as it was.
        attributes = attributes.mutableCopy();
        attributes.asDictionary()->setObject(Value(true), "hideDoneButton");
        // Works back from the wanted bottom edge: for 30 the top is kKeyboardTop - 10, and 40
        // points of height put the bottom at kKeyboardTop + 30.
        const double top = kKeyboardTop + belowKeyboardTop - kFieldHeight;
        return pageWith(
            "input", attributes, std::move(events),
            Value::dictionary(
                {{"position", "absolute"}, {"top", top}, {"left", 10}, {"width", 200}, {"height", kFieldHeight}}));
    }
    // Tests compare this with the instance's own frame, which is where the root view rests when
    // nothing has moved it.
    platform::Rect rootFrame(const Page& page) { return page.instance->rootView()->frame(); }
};

TEST_F(KeyboardAvoidanceTest, TheRootViewMovesByTheCoveredPartPlusTheUpriseOffset) {
    struct Case {
        const char* name;
        double belowKeyboardTop;
        double movedUp;
        bool frozen;
    };
    // The shift is the covered part plus 20, and never less than 0: 30 below gives 50, 10 above
    // gives 10, and 50 above gives -30, so no movement. Freezing follows a separate limit that
    // lies between 50 and 60 points above the keyboard, which is why the last case is frozen
    // although it stays put.
    const std::vector<Case> cases = {
        {"60 above: clear of the limit", -60, 0, false},
        {"10 above: inside the margin", -10, 10, true},
        {"30 below: covered", 30, 50, true},
        {"50 above: within the limit, shift not positive", -50, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case keeps the event counts and the frozen state of one case out of
        // the next.
        Page page = pageWithField(c.belowKeyboardTop);
        auto field = input(page, "field");
        // Guards the setup: if layout put the field elsewhere, the expected shifts below would
        // mean nothing.
        ASSERT_DOUBLE_EQ(field->view()->frame().maxY(), kKeyboardTop + c.belowKeyboardTop);
        focusView(field);
        EXPECT_DOUBLE_EQ(rootFrame(page).origin.y, -c.movedUp);
        EXPECT_EQ(page.instance->isRootViewFrozen(), c.frozen);
        ASSERT_EQ(sentOn(page, "keyboard").size(), 1u);
        // The event speaks in page units, so the keyboard's height in points is divided by the
        // instance's scale factor.
        EXPECT_EQ(sentOn(page, "keyboard")[0]["params"]["keyboardSize"],
                  Value(platform::KeyboardService::kDefaultSystemKeyboardHeight / page.instance->pixelScaleFactor()));

        // A second will-show starts from the instance's frame again: the shifts never add up.
        platform::NotificationCenter::defaultCenter().post(
            platform::KeyboardService::kWillShowNotification, Value(),
            Value::dictionary(
                {{platform::KeyboardService::kFrameEndUserInfoKey,
                  Value::handle(std::make_shared<platform::Rect>(platform::KeyboardService::shared().frame()),
                                "NSValue")}}));
        EXPECT_DOUBLE_EQ(rootFrame(page).origin.y, -c.movedUp);

        // Blur restores at once; the keyboard's own will-hide after it finds nothing to do.
        field->blur();
        // Checked before settle(), so the restoring can only come from blur itself and not from a
        // later notification.
        EXPECT_EQ(rootFrame(page), page.instance->frame());
        EXPECT_FALSE(page.instance->isRootViewFrozen());
        settle();
        const auto keyboard = sentOn(page, "keyboard");
        // One event from focusing, one from the will-show posted by hand and one from the hide.
        // The hide is therefore at index 2.
        ASSERT_EQ(keyboard.size(), 3u);
        EXPECT_EQ(keyboard[2]["params"]["isShow"], Value(false));
        EXPECT_EQ(rootFrame(page), page.instance->frame());
    }
}

TEST_F(KeyboardAvoidanceTest, DisableMoveViewUpNeverMovesButStillReportsTheKeyboard) {
    // The same field 30 points below the keyboard's top moves the page by 50 in the test above, so
    // a page that stays put here is due to the attribute alone.
    Page page = pageWithField(30, Value::dictionary({{"disableMoveViewUp", true}}));
    auto field = input(page, "field");
    focusView(field);
    EXPECT_EQ(rootFrame(page), page.instance->frame());
    EXPECT_FALSE(page.instance->isRootViewFrozen());
    field->closeKeyboard();
    settle();
    const auto keyboard = sentOn(page, "keyboard");
    // Not moving the page must not silence the events: one for showing, one for hiding, in that
    // order.
    ASSERT_EQ(keyboard.size(), 2u);
    EXPECT_EQ(keyboard[0]["params"]["isShow"], Value(true));
    EXPECT_EQ(keyboard[1]["params"]["isShow"], Value(false));
}

// Both fields listen for "keyboard" on one page. The low one starts right at the keyboard's top
// and would be fully covered; the high one spans 10 to 50 and needs no shift. Focusing the high
// one first shows that a covered field without focus neither moves the page nor sends an event.
TEST_F(KeyboardAvoidanceTest, OnlyTheFocusedFieldActs) {
    Page page = makePage();
    const auto style = [](double top) {
        return Value::dictionary({{"position", "absolute"}, {"top", top}, {"width", 200}, {"height", kFieldHeight}});
    };
    render(page,
           body({node("input", "low", style(kKeyboardTop), Value::dictionary({{"hideDoneButton", true}}), {"keyboard"}),
                 node("input", "high", style(10), Value::dictionary({{"hideDoneButton", true}}), {"keyboard"})}));
    focusView(input(page, "high"));
    EXPECT_EQ(rootFrame(page), page.instance->frame()) << "the low field is not focused";
    const auto keyboard = sentOn(page, "keyboard");
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard[0]["ref"], Value("high"));

    // Focus moving to the low field: one will-show, and the page goes up for it.
    focusView(input(page, "low"));
    // All 40 points of the low field are covered, and with the offset of 20 the page goes up by
    // 60.
    EXPECT_DOUBLE_EQ(rootFrame(page).origin.y, -(20 + kFieldHeight));
}

TEST_F(KeyboardAvoidanceTest, AViewMadeAgainObservesTheKeyboardOnce) {
    // A bottom edge 100 points above the keyboard is clear of the limit, so the page stays still
    // and only the event count matters.
    Page page = pageWithField(-100);
    // Holding on to the old view keeps its frame readable after the unload and makes the pointer
    // comparison below meaningful, as a new view cannot take the address of one still alive.
    auto first = input(page, "field")->view();
    auto field = input(page, "field");
    // As a recycled cell's components do: the view dropped, then made and put back.
    field->unloadNativeView();
    // Asking for view() after the unload is what makes the new view.
    page.instance->rootView()->addSubview(field->view());
    field->view()->setFrame(first->frame());
    ASSERT_TRUE(field->isViewLoaded());
    ASSERT_NE(field->view(), first) << "the view was made again";
    focusView(field);
    // If the observation of the dropped view were still in place next to that of the new one, a
    // single will-show would be reported twice.
    EXPECT_EQ(sentOn(page, "keyboard").size(), 1u);
}

// Two fields differ only in "hideDoneButton": the one without the attribute gets a toolbar as its
// input accessory view, the other gets none. Pressing the toolbar's second item must then take
// first responder status away from the input.
TEST_F(KeyboardAvoidanceTest, TheDoneBarClosesTheKeyboardUnlessHidden) {
    Page page = makePage();
    render(page, body({node("input", "bar", Value::dictionary({{"width", 100}, {"height", 30}}), Value::dictionary()),
                       node("input", "bare", Value::dictionary({{"width", 100}, {"height", 30}}),
                            Value::dictionary({{"hideDoneButton", true}}))}));
    auto bar = input(page, "bar")->inputView();
    EXPECT_FALSE(input(page, "bare")->inputView()->inputAccessoryView());
    auto toolbar = std::dynamic_pointer_cast<platform::Toolbar>(bar->inputAccessoryView());
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->frame().size.height, 44);
    // The flexible space comes first and pushes Done to the far end of the bar. The order matters
    // to the press below, which picks Done by its index.
    ASSERT_EQ(toolbar->items().size(), 2u);
    EXPECT_EQ(toolbar->items()[0]->systemItem, platform::BarButtonItem::SystemItem::FlexibleSpace);
    EXPECT_EQ(toolbar->items()[1]->systemItem, platform::BarButtonItem::SystemItem::Done);
    focusView(input(page, "bar"));
    ASSERT_TRUE(bar->isFirstResponder());
    toolbar->items()[1]->press();
    settle();
    EXPECT_FALSE(bar->isFirstResponder());
}

} // namespace
} // namespace inputtest
