// The styles of the editable texts: text and placeholder colours, font, alignment, and the "enabled",
// "disabled" and "focus" pseudo-classes applied at view load and while editing.
#include "platform/ui/Label.h"
#include "tests/engine-components/InputTestSupport.h"

namespace inputtest {
namespace {

using platform::Color;
using platform::Value;

class InputStylesTest : public InputTest {};

// The first character's colour and font size of a text; none for a missing text or attribute.
std::optional<Color> colourOf(const std::optional<platform::AttributedString>& text) {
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
    EXPECT_EQ(plain->font().pointSize(), 64);
    EXPECT_EQ(plain->textAlignment(), platform::ParagraphStyle::Alignment::Natural);
}

TEST_F(InputStylesTest, PseudoClassesFollowEnabledAndFocusAndGoBackWhenEditingEnds) {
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
    flush(page);
    EXPECT_EQ(view->textColor(), Color::rgba(1, 0, 0));
    field->blur();
    flush(page);
    EXPECT_EQ(view->textColor(), Color::rgba(0, 0, 0));
}

} // namespace
} // namespace inputtest
