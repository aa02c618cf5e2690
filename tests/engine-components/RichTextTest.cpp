// The "richtext" component through the real core and component manager: its nodes from "value" or from
// child elements, the styles they inherit, the text they build, their links and images, its measure, and
// the dark scheme.
#include "engine/components/text/VLRichTextView.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"
#include "tests/engine-components/TextTestSupport.h"

#include <cmath>

namespace texttest {
namespace {

using platform::AttributedString;
using platform::Color;
using platform::Value;

// Called with no arguments this gives an empty dictionary, not a null Value. The helpers below use
// that as their default where an element has attributes or styles but nothing in them.
Value dict(std::initializer_list<std::pair<std::string, Value>> entries = {}) {
    return Value::dictionary(entries);
}

// An element of a "value" tree; `attr` and `children` are left out when none are given.
Value element(const std::string& type, const Value& style = Value(), const Value& attr = Value(),
              std::vector<Value> children = {}) {
    // The keys are set through the Value's own dictionary, so they land in the element that is
    // returned. A null style or attr leaves its key out altogether, which is how the tests make a
    // node that has no attributes at all.
    Value result = dict({{"type", type}});
    if (style) {
        result.asDictionary()->setObject(style, "style");
    }
    if (attr) {
        result.asDictionary()->setObject(attr, "attr");
    }
    if (!children.empty()) {
        result.asDictionary()->setObject(Value::array(std::move(children)), "children");
    }
    return result;
}

// The text goes into a mutable copy under "value", so the dictionary the caller passed does not
// gain that key. A span made here therefore has at least one attribute; a span without any has to
// come from element().
Value span(const std::string& text, const Value& style = Value(), Value attr = dict()) {
    attr = attr.mutableCopy();
    attr.asDictionary()->setObject(Value(text), "value");
    return element("span", style, attr);
}

// The family and size are fixed so that expected metrics can be taken from the same font, outside
// the component under test.
const Value kLatinStyle = dict({{"fontFamily", kLatin}, {"fontSize", 20}});

// Looks at a rich text from two sides: built() and nodesOf() ask the component itself on the
// component thread, while shown() and shownAt() read what its view currently holds. A test of
// whether a change reaches the screen needs the second pair, because a fresh build would be right
// even if the view had never been updated.
class RichTextTest : public TextTest {
protected:
    // A "richtext" element of the page's width showing the tree.
    static Value richNode(const std::string& ref, std::vector<Value> tree, Value style = dict(), Value attr = dict(),
                          std::vector<std::string> events = {}) {
        // The tree is written into a copy of the attributes, replacing any "value" they already
        // had. The other attributes, such as "selectable", stay beside it.
        attr = attr.mutableCopy();
        attr.asDictionary()->setObject(Value::array(std::move(tree)), "value");
        return node("richtext", ref, style, attr, std::move(events));
    }

    // Runs a new build on every call, and a build has effects: it asks the image loader again for
    // each image in the tree. The block fills a local by reference, so it has to be finished
    // before the return.
    static AttributedString built(const std::shared_ptr<VLRichText>& rich) {
        AttributedString text;
        onComponentThread([&] { text = rich->buildAttributeString(); });
        return text;
    }
    static std::vector<std::shared_ptr<VLRichNode>> nodesOf(const std::shared_ptr<VLRichText>& rich) {
        std::vector<std::shared_ptr<VLRichNode>> nodes;
        onComponentThread([&] { nodes = rich->richNodes(); });
        return nodes;
    }
    // Reads the view's text without building, so it causes no image requests.
    static std::string shown(const std::shared_ptr<VLRichText>& rich) {
        return rich->textView()->attributedText().string();
    }
    // An index that has no attributes gives default ones, so a colour comparison fails as an
    // expectation instead of dereferencing an empty optional.
    static platform::TextAttributes shownAt(const std::shared_ptr<VLRichText>& rich, size_t index) {
        return rich->textView()->attributedText().attributesAt(index).value_or(platform::TextAttributes());
    }

    // A finger's tap in the middle of the character at the index (one line of text).
    void tapCharacter(const std::shared_ptr<VLRichText>& rich, size_t index) {
        auto view = rich->textView();
        const platform::TextLayout layout = view->textLayout();
        // The layout gives a position for each of two neighbouring indexes, and halfway between
        // their x values is the middle of the character. This holds only while both indexes are on
        // the same line, since after a wrap the second x starts again at the left.
        const platform::Point before = layout.pointForCharacterIndex(index);
        const platform::Point after = layout.pointForCharacterIndex(index + 1);
        const platform::EdgeInsets inset = view->textContainerInset();
        // Adding the container inset turns the layout's coordinates into the view's. The y is
        // moved up by five points from the layout's position so that the tap falls within the
        // line.
        const platform::Point inView((before.x + after.x) / 2 + inset.left, before.y - 5 + inset.top);
        // Converting to a null view gives window coordinates, which is what an injector working on
        // the window needs.
        platform::TouchInjector(window_, time_).tap(view->convertPointTo(inView, nullptr));
        // The tap's results are read right after this helper returns, so the pending work has to
        // run first.
        settle();
    }
};

TEST_F(RichTextTest, AValueTreeAsAnArrayOrAsJSONTextBuildsTheSameText) {
    // The number in the middle is not a dictionary and cannot become a node. It has to be logged
    // and skipped while the spans on both sides survive, giving "ab".
    const std::vector<Value> tree = {span("a"), Value(5), span("b")};
    auto page = makePage();
    const std::string json = R"([{"type":"span","attr":{"value":"a"}},{"type":"span","attr":{"value":"b"}}])";
    // Three sources are rendered on one page: an array, the same two spans as JSON text, and JSON
    // that ends too early, which must give an empty text.
    render(page, body({richNode("array", tree), node("richtext", "json", dict(), dict({{"value", json}})),
                       node("richtext", "broken", dict(), dict({{"value", "[{"}}))}));
    EXPECT_EQ(built(richText(page, "array")).string(), "ab");
    EXPECT_TRUE(log().contains(VLRichText::kInvalidStructureText)) << "the element that is no node";
    EXPECT_EQ(built(richText(page, "json")).string(), "ab");
    EXPECT_EQ(shown(richText(page, "json")), "ab") << "handed to the view";
    EXPECT_EQ(built(richText(page, "broken")).string(), "");
}

TEST_F(RichTextTest, NodesInheritTheTablesStylesAndLinksReachOnlyNodesWithAttributes) {
    // Sets six styles on the link so that one tree shows both kinds: those that pass down to
    // children and those that stay on the node, namely the background and the decoration.
    const Value parentStyle = dict({{"color", "#0000ff"},
                                    {"backgroundColor", "#00ff00"},
                                    {"textDecoration", "underline"},
                                    {"fontSize", 40},
                                    {"fontFamily", kLatin},
                                    {"fontStyle", "italic"}});
    // 0 root, 1 link, 2 span inheriting, 3 span with its own styles, 4 node without attributes.
    const std::vector<Value> tree = {
        element(
            "a", parentStyle, dict({{"href", "https://example.test/a"}}),
            {span("b"), span("c", dict({{"color", "#ff0000"}, {"fontSize", 10}}), dict()), element("span", dict())}),
    };
    auto page = makePage();
    render(page, body({richNode("r", tree, dict({{"color", "#333333"}}))}));
    // The node list is flat and in depth-first order with the root first, so the tree gives root,
    // link and then the three children. The indexes in the table below depend on this order.
    auto nodes = nodesOf(richText(page, "r"));
    // Asserted rather than expected, because the loop goes on to index the list up to 4.
    ASSERT_EQ(nodes.size(), 5u);
    const Color blue = Color::rgba(0, 0, 1), red = Color::rgba(1, 0, 0);
    struct Case {
        const char* name;
        size_t index;
        // An empty optional means that the node has no such colour at all, which differs from
        // having a default one.
        std::optional<Color> color, backgroundColor;
        int textDecoration;
        double fontSize;
        unsigned fontStyle;
        bool link;
    } cases[] = {
        {"the link node's own", 1, blue, Color::rgba(0, 1, 0), 1, 40, 1, true},
        {"inherited: colour, size, style, family, link; not background or decoration", 2, blue, std::nullopt, 0, 40, 1,
         true},
        {"own values win", 3, red, std::nullopt, 0, 10, 1, true},
        {"no attributes: no link", 4, blue, std::nullopt, 0, 40, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VLRichNode& n = *nodes[c.index];
        EXPECT_EQ(n.color, c.color);
        EXPECT_EQ(n.backgroundColor, c.backgroundColor);
        EXPECT_EQ(n.textDecoration, c.textDecoration);
        EXPECT_DOUBLE_EQ(n.fontSize, c.fontSize);
        EXPECT_EQ(n.fontStyle, c.fontStyle);
        // No child sets a family, so the link's must show up on all four nodes, including the one
        // that overrides colour and size.
        EXPECT_EQ(n.fontFamily, std::optional<std::string>(kLatin));
        EXPECT_EQ(n.href.has_value(), c.link);
    }
    // The root's own colour reaches the link node's children only through the link node, which sets its
    // own.
    EXPECT_EQ(nodes[0]->color, Color::rgba(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0));
}

TEST_F(RichTextTest, SpansCarryLineHeightObliquenessAndDecorations) {
    const std::vector<Value> tree = {
        span("p", kLatinStyle),
        span("i", dict({{"fontFamily", kLatin}, {"fontSize", 20}, {"fontStyle", "italic"}})),
        span("u", dict({{"fontFamily", kLatin}, {"fontSize", 20}, {"textDecoration", "underline"}})),
        span("s", dict({{"fontFamily", kLatin}, {"fontSize", 20}, {"textDecoration", "line-through"}})),
    };
    // At two points per page unit: sizes scale, the line height does not.
    auto page = makePage(2);
    // The page unit counts double here, so the font size of 20 becomes 40 points, while the line
    // height of 60 is read back as 30.
    render(page, body({richNode("r", tree, dict({{"lineHeight", 60}}))}, 187.5));
    auto rich = richText(page, "r");
    EXPECT_DOUBLE_EQ(rich->lineHeight(), 30);
    const AttributedString text = built(rich);
    ASSERT_EQ(text.string(), "pius");
    // The font's natural line height at the scaled size of 40, needed to work out the expected
    // baseline shift.
    const double fontLine = platform::Font::named(kLatin, 40)->metrics().lineHeight;
    struct Case {
        size_t index;
        double obliqueness;
        int underline, strikethrough;
    } cases[] = {{0, 0, 0, 0}, {1, 0.3, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(text.string().substr(c.index, 1));
        // The optional is dereferenced unchecked; the assertion on the four-character text above
        // makes the indexes 0 to 3 valid.
        const platform::TextAttributes attributes = *text.attributesAt(c.index);
        EXPECT_DOUBLE_EQ(attributes.font->pointSize(), 40);
        EXPECT_EQ(attributes.obliqueness, c.obliqueness);
        EXPECT_EQ(attributes.underlineStyle, c.underline);
        EXPECT_EQ(attributes.strikethroughStyle, c.strikethrough);
        ASSERT_TRUE(attributes.paragraphStyle);
        // With equal minimum and maximum the line is pinned to 30 points whatever the 40-point
        // font would take, which is why the measured height below is exactly 30.
        EXPECT_DOUBLE_EQ(attributes.paragraphStyle->minimumLineHeight, 30);
        EXPECT_DOUBLE_EQ(attributes.paragraphStyle->maximumLineHeight, 30);
        // Half of the difference between the pinned line and the font's own line keeps the glyphs
        // centred. The offset is negative when the font's line is taller than 30.
        EXPECT_DOUBLE_EQ(*attributes.baselineOffset, (30 - fontLine) * 0.5);
    }
    // The measure: one line of 30 points.
    EXPECT_DOUBLE_EQ(measure(rich, 187.5).height, 30);
}

TEST_F(RichTextTest, TapsFireItemclickForPseudoReferencesAndPushOtherLinks) {
    const std::vector<Value> tree = {
        span("none ", kLatinStyle),
        span("pseudo ", kLatinStyle, dict({{"pseudoRef", "p1"}})),
        span("web ", kLatinStyle, dict({{"href", "https://example.test/web"}})),
        // Adjacent spans of one link: a tap finds the span it lands on.
        span("left", kLatinStyle, dict({{"pseudoRef", "L"}})),
        span("right", kLatinStyle, dict({{"pseudoRef", "R"}})),
    };
    auto page = makePage();
    render(page, body({richNode("r", tree, dict(), dict(), {"itemclick"})}));
    auto rich = richText(page, "r");
    const std::string text = shown(rich);
    // The tap positions are found by searching this text, so the test stops here if it differs.
    ASSERT_EQ(text, "none pseudo web leftright");
    struct Case {
        const char* word;
        std::optional<std::string> pseudoRef;
        std::optional<std::string> pushed;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"pseudo", "p1", std::nullopt},
        {"web", std::nullopt, "https://example.test/web"},
        {"left", "L", std::nullopt},
        {"right", "R", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Events and pushes pile up over the loop, so each case compares against the counts taken
        // just before its own tap.
        const size_t clicks = sent("itemclick").size();
        const size_t pushes = navigator_->pushes.size();
        // Aims at the second character of the word, away from the border with the span before it.
        // "right" starts at index 20, directly after "left" at 16 to 19, so the tap goes to index
        // 21.
        tapCharacter(rich, text.find(c.word) + 1);
        if (c.pseudoRef) {
            // Asserted, because back() on the next line needs at least one event.
            ASSERT_EQ(sent("itemclick").size(), clicks + 1);
            const Value event = sent("itemclick").back();
            EXPECT_EQ(event["ref"].stringValue(), "r");
            EXPECT_EQ(event["params"]["pseudoRef"].stringValue(), *c.pseudoRef);
        } else {
            EXPECT_EQ(sent("itemclick").size(), clicks);
        }
        if (c.pushed) {
            ASSERT_EQ(navigator_->pushes.size(), pushes + 1);
            EXPECT_EQ(navigator_->pushes.back()["url"].stringValue(), *c.pushed);
        } else {
            EXPECT_EQ(navigator_->pushes.size(), pushes) << "never a push of click://";
        }
    }
}

TEST_F(RichTextTest, ALinkWithoutNavigationHandlerIsLogged) {
    // The handler leaves the configuration first and the rich text's held handlers are reset after
    // that, so the next lookup finds none.
    VLHandlerFactory::handlerConfigs()->removeObjectForKey(VLNavigationProtocol::kProtocolName);
    VLRichText::resetHandlersForTesting();
    auto page = makePage();
    render(page, body({richNode("r", {span("web", kLatinStyle, dict({{"href", "https://example.test/web"}}))})}));
    tapCharacter(richText(page, "r"), 1);
    // An empty push list alone would also pass if the tap had missed the link. The log line
    // expected next shows that the tap did reach it.
    EXPECT_TRUE(navigator_->pushes.empty());
    EXPECT_TRUE(log().contains("does not respond to pushViewControllerWithParam"));
}

TEST_F(RichTextTest, ChildElementsKeepTreeOrderAndLeaveWithTheirSubtrees) {
    auto page = makePage();
    auto child = [](const std::string& type, const std::string& ref, const std::string& text,
                    std::vector<Value> children = {}) {
        // An empty text leaves out the "value" attribute, so the link contributes no characters of
        // its own, only those of its children.
        return node(type, ref, kLatinStyle, text.empty() ? dict() : dict({{"value", text}}), {}, std::move(children));
    };
    render(page, body({node("richtext", "r", dict(), dict(), {},
                            {child("a", "link", "", {child("span", "x", "x")}), child("span", "y", "y")})}));
    auto rich = richText(page, "r");
    EXPECT_EQ(shown(rich), "xy");
    // A new child of the link goes after the link's last descendant, before the next sibling.
    addElement(page, "link", child("span", "z", "z"));
    EXPECT_EQ(shown(rich), "xzy");
    // A parent the rich text does not know adds nothing.
    onComponentThread([&] { rich->addChildNode("span", "w", kLatinStyle, dict({{"value", "w"}}), "nowhere"); });
    flush(page);
    EXPECT_EQ(shown(rich), "xzy");
    // Removing the link removes the text under it.
    removeElement(page, "link");
    EXPECT_EQ(shown(rich), "y");
    EXPECT_EQ(nodesOf(rich).size(), 2u) << "the root and y";
}

TEST_F(RichTextTest, AChildsStyleUpdateKeepsItsOtherOwnStylesAndReachesTheView) {
    auto page = makePage();
    // The rich text is green and the span red, so the colour read back tells whether the span's
    // own value or the inherited one was used.
    render(page, body({node("richtext", "r", dict({{"color", "#00ff00"}}), dict(), {},
                            {node("span", "s", dict({{"fontFamily", kLatin}, {"fontSize", 20}, {"color", "#ff0000"}}),
                                  dict({{"value", "word"}}))})}));
    auto rich = richText(page, "r");
    EXPECT_EQ(shownAt(rich, 0).foregroundColor, Color::rgba(1, 0, 0));
    // A colour alone leaves the frame as it is: the view still gets the new text.
    updateStyles(page, "s", dict({{"color", "#0000ff"}}));
    EXPECT_EQ(shownAt(rich, 0).foregroundColor, Color::rgba(0, 0, 1));
    // Another style leaves the node's own colour (not the rich text's green, which it would inherit).
    updateStyles(page, "s", dict({{"fontSize", 30}}));
    EXPECT_EQ(shownAt(rich, 0).foregroundColor, Color::rgba(0, 0, 1));
    EXPECT_DOUBLE_EQ(shownAt(rich, 0).font->pointSize(), 30);
}

TEST_F(RichTextTest, EachBuildAsksForTheImagesAndALateImageIsShown) {
    const std::vector<Value> tree = {
        span("a", kLatinStyle),
        element("image", dict({{"width", 20}, {"height", 20}}), dict({{"src", "https://example.test/i.png"}})),
        element("div", dict(), dict()),
        span("b", kLatinStyle),
    };
    auto page = makePage();
    render(page, body({richNode("r", tree)}));
    auto rich = richText(page, "r");
    // The image takes up one attachment character between the letters, while the div leaves no
    // trace in the text.
    EXPECT_EQ(shown(rich), std::string("a") + AttributedString::kAttachmentCharacter + "b") << "a div adds nothing";
    ASSERT_GT(loader_->requestCount(), 0u);
    const auto request = loader_->requests().back();
    EXPECT_EQ(request.url, "https://example.test/i.png");
    EXPECT_EQ(request.frame.size, platform::Size(20, 20));
    // The count is taken after rendering, which has already made requests. The tree holds one
    // image, so two more builds must add exactly two.
    const size_t asked = loader_->requestCount();
    built(rich);
    built(rich);
    EXPECT_EQ(loader_->requestCount(), asked + 2);

    // The width of the matching pixels in the window's picture over the view, in points.
    auto widthIn = [&](const PixelTest& match) {
        auto image = platform::WindowSnapshot::image(window_);
        const platform::Rect frame = rich->view()->convertRectTo(rich->view()->bounds(), nullptr);
        const double scale = platform::Screen::main().scale();
        // Points of the window in the picture's pixels.
        return boxOf(image->bitmap(), match, static_cast<int>(frame.origin.x * scale),
                     static_cast<int>(frame.origin.y * scale), static_cast<int>(frame.maxX() * scale),
                     static_cast<int>(frame.maxY() * scale))
                   .width() /
               scale;
    };
    // The ink runs from the "a" to the "b" with the 20-point gap of the image between them, so its
    // box must be wider than 20 even before the picture arrives.
    EXPECT_GT(widthIn(isInk), 20) << "the text, composited";
    EXPECT_EQ(widthIn(isRed), 0);
    // The picture arrives for every request; the one the view shows takes it and redraws.
    for (size_t i = 0; i < loader_->requestCount(); ++i) {
        loader_->release(i, Color::rgba(1, 0, 0));
    }
    settle();
    ASSERT_EQ(rich->textView()->attachments().size(), 1u);
    EXPECT_TRUE(rich->textView()->attachments()[0].content->image());
    // Two points less than the full width are accepted, so that edge pixels that do not count as
    // red do not fail the test.
    EXPECT_GE(widthIn(isRed), 18) << "the 20-point image, drawn";
}

TEST_F(RichTextTest, TheMeasureIsTheTextsSizeWithinMinimumAndMaximumHeights) {
    const std::vector<Value> tree = {span("Hello", kLatinStyle)};
    platform::TextAttributes attributes;
    attributes.font = *platform::Font::named(kLatin, 20);
    // The expected size comes from laying out the same text without bounds and without the
    // component, so the test does not compare the measure with itself.
    const platform::Size bare =
        platform::TextLayout(AttributedString("Hello", attributes),
                             {platform::TextLayout::kUnbounded, platform::TextLayout::kUnbounded})
            .usedSize();
    // The ref doubles as the name in the failure trace. The limits are chosen to take effect: 100
    // is far above one line of a 20-point font and 10 is below it.
    struct Case {
        const char* ref;
        Value style;
        double height;
    } cases[] = {
        {"plain", dict(), VLCeilPixelValue(bare.height)},
        {"padded (the view's insets, not the measure's)", dict({{"padding", 10}}), VLCeilPixelValue(bare.height)},
        {"minimum", dict({{"minHeight", 100}}), 100},
        {"maximum", dict({{"maxHeight", 10}}), 10},
    };
    auto page = makePage();
    std::vector<Value> elements;
    for (const auto& c : cases) {
        elements.push_back(richNode(c.ref, tree, c.style));
    }
    render(page, body(elements));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // The 300 points offered are more than the word needs, so the width must be the text's
        // own, rounded up to whole pixels, and not the width offered.
        const platform::Size size = measure(component(page, c.ref), 300);
        EXPECT_DOUBLE_EQ(size.width, VLCeilPixelValue(bare.width));
        EXPECT_DOUBLE_EQ(size.height, c.height);
    }
    // The padding that the measure left out has to turn up here, as the inset on all four sides of
    // the view.
    EXPECT_EQ(richText(page, "padded (the view's insets, not the measure's)")->textView()->textContainerInset(),
              platform::EdgeInsets(10, 10, 10, 10));
}

TEST_F(RichTextTest, SelectableIsKeptOnTheView) {
    auto page = makePage();
    // The first element has no "selectable" attribute, which covers the default; only an explicit
    // false switches selection off.
    render(page, body({richNode("default", {span("a")}),
                       richNode("fixed", {span("a")}, dict(), dict({{"selectable", false}}))}));
    EXPECT_TRUE(richText(page, "default")->textView()->isSelectable());
    EXPECT_FALSE(richText(page, "fixed")->textView()->isSelectable());
    EXPECT_FALSE(richText(page, "fixed")->textView()->isEditable());
}

TEST_F(RichTextTest, ADarkInvertingPageInvertsTheDefaultBlack) {
    // The scheme handler, the support switch and the page's scheme name are all in place before
    // the render, so both elements are built under the dark scheme.
    auto scheme = std::make_shared<InvertingDarkScheme>(Color::rgba(1, 1, 1));
    VLSDKEngine::registerHandler<VLDarkSchemeProtocol>(scheme);
    VLUtility::setDarkSchemeSupportEnable(true);
    auto page = makePage();
    page.instance->storeSchemeName("dark");
    // The first span has no colour and falls back to black, the second names black itself, and
    // both must be inverted. Red shows that a colour the scheme leaves alone comes through
    // unchanged.
    const std::vector<Value> tree = {span("d", kLatinStyle), span("k", dict({{"color", "#000000"}})),
                                     span("r", dict({{"color", "#ff0000"}}))};
    // The same tree is shown twice and only the first element has "invertForDarkScheme", so any
    // difference between the two comes from that attribute.
    render(page,
           body({richNode("inverting", tree, dict(), dict({{"invertForDarkScheme", true}})), richNode("plain", tree)}));
    const AttributedString inverting = built(richText(page, "inverting"));
    const AttributedString plain = built(richText(page, "plain"));
    struct Case {
        size_t index;
        Color inverted, kept;
    } cases[] = {
        {0, Color::rgba(1, 1, 1), Color::black()},
        {1, Color::rgba(1, 1, 1), Color::black()},
        {2, Color::rgba(1, 0, 0), Color::rgba(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(inverting.string().substr(c.index, 1));
        // Colours are compared by their components, so equal ones match however each was made.
        EXPECT_EQ(inverting.attributesAt(c.index)->foregroundColor->rgba(), c.inverted.rgba());
        EXPECT_EQ(plain.attributesAt(c.index)->foregroundColor->rgba(), c.kept.rgba());
    }
    // Checks every scene value that the handler recorded while the colours were being worked out.
    for (int64_t scene : scheme->scenes()) {
        EXPECT_EQ(scene, 1);
    }
}

} // namespace
} // namespace texttest
