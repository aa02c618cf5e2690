// The "text" component's measure block through the real core and component manager, in DejaVu Sans:
// the styles that shape the size, the line limit's height rules by system version, the text-storage path
// and what an update changes.
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/TextLayout.h"
#include "tests/engine-components/TextTestSupport.h"

#include <cmath>
#include <limits>

namespace texttest {
namespace {

using platform::AttributedString;
using platform::Size;
using platform::TextLayout;
using platform::Value;

// Stands for an unconstrained width. NaN is unequal even to itself, so it has to be tested with
// std::isnan and never with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kThreeLines = "one two three four five six seven eight nine";
// The width at which kThreeLines takes three lines at 20 points.
constexpr double kWrapWidth = 200;

// The text in DejaVu Sans as the platform lays it out, for the sizes the component must answer.
TextLayout bare(const std::string& text, double size, double width, platform::TextAttributes extra = {}) {
    // The named font goes in first and the extra attributes are merged over it, so a caller passes
    // just what differs, such as a kern of 2.
    platform::TextAttributes attributes;
    attributes.font = *platform::Font::named(kLatin, size);
    attributes.merge(extra);
    // The height is left unbounded, so the layout holds every line of the text. Expected sizes for
    // a line limit are then worked out from the full set of lines.
    return TextLayout(AttributedString(text, attributes),
                      Size(std::isnan(width) ? TextLayout::kUnbounded : width, TextLayout::kUnbounded));
}

// Expected sizes get the same rounding up to device pixels that the component's answers are held
// to. Without it they would miss the 1e-6 tolerance by a fraction of a point.
Size onGrid(double width, double height) {
    return Size(VLCeilPixelValue(width), VLCeilPixelValue(height));
}

Value styled(std::initializer_list<std::pair<const std::string, Value>> extra) {
    Value style = Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 20}});
    for (const auto& [key, value] : extra) {
        // The extras are written after the shared font and size, so a case can add a style or
        // replace one of those two.
        style.asDictionary()->setObject(value, key);
    }
    return style;
}

class TextMeasureTest : public TextTest {};

TEST_F(TextMeasureTest, TheMeasureFollowsTheStylesThatShapeTheText) {
    // The expected sizes come from the platform's own layouts and not from fixed numbers, so the
    // cases test the component's rules and do not depend on the metrics of the installed font.
    const TextLayout plain = bare("Hello", 20, 200);
    platform::TextAttributes kern;
    kern.kern = 2;
    const TextLayout spaced = bare("Hello", 20, 200, kern);
    const TextLayout wrapped = bare(kThreeLines, 20, kWrapWidth);
    ASSERT_EQ(wrapped.lines().size(), 3u);
    const TextLayout single = bare(kThreeLines, 20, kNaN);
    const TextLayout narrow = bare(kThreeLines, 20, 120);
    // Comes to about 2.87 points at size 20. It is added before the width is rounded up: a text
    // 50.3 wide gives 53.17 and so 54, whereas rounding first would give 53.87.
    const double italicAllowance = 20 * 0.28674537f * 0.5f;
    struct Case {
        const char* name;
        Value style;
        Value value;
        double width;
        Size expected;
    } cases[] = {
        {"no text", styled({}), Value(), 200, Size(0, 0)},
        {"no text within minimum sizes", styled({{"minWidth", 30}, {"minHeight", 20}}), Value(), 200, Size(30, 20)},
        {"size", styled({}), Value("Hello"), 200, onGrid(std::ceil(plain.usedSize().width), plain.usedSize().height)},
        {"italic allowance", styled({{"fontStyle", "italic"}}), Value("Hello"), 200,
         onGrid(std::ceil(plain.usedSize().width + italicAllowance), plain.usedSize().height)},
        {"letter spacing", styled({{"letterSpacing", 2}}), Value("Hello"), 200,
         onGrid(std::ceil(spaced.usedSize().width), spaced.usedSize().height)},
        {"lines 0: the whole text", styled({{"lines", 0}}), Value(kThreeLines), kWrapWidth,
         onGrid(std::ceil(wrapped.usedSize().width), wrapped.usedSize().height)},
        {"lines 2: two baselines apart", styled({{"lines", 2}}), Value(kThreeLines), kWrapWidth,
         onGrid(std::ceil(wrapped.usedSize().width), (wrapped.lines()[1].origin.y - wrapped.lines()[0].origin.y) * 2)},
        {"line height", styled({{"lineHeight", 30}}), Value(kThreeLines), kWrapWidth,
         onGrid(std::ceil(wrapped.usedSize().width), 90)},
        {"unconstrained width", styled({}), Value(kThreeLines), kNaN,
         onGrid(std::ceil(single.usedSize().width), single.usedSize().height)},
        {"maximum width bounds an unconstrained one", styled({{"maxWidth", 120}}), Value(kThreeLines), kNaN,
         onGrid(std::ceil(narrow.usedSize().width), narrow.usedSize().height)},
        {"minimum and maximum height", styled({{"minHeight", 40}}), Value("Hello"), 200,
         onGrid(std::ceil(plain.usedSize().width), 40)},
        {"maximum height", styled({{"maxHeight", 30}}), Value(kThreeLines), kWrapWidth,
         onGrid(std::ceil(wrapped.usedSize().width), 30)},
    };
    auto page = makePage();
    std::vector<Value> elements;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Value attr = Value::dictionary();
        // A null Value leaves the attribute out altogether, so the "no text" cases cover a
        // component that was never given a value, not one given an empty string.
        if (cases[i].value) {
            attr.asDictionary()->setObject(cases[i].value, "value");
        }
        // The index in the reference ties each component to its row, so the second loop can find
        // it again. All cases share one page and one render.
        elements.push_back(node("text", "t" + std::to_string(i), cases[i].style, attr));
    }
    // These two are compared with each other after the loop, so no expected bold width has to be
    // worked out.
    elements.push_back(node("text", "bold", styled({{"fontWeight", "bold"}}), Value::dictionary({{"value", "Hello"}})));
    elements.push_back(node("text", "regular", styled({}), Value::dictionary({{"value", "Hello"}})));
    render(page, body(elements));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto measured = component(page, "t" + std::to_string(i));
        ASSERT_TRUE(measured);
        // The measure block is called directly with the row's width. The widths the page layout
        // used in render play no part, which is what lets a row ask for NaN.
        const Size size = measure(measured, cases[i].width);
        EXPECT_NEAR(size.width, cases[i].expected.width, 1e-6);
        EXPECT_NEAR(size.height, cases[i].expected.height, 1e-6);
    }

    // Weight: a bold text is wider than the same text regular.
    EXPECT_GT(measure(component(page, "bold"), 200).width, measure(component(page, "regular"), 200).width);
}

TEST_F(TextMeasureTest, LimitedLinesMeasureByTheSystemVersionsRule) {
    const TextLayout wrapped = bare(kThreeLines, 20, kWrapWidth);
    ASSERT_EQ(wrapped.lines().size(), 3u);
    const auto& lines = wrapped.lines();
    // A double, so the share below is worked out without integer division: a whole height of 72
    // gives 72 × 2 / 3 = 48 for two lines of three.
    const double whole = wrapped.usedSize().height;
    // Heights are kept unrounded here, and the loop brings them to the pixel grid just before
    // comparing.
    struct Case {
        const char* version;
        double height;
    } cases[] = {
        // Before 10: the whole text's height, by the share of lines shown.
        {"9.3", whole * 2 / 3},
        // From 10: the lines' own heights with their leading.
        {"12.0", lines[0].ascent + lines[0].descent + lines[1].ascent + lines[1].descent + lines[1].leading * 2},
        // From 14: two baselines apart, once per line shown.
        {"16.0", (lines[1].origin.y - lines[0].origin.y) * 2},
    };
    auto page = makePage();
    render(page, body({node("text", "t", styled({{"lines", 2}}), Value::dictionary({{"value", kThreeLines}}))}));
    // One component serves all the versions. It is created under the 16.0 of SetUp and measured
    // again after each change, so the version has to be read at measuring time and not remembered
    // from creation.
    auto text = component(page, "t");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The device is shared by the whole process. SetUp pins the version again before each
        // test, so a change made here does not reach the next one.
        platform::Device::current().setSystemVersion(c.version);
        EXPECT_NEAR(measure(text, kWrapWidth).height, VLCeilPixelValue(c.height), 1e-6);
    }
}

TEST_F(TextMeasureTest, TheTextStoragePathMeasuresItsContainer) {
    const TextLayout plain = bare("Hello", 20, 200);
    auto page = makePage();
    // "coretext" is given once as a string and otherwise as a boolean, so both forms have to
    // select this path.
    render(page, body({node("text", "blank", styled({}), Value::dictionary({{"value", "   "}, {"coretext", "false"}})),
                       node("text", "word", styled({}), Value::dictionary({{"value", "Hello"}, {"coretext", false}})),
                       node("text", "long", styled({{"lines", 2}, {"textOverflow", "ellipsis"}}),
                            Value::dictionary({{"value", kThreeLines}, {"coretext", false}}))}));
    // White space only measures no height; a word measures its used rectangle (no italic allowance).
    EXPECT_EQ(measure(component(page, "blank"), 200).height, 0);
    const Size word = measure(component(page, "word"), 200);
    // The used width goes straight to the pixel grid. The cases for the line path round it up to a
    // whole point first, so the two paths can differ by part of a point for the same word.
    EXPECT_NEAR(word.width, VLCeilPixelValue(plain.usedSize().width), 1e-6);
    EXPECT_NEAR(word.height, VLCeilPixelValue(plain.usedSize().height), 1e-6);
    // The container keeps two lines and truncates the second.
    auto storage = text(page, "long")->textStorageWithWidth(100);
    // The full text needs three lines at 200 points and no fewer at 100, so two lines can only be
    // the work of the limit. The truncation flag shows that text was left over.
    ASSERT_EQ(storage->layout().lines().size(), 2u);
    EXPECT_TRUE(storage->layout().isTruncated());
    // The same width (as a 32-bit float) answers the same storage; another width lays out anew.
    EXPECT_EQ(text(page, "long")->textStorageWithWidth(100.0000000001), storage);
    EXPECT_NE(text(page, "long")->textStorageWithWidth(120), storage);
}

TEST_F(TextMeasureTest, AnUnchangedValueRepaintsNothingAndAResetFontSizeIsTheDefault) {
    VLComponentFactory::registerComponent("text", "CountingText", Value::dictionary());
    // At half a point per page unit the size of 64 becomes 32 points, which shows that styles are
    // scaled. At scale 1 a missing conversion would pass unnoticed.
    auto page = makePage(0.5);
    render(page, body({node("text", "t", Value::dictionary({{"fontFamily", kLatin}, {"fontSize", 64}}),
                            Value::dictionary({{"value", "Hello"}})),
                       node("text", "default", Value::dictionary({{"fontFamily", kLatin}}),
                            Value::dictionary({{"value", "Hello"}}))}));
    auto counted = text(page, "t");
    // Makes sure that "text" really produced the counting class. With the ordinary class the
    // counters would stay put and the check for no repaint would pass without testing anything.
    ASSERT_TRUE(std::dynamic_pointer_cast<CountingText>(counted));
    EXPECT_FLOAT_EQ(counted->fontSize(), 32);
    const int repaints = CountingText::repaints();
    const int measures = CountingText::measures();
    // The update is flushed before it returns, so a repaint it caused would already be in the
    // counter.
    updateAttributes(page, "t", Value::dictionary({{"value", "Hello"}}));
    EXPECT_EQ(CountingText::repaints(), repaints);
    updateAttributes(page, "t", Value::dictionary({{"value", "Hello!"}}));
    EXPECT_GT(CountingText::repaints(), repaints);
    EXPECT_GT(CountingText::measures(), measures);

    // A reset size is the default one (32 × the pixel scale factor), as for a text without a size.
    updateStyles(page, "t", Value::dictionary({{"fontSize", ""}}));
    // The value is still "Hello!" from the update above. It has to match the other text again
    // before equal sizes can say anything about the font size, which is 32 × 0.5 = 16 points for
    // both.
    updateAttributes(page, "t", Value::dictionary({{"value", "Hello"}}));
    EXPECT_EQ(measure(counted, 300), measure(component(page, "default"), 300));
    // The measure block alone could be right while the page kept its old layout, so the laid-out
    // frames are compared as well.
    EXPECT_EQ(text(page, "t")->calculatedFrame().size, text(page, "default")->calculatedFrame().size);
}

} // namespace
} // namespace texttest
