// The "text" component's view in use: the copy menu a long press offers, the repaint a downloaded icon
// font asks for, and what the view tells accessibility and its description.
#include "engine/component/rules/VLRuleManager.h"
#include "engine/components/text/VLTextView.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TouchInjector.h"
#include "platform/ui/EditAction.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/TextTestSupport.h"

namespace texttest {
namespace {

using platform::Value;

// At 20 points in a 120 point column this takes several lines, so a copy that took just the first
// visible line would differ from the constant.
constexpr const char* kWords = "Copy every word of this text";

class TextInteractionTest : public TextTest {
protected:
    // A long press in the middle of the component's view.
    void longPress(const std::shared_ptr<VLComponent>& component) {
        auto view = component->view();
        const platform::Rect bounds = view->bounds();
        // The injector presses on the window, so the centre is converted out of the view's own
        // coordinates first. An unconverted point would land near the window's corner, whichever
        // component was asked for.
        const platform::Point centre = view->convertPointTo({bounds.size.width / 2, bounds.size.height / 2}, nullptr);
        platform::TouchInjector(window_, time_).longPress(centre);
    }
};

TEST_F(TextInteractionTest, ALongPressOffersCopyOnlyWhenAllowedAndCopyTakesTheWholeText) {
    auto page = makePage();
    const Value style = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}, {"width", 120}});
    render(page, body({node("text", "copying", style, Value::dictionary({{"value", kWords}, {"enableCopy", true}})),
                       node("text", "plain", style, Value::dictionary({{"value", kWords}}))}));
    auto& menu = platform::MenuController::shared();

    // The plain text goes first, while the menu is still hidden from the reset in SetUp. After the
    // other press a visible menu would say nothing about this one.
    longPress(component(page, "plain"));
    EXPECT_FALSE(menu.isMenuVisible());

    auto copying = component(page, "copying");
    longPress(copying);
    ASSERT_TRUE(menu.isMenuVisible());
    // Comparing the whole list also fails if another action is offered beside copy.
    EXPECT_EQ(menu.visibleActions(), std::vector<std::string>{platform::EditAction::kCopy});
    EXPECT_EQ(menu.targetView(), copying->view()->superview());
    EXPECT_TRUE(copying->view()->isFirstResponder());
    ASSERT_TRUE(menu.pressItem(platform::EditAction::kCopy));
    // SetUp clears the pasteboard, so this string can only have come from the item just pressed.
    EXPECT_EQ(platform::Pasteboard::general().string(), std::optional<std::string>(kWords))
        << "all of it, though it shows on several lines";
    EXPECT_FALSE(menu.isMenuVisible());
}

TEST_F(TextInteractionTest, ADownloadedIconFontRepaintsTheTextsOfItsFamilyOnce) {
    // This has to come before the page is rendered, because the class behind "text" is looked up
    // when the component is made. SetUp has already made the name "CountingText" known to the
    // class registry.
    VLComponentFactory::registerComponent("text", "CountingText", Value::dictionary());
    auto page = makePage();
    render(page, body({node("text", "icon", Value::dictionary({{"fontFamily", "iconfont"}, {"fontSize", 20}}),
                            Value::dictionary({{"value", "abc"}}))}));
    // Posts the download notice for one family, then flushes, so that a repaint it asks for on
    // either thread has been counted before the expectations read the counters.
    auto post = [&](const char* family) {
        platform::NotificationCenter::defaultCenter().post(VLRuleManager::kIconfontDownloadFinishNotification, Value(),
                                                           Value::dictionary({{"fontFamily", family}}));
        flush(page);
    };
    // Rendering the page already counts repaints and measures, so the checks compare with these
    // baselines and not with zero.
    const int repaints = CountingText::repaints();
    const int measures = CountingText::measures();
    post("otherfont");
    EXPECT_EQ(CountingText::repaints(), repaints);
    EXPECT_EQ(CountingText::measures(), measures);
    post("iconfont");
    // The repaint count is exact, to catch a text that answers one notice twice. Measures need
    // only grow, since one layout may measure a text more than once.
    EXPECT_EQ(CountingText::repaints(), repaints + 1);
    EXPECT_GT(CountingText::measures(), measures) << "measured again in the new font";
}

TEST_F(TextInteractionTest, TheViewShowsItsTextToAccessibilityUnlessLabelled) {
    auto page = makePage();
    const Value style = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}});
    // The expected value and label exclude each other: a label leaves the value empty, and without
    // one the label is empty. The "storage" case turns "coretext" off to show that the text
    // reaches accessibility by that path too.
    struct Case {
        const char* ref;
        Value attr;
        std::string value, label;
    } cases[] = {
        {"lines", Value::dictionary({{"value", "Hello"}}), "Hello", ""},
        {"storage", Value::dictionary({{"value", "Hello"}, {"coretext", false}}), "Hello", ""},
        {"labelled", Value::dictionary({{"value", "Hello"}, {"ariaLabel", "Greeting"}}), "", "Greeting"},
    };
    std::vector<Value> elements;
    for (const auto& c : cases) {
        elements.push_back(node("text", c.ref, style, c.attr));
    }
    render(page, body(elements));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto view = std::dynamic_pointer_cast<VLTextView>(component(page, c.ref)->view());
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isAccessibilityElement());
        EXPECT_EQ(view->accessibilityValue(), c.value);
        EXPECT_EQ(view->accessibilityLabel(), c.label);
        EXPECT_TRUE(view->canBecomeFirstResponder());
        const platform::Rect f = view->frame();
        // Each %f prints six decimals, so 375 becomes "375.000000", ten characters. Four of those
        // and the 34 fixed characters make 74, well within the buffer.
        char frame[120];
        std::snprintf(frame, sizeof frame, "; text: Hello; frame:%f,%f,%f,%f frame = (", f.origin.x, f.origin.y,
                      f.size.width, f.size.height);
        EXPECT_NE(view->description().find(frame), std::string::npos) << view->description();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" check. The address after 0x varies and is left out.
        EXPECT_EQ(view->description().rfind("<VLTextView: 0x", 0), 0u);
    }
}

} // namespace
} // namespace texttest
