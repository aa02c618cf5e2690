// The styles of the editable texts: text and placeholder colours, font, alignment, and the "enabled",
// "disabled" and "focus" pseudo-classes applied at view load and while editing.
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/ui/Label.h"
#include "tests/engine-components/InputTestSupport.h"
#include <algorithm>

namespace inputtest {
namespace {

using platform::Color;
using platform::Value;

// Renders inputs and textareas with given styles and reads the result back from the native views:
// colours, fonts, alignment and first-responder state. The tests go through the component for the
// view, then change styles, attributes or focus and read the same view again. Two tests switch
// process-wide settings, dark scheme support and right-to-left layout, and turn them off again at
// their end so that later tests start from the same state.
class InputStylesTest : public InputTest {};

// The first character's colour and font size of a text; none for a missing text or attribute.
std::optional<Color> colourOf(const std::optional<platform::AttributedString>& text) {
    // An empty string has no character at index 0 to ask for attributes, so it is handled like a
    // missing text.
    if (!text || text->length() == 0) {
        return std::nullopt;
    }
    auto attributes = text->attributesAt(0);
    return attributes ? attributes->foregroundColor : std::nullopt;
}
std::optional<double> sizeOf(const std::optional<platform::AttributedString>& text) {
    if (!text || text->length() == 0) {
        return std::nullopt;
    }
    auto attributes = text->attributesAt(0);
    // The result stays optional, so a text without a font fails a comparison with a number instead
    // of dereferencing a missing font.
    return attributes && attributes->font ? std::optional<double>(attributes->font->pointSize()) : std::nullopt;
}

TEST_F(InputStylesTest, ColoursFontAndAlignmentReachTheViewOfEachKind) {
    const Value style = Value::dictionary({{"width", 200},
                                           {"height", 60},
                                           {"color", "#ff0000"},
                                           {"placeholderColor", "#0000ff"},
                                           {"fontSize", 20},
                                           {"fontWeight", "bold"},
                                           {"textAlign", "center"}});
    // The factor 2 shows that sizes are scaled: fontSize 20 must arrive as 40 in both views.
    Page page = makePage(2);
    render(page, body({node("input", "input", style, Value::dictionary({{"placeholder", "name"}})),
                       node("textarea", "area", style, Value::dictionary({{"placeholder", "note"}}))}));
    auto field = input(page, "input")->inputView();
    EXPECT_EQ(field->textColor(), Color::rgba(1, 0, 0));
    EXPECT_EQ(field->font().pointSize(), 40) << "page units × the pixel scale factor";
    EXPECT_GE(field->font().weight(), platform::Font::kWeightBold);
    EXPECT_EQ(field->textAlignment(), platform::ParagraphStyle::Alignment::Center);
    ASSERT_TRUE(field->attributedPlaceholder());
    EXPECT_EQ(field->attributedPlaceholder()->string(), "name");
    EXPECT_EQ(colourOf(field->attributedPlaceholder()), Color::rgba(0, 0, 1));

    auto textArea = area(page, "area");
    auto view = textArea->textView();
    EXPECT_EQ(view->textColor(), Color::rgba(1, 0, 0));
    EXPECT_EQ(view->font().pointSize(), 40);
    EXPECT_EQ(view->textAlignment(), platform::ParagraphStyle::Alignment::Center);
    // The input carries its placeholder as an attributed string on the view itself, while the
    // textarea shows it in a separate label, so colour and size are read from that label.
    auto label = textArea->placeHolderLabel()->attributedText();
    ASSERT_TRUE(label);
    EXPECT_EQ(colourOf(label), Color::rgba(0, 0, 1));
    EXPECT_EQ(sizeOf(label), 40);

    // An update of one style keeps the others; the placeholder colour redraws the shown label.
    updateStyles(page, "area", Value::dictionary({{"placeholderColor", "#00ff00"}}));
    EXPECT_EQ(colourOf(textArea->placeHolderLabel()->attributedText()), Color::rgba(0, 1, 0));
    EXPECT_EQ(view->textColor(), Color::rgba(1, 0, 0));
    EXPECT_EQ(view->font().pointSize(), 40);

    // Without styles: black text, the grey placeholder, the default size, natural alignment.
    Page second = makePage(2);
    render(second, body({node("input", "plain", Value::dictionary({{"width", 100}, {"height", 30}}),
                              Value::dictionary({{"placeholder", "p"}}))}));
    auto plainComponent = input(second, "plain");
    ASSERT_TRUE(plainComponent);
    auto plain = plainComponent->inputView();
    EXPECT_EQ(plain->textColor(), Color::black());
    EXPECT_EQ(colourOf(plain->attributedPlaceholder()), Color::rgba(0.6, 0.6, 0.6));
    // The page again has factor 2, so 64 corresponds to a default of 32 page units.
    EXPECT_EQ(plain->font().pointSize(), 64);
    EXPECT_EQ(plain->textAlignment(), platform::ParagraphStyle::Alignment::Natural);
}

TEST_F(InputStylesTest, PseudoClassesFollowEnabledAndFocusAndGoBackWhenEditingEnds) {
    // Each key tests one rule. "color:focus:disabled" needs both states, so on this enabled field
    // green must not appear even while it has focus. "fontSize:enabled" has no plain fontSize
    // beside it, so a size of 30 can only come from the enabled state.
    const Value style = Value::dictionary({{"width", 200},
                                           {"height", 40},
                                           {"color", "#000000"},
                                           {"color:focus", "#ff0000"},
                                           {"color:focus:disabled", "#00ff00"},
                                           {"fontSize:enabled", 30}});
    Page page = pageWith("input", Value::dictionary(), {}, style);
    auto field = input(page, "field");
    auto view = field->inputView();
    EXPECT_EQ(view->font().pointSize(), 30) << "\"enabled\" at view load";
    EXPECT_EQ(view->textColor(), Color::rgba(0, 0, 0));

    focusView(field);
    // The flush lets the style change caused by focus reach the view before the colour is read,
    // and the same holds after the blur below.
    flush(page);
    EXPECT_EQ(view->textColor(), Color::rgba(1, 0, 0));
    field->blur();
    flush(page);
    // Black comes from the plain "color", which has to survive being overridden by the focus
    // style.
    EXPECT_EQ(view->textColor(), Color::rgba(0, 0, 0));
}

TEST_F(InputStylesTest, AnInvertingPageInvertsTheTextColourInTheTextScene) {
    auto scheme = std::make_shared<texttest::InvertingDarkScheme>(Color::rgba(1, 1, 1));
    // The handler, the global switch and the page's scheme name are all in place before the
    // render, because the colours are resolved while the view is being set up.
    VLSDKEngine::registerHandler<VLDarkSchemeProtocol>(scheme);
    VLUtility::setDarkSchemeSupportEnable(true);
    Page page = makePage();
    page.instance->storeSchemeName("dark");
    render(page, body({node("input", "field", Value::dictionary({{"width", 100}, {"height", 30}, {"color", "#000000"}}),
                            Value::dictionary({{"invertForDarkScheme", true}}))}));
    auto view = input(page, "field")->inputView();
    EXPECT_EQ(view->textColor(), Color::rgba(1, 1, 1));
    const auto scenes = scheme->scenes();
    // The base's background and borders ask in scene 2; the text colours in scene 1.
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), 1), scenes.end());
    VLUtility::setDarkSchemeSupportEnable(false);
}

TEST_F(InputStylesTest, NaturalAlignmentIsRightUnderRightToLeft) {
    // This setting applies to the whole process, so it is switched off again on the last line of
    // the test.
    VLUtility::setEnableRTLLayoutDirection(true);
    Page page = makePage();
    Value root =
        body({node("input", "natural", Value::dictionary({{"width", 100}, {"height", 30}})),
              node("input", "left", Value::dictionary({{"width", 100}, {"height", 30}, {"textAlign", "left"}}))});
    // The direction is set on the root alone. Neither input names one, so both take it from their
    // parent, and only the one without textAlign turns to the right.
    root.asDictionary()->objectForKey("style").asDictionary()->setObject(Value("rtl"), "direction");
    render(page, root);
    EXPECT_EQ(input(page, "natural")->inputView()->textAlignment(), platform::ParagraphStyle::Alignment::Right);
    EXPECT_EQ(input(page, "left")->inputView()->textAlignment(), platform::ParagraphStyle::Alignment::Left);
    VLUtility::setEnableRTLLayoutDirection(false);
}

TEST_F(InputStylesTest, AutofocusFocusesAtLoadAndOnUpdatesAndDrivesThePickerOfDates) {
    Page page = makePage();
    const Value style = Value::dictionary({{"width", 100}, {"height", 30}});
    // Only the first input asks for focus. The date input has no autofocus yet, so its picker can
    // be opened later by an update.
    render(page, body({node("input", "text", style, Value::dictionary({{"autofocus", true}})),
                       node("input", "date", style, Value::dictionary({{"type", "date"}}))}));
    auto text = input(page, "text");
    EXPECT_TRUE(text->view()->isFirstResponder());
    // Setting autofocus to false is not merely ignored after load: it takes the focus away.
    updateAttributes(page, "text", Value::dictionary({{"autofocus", false}}));
    EXPECT_FALSE(text->view()->isFirstResponder());

    auto date = input(page, "date");
    advanceBy(1);
    updateAttributes(page, "date", Value::dictionary({{"autofocus", true}}));
    advanceBy(1);
    // For a date input autofocus opens the picker, whose background view is put into the window,
    // and the field itself does not become first responder. The steps of one second give the
    // picker time to appear and to leave.
    EXPECT_EQ(date->datePickerManager()->backgroudView()->superview(), window_);
    EXPECT_FALSE(date->view()->isFirstResponder());
    updateAttributes(page, "date", Value::dictionary({{"autofocus", false}}));
    advanceBy(1);
    // A null superview means the background view has been taken out of the window again, not just
    // hidden.
    EXPECT_FALSE(date->datePickerManager()->backgroudView()->superview());
}

} // namespace
} // namespace inputtest
