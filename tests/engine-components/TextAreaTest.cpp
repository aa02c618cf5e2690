// The "textarea" element: the return key by "returnKeyType", the placeholder label, the length limit
// that refuses an edit, the measure by rows and the insets.
#include "engine/component/core/VLCoreBridge.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "platform/ui/Label.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Value;

// Mounts a text area on a test page, acts on it as a user or a page would, and compares the native
// text view with the events the page was sent. The component is fetched by its ref through area(),
// and tests that type focus it first. Changes from the page go through updateAttributes, after
// which the same view, label or frame is read again. The two measuring tests build their node
// trees themselves: one needs several areas on a page, the other has to stop between creation and
// the making of the view.
class TextAreaTest : public InputTest {};

// A missing type and the two strings not taken as key names count as "default", where return adds
// a newline and the focus stays. In both outcomes one "return" event goes out with the text from
// before the newline, so its value is "hi" even when the view then holds "hi\n".
TEST_F(TextAreaTest, ReturnEndsEditingOnlyUnderAReturnKeyOtherThanDefault) {
    struct Case {
        Value returnKeyType;
        const char* name;
        bool ends;
    };
    const std::vector<Case> cases = {
        {Value("done"), "done", true},        {Value("go"), "go", true},
        {Value("send"), "send", true},        {Value(), "default", false},
        {Value("defalut"), "default", false}, {Value("enter"), "default", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value attributes = Value::dictionary().mutableCopy();
        // Nil stands for a page that leaves the attribute out, so the key is not set at all.
        if (!c.returnKeyType.isNil()) {
            attributes.asDictionary()->setObject(c.returnKeyType, "returnKeyType");
        }
        Page page = pageWith("textarea", attributes, {"return", "blur", "input"});
        auto textArea = area(page, "field");
        focusView(textArea);
        typing().type("hi");
        typing().pressReturn();
        settle();
        auto view = textArea->textView();
        const auto returns = sentOn(page, "return");
        // Asserted, not merely expected, because the lines below index the first event.
        ASSERT_EQ(returns.size(), 1u);
        EXPECT_EQ(returns[0]["params"]["returnKeyType"], Value(c.name));
        EXPECT_EQ(returns[0]["params"]["value"], Value("hi"));
        EXPECT_EQ(returns[0]["domChanges"], Value::dictionary({{"attrs", Value::dictionary({{"value", "hi"}})}}));
        EXPECT_EQ(view->text(), c.ends ? "hi" : "hi\n");
        EXPECT_EQ(view->isFirstResponder(), !c.ends);
        EXPECT_EQ(sentOn(page, "blur").size(), c.ends ? 1u : 0u);
        // Under the default key the field still has the focus here, so it is given up before the
        // next case builds its page.
        textArea->blur();
    }
}

TEST_F(TextAreaTest, ThePlaceholderLabelHidesWithTextAndShowsWhenTheTextIsTypedAway) {
    Page page = pageWith("textarea", Value::dictionary({{"placeholder", "Say something"}}), {"input", "click"});
    auto textArea = area(page, "field");
    auto label = textArea->placeHolderLabel();
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isAccessibilityElement());
    EXPECT_EQ(label->numberOfLines(), 0u);
    EXPECT_EQ(label->text(), "Say something");
    EXPECT_EQ(label->superview(), textArea->textView());

    focusView(textArea);
    EXPECT_EQ(sentOn(page, "click").size(), 1u) << "a text area reports the tap that begins editing";
    typing().type("ab");
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(sentOn(page, "input").back()["params"]["value"], Value("ab"));
    typing().deleteBackward();
    typing().deleteBackward();
    EXPECT_EQ(label->text(), "Say something");
    // Two typed characters and two deletions: one event for each edit.
    EXPECT_EQ(sentOn(page, "input").size(), 4u);

    // A value from the page hides it as well.
    updateAttributes(page, "field", Value::dictionary({{"value", "from the page"}}));
    EXPECT_EQ(label->text(), "");
}

// insert() delivers its string as one edit, type() goes character by character. With a limit of 4,
// "abc" plus "de" would make 5, so that edit is dropped whole and does not leave "abcd". The
// single "d" then reaches exactly 4 and is let in; "e" would make 5 and is refused.
TEST_F(TextAreaTest, MaxLengthRefusesAnOverlongEditInsteadOfCutting) {
    Page page = pageWith("textarea", Value::dictionary({{"maxlength", 4}}));
    auto textArea = area(page, "field");
    focusView(textArea);
    typing().insert("abc");
    typing().insert("de");
    EXPECT_EQ(textArea->textView()->text(), "abc") << "the whole paste is refused";
    typing().type("d");
    typing().type("e");
    EXPECT_EQ(textArea->textView()->text(), "abcd");
}

TEST_F(TextAreaTest, MeasuresRowsOfTheFontsLineHeightPlusTwelve) {
    Page page = makePage();
    const double line16 = platform::Font::systemFont(16).metrics().lineHeight;
    render(page,
           body({node("textarea", "two", Value::dictionary({{"fontSize", 16}}), Value::dictionary()),
                 node("textarea", "three", Value::dictionary({{"fontSize", 16}}), Value::dictionary({{"rows", 3}})),
                 node("textarea", "tall", Value::dictionary({{"fontSize", 16}, {"minHeight", 200}}),
                      Value::dictionary())}));
    // Without a "rows" attribute the area has two rows. With a line height of 19, for example,
    // that is 2 * 19 + 12 = 50 before rounding up to a pixel.
    EXPECT_DOUBLE_EQ(measure(area(page, "two"), 300).height, VLCeilPixelValue(2 * line16 + 12));
    EXPECT_DOUBLE_EQ(measure(area(page, "three"), 300).height, VLCeilPixelValue(3 * line16 + 12));
    EXPECT_EQ(measure(area(page, "tall"), 300).height, 200);
    EXPECT_DOUBLE_EQ(area(page, "two")->calculatedFrame().size.height, VLCeilPixelValue(2 * line16 + 12))
        << "the view's load asked for the layout again";

    // Rows change through an update.
    updateAttributes(page, "two", Value::dictionary({{"rows", 1}}));
    EXPECT_DOUBLE_EQ(area(page, "two")->calculatedFrame().size.height, VLCeilPixelValue(line16 + 12));
}

TEST_F(TextAreaTest, RowsAreZeroBeforeTheViewLoads) {
    Page page = makePage();
    const Value element =
        body({node("textarea", "lazy", Value::dictionary({{"fontSize", 16}, {"minHeight", 7}}), Value::dictionary())});
    platform::Size before;
    // Created and measured on the component thread before main has made the view.
    onComponentThread([&] {
        // Creation and measuring share one block on the component thread, so the measure sees the
        // component while its view is still unloaded.
        VLCoreBridge::callCreateBody(page.id(), element);
        auto lazy = page.manager->vlComponentForRef("lazy");
        ASSERT_TRUE(lazy);
        EXPECT_FALSE(lazy->isViewLoaded());
        before = lazy->measureBlock()(300, std::numeric_limits<double>::quiet_NaN());
    });
    // The 12 points are not added either: 0 rows plus 12 would give 12, which is above the minimum
    // of 7.
    EXPECT_EQ(before.height, 7) << "0 rows, held to the minimum height";
    // Finishing the page and flushing lets the view load, which brings the default two rows and a
    // new layout.
    onComponentThread([&] { VLCoreBridge::callCreateFinish(page.id()); });
    flush(page);
    EXPECT_EQ(area(page, "lazy")->areaRows(), 2u);
    EXPECT_GT(area(page, "lazy")->calculatedFrame().size.height, 7);
}

TEST_F(TextAreaTest, PaddingAndBorderInsetTheTextAndPlaceTheLabel) {
    Page page = pageWith("textarea", Value::dictionary({{"placeholder", "p"}}), {},
                         Value::dictionary({{"width", 200},
                                            {"height", 80},
                                            {"paddingTop", 5},
                                            {"paddingLeft", 7},
                                            {"paddingBottom", 3},
                                            {"paddingRight", 2},
                                            {"borderWidth", 1}}));
    auto textArea = area(page, "field");
    // Each inset is the padding plus the border of 1, in the order top, left, bottom, right: 5+1,
    // 7+1, 3+1, 2+1.
    EXPECT_EQ(textArea->textView()->textContainerInset(), platform::EdgeInsets(6, 8, 4, 3));
    const platform::Rect label = textArea->placeHolderLabel()->frame();
    // The label starts 4 points right of the left inset, while its top equals the top inset.
    EXPECT_EQ(label.origin.x, 8 + 4);
    EXPECT_EQ(label.origin.y, 6);
}

TEST_F(TextAreaTest, DisabledIsNeitherEditableNorSelectable) {
    Page page = pageWith("textarea", Value::dictionary({{"disabled", true}}));
    auto view = area(page, "field")->textView();
    EXPECT_FALSE(view->isEditable());
    EXPECT_FALSE(view->isSelectable());
    // The view fetched earlier is kept, so the update has to change it in place.
    updateAttributes(page, "field", Value::dictionary({{"disabled", false}}));
    EXPECT_TRUE(view->isEditable());
    EXPECT_TRUE(view->isSelectable());
}

} // namespace
} // namespace inputtest
