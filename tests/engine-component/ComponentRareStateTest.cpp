// The members most components never set (scheme variants, accessibility attributes, gesture recognisers)
// live in a block made on first use: every accessor answers what the component answered when they were
// plain members, for components that never use them and for components using each group, and a plain
// component never makes the block.
#include "tests/engine-component/EventsTestSupport.h"

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace comptest {
namespace {

using platform::Value;

// What the accessors answer, written out for each case.
struct Answers {
    // The defaults in this struct describe a component that sets nothing, so a case states just
    // what differs from them. An empty optional means no value was set.
    std::optional<platform::Color> dark, light;
    std::optional<std::string> ariaLabel, roles;
    // Whether a recogniser of each kind exists; swipes are counted instead, because one event
    // makes several.
    bool tap = false, longPress = false, pan = false, touch = false;
    size_t swipes = 0;
    bool stopPropagation = false, edgePan = false;
    // The view's accessibility facts.
    std::string identifier, label, hint;
    bool hidden = false, element = false, group = false;
};

// Reads each answer through the component's accessors and its view, changing nothing itself. The
// view is used without a null check, so callers make sure that it exists first.
Answers answersOf(VLComponent& c) {
    Answers a;
    a.dark = c.darkSchemeBackgroundColor();
    a.light = c.lightSchemeBackgroundColor();
    a.ariaLabel = c.ariaLabel();
    a.roles = c.roles();
    a.tap = c.tapGesture() != nullptr;
    a.longPress = c.longPressGesture() != nullptr;
    a.pan = c.panGesture() != nullptr;
    a.touch = c.existingTouchGesture() != nullptr;
    a.swipes = c.swipeGestures().size();
    a.stopPropagation = c.listenStopPropagation();
    a.edgePan = c.enableScreenEdgePanGesture();
    auto view = c.view();
    a.identifier = view->accessibilityIdentifier();
    a.label = view->accessibilityLabel();
    a.hint = view->accessibilityHint();
    a.hidden = view->accessibilityElementsHidden();
    a.element = view->isAccessibilityElement();
    a.group = view->shouldGroupAccessibilityChildren();
    return a;
}

// Compares field by field with expectations that do not stop the test, so one run shows every
// difference of a case; the label tells which case it was.
void expectAnswers(const Answers& got, const Answers& want, const std::string& label) {
    EXPECT_EQ(got.dark, want.dark) << label;
    EXPECT_EQ(got.light, want.light) << label;
    EXPECT_EQ(got.ariaLabel, want.ariaLabel) << label;
    EXPECT_EQ(got.roles, want.roles) << label;
    EXPECT_EQ(got.tap, want.tap) << label;
    EXPECT_EQ(got.longPress, want.longPress) << label;
    EXPECT_EQ(got.pan, want.pan) << label;
    EXPECT_EQ(got.touch, want.touch) << label;
    EXPECT_EQ(got.swipes, want.swipes) << label;
    EXPECT_EQ(got.stopPropagation, want.stopPropagation) << label;
    EXPECT_EQ(got.edgePan, want.edgePan) << label;
    EXPECT_EQ(got.identifier, want.identifier) << label;
    EXPECT_EQ(got.label, want.label) << label;
    EXPECT_EQ(got.hint, want.hint) << label;
    EXPECT_EQ(got.hidden, want.hidden) << label;
    EXPECT_EQ(got.element, want.element) << label;
    EXPECT_EQ(got.group, want.group) << label;
}

// Adds nothing to EventsTest; it gives these tests a suite name of their own.
class ComponentRareStateTest : public EventsTest {};

// Builds one page per table row and checks two things: what the accessors answer, and whether the
// component made its rare block.
TEST_F(ComponentRareStateTest, EveryGroupAnswersAsPlainMembersDidAndOnlyUseMakesTheBlock) {
    const platform::Color red = platform::Color::rgba(1, 0, 0, 1);
    const platform::Color blue = platform::Color::rgba(0, 0, 1, 1);
    struct Case {
        const char* name;
        Value style;
        std::vector<std::string> events;
        Value attr;
        // Whether the block must exist once the page is built.
        bool made;
        Answers want;
    };
    Answers plain;
    Answers scheme;
    scheme.dark = red;
    scheme.light = blue;
    // Stays at the defaults because Answers has no field for shadows. This case differs from the
    // plain one in the block being made and in the shadow check inside the loop.
    Answers shadows;
    Answers a11y;
    a11y.ariaLabel = "Close";
    a11y.roles = "button";
    a11y.identifier = "close-button";
    // The ariaLabel attribute shows up twice, as the component's own answer and as the view's
    // label.
    a11y.label = "Close";
    a11y.hint = "Closes the page";
    a11y.hidden = true;
    a11y.element = true;
    a11y.group = true;
    Answers gestures;
    gestures.tap = gestures.longPress = gestures.pan = gestures.touch = true;
    // The single "swipe" event makes four recognisers.
    gestures.swipes = 4;
    gestures.stopPropagation = true;
    // Follows from the event list alone; the gestures case sets no attribute or style for it.
    gestures.edgePan = true;
    // Attributes every component reads, without a rare one among them.
    const Value common = Value::dictionary({{"customEvent", true}, {"clipRadius", "4"}});

    const Case cases[] = {
        {"plain", box(0, 0, 100, 100), {}, Value::dictionary(), false, plain},
        {"common attributes and plain view styles",
         [&] {
             // Each styled case builds its dictionary in a lambda called on the spot, so the table
             // can stay const.
             Value s = box(0, 0, 100, 100);
             s.asDictionary()->setObject(Value("#ff0000"), "backgroundColor");
             s.asDictionary()->setObject(Value(0.5), "opacity");
             s.asDictionary()->setObject(Value(2), "borderWidth");
             s.asDictionary()->setObject(Value("#00ff00"), "borderColor");
             return s;
         }(),
         {},
         common,
         false,
         plain},
        {"scheme colours",
         [&] {
             // The colours are red for dark and blue for light, so an accessor returning the wrong
             // one of the pair would fail the comparison.
             Value s = box(0, 0, 100, 100);
             s.asDictionary()->setObject(Value("#ff0000"), "vellDarkSchemeBackgroundColor");
             s.asDictionary()->setObject(Value("#0000ff"), "vellLightSchemeBackgroundColor");
             return s;
         }(),
         {},
         Value::dictionary(),
         true,
         scheme},
        {"scheme shadow",
         [&] {
             Value s = box(0, 0, 100, 100);
             s.asDictionary()->setObject(Value("1px 1px 1px #ffffff"), "vellDarkSchemeBoxShadow");
             return s;
         }(),
         {},
         Value::dictionary(),
         true,
         shadows},
        {"accessibility",
         box(0, 0, 100, 100),
         {},
         Value::dictionary({{"role", "button"},
                            {"ariaLabel", "Close"},
                            {"testId", "close-button"},
                            {"accessibilityHint", "Closes the page"},
                            {"ariaHidden", "true"},
                            {"accessible", "true"},
                            {"groupAccessibilityChildren", "true"}}),
         true,
         a11y},
        {"gestures",
         box(0, 0, 100, 100),
         {"click", "swipe", "longpress", "panstart", "touchstart", "stopPropagation"},
         Value::dictionary(),
         true,
         gestures},
    };
    for (const auto& c : cases) {
        Page page = makeEventPage();
        render(page,
               node("div", "_root", box(0, 0, 750, 1604), {}, {node("div", "box", c.style, c.events, {}, c.attr)}));
        auto target = component(page, "box");
        // Both are dereferenced below, so a missing one ends the test here, together with the
        // cases not yet run.
        ASSERT_TRUE(target && target->view()) << c.name;
        expectAnswers(answersOf(*target), c.want, c.name);
        // Asked after answersOf has used every accessor, so for the plain cases it also proves
        // that reading does not make the block.
        EXPECT_EQ(target->hasRareStateForTesting(), c.made) << c.name;
        // Chosen by the case's name; renaming that row without changing this text would silently
        // drop the check.
        if (std::string(c.name) == "scheme shadow") {
            // The dark shadow is the one shown while the page is dark, the plain one (none) otherwise.
            EXPECT_EQ(target->_chooseBoxShadow() != nullptr, page.instance->isDarkScheme()) << c.name;
        }
    }
}

TEST_F(ComponentRareStateTest, RemovingWhatWasSetGivesTheDefaultsBackAndResetsOnAPlainComponentMakeNothing) {
    // Listeners taken away: the recognisers go, as they did.
    {
        Page page = makeEventPage();
        render(page,
               node("div", "_root", box(0, 0, 750, 1604), {},
                    {node("div", "box", box(0, 0, 100, 100), {"click", "swipe", "longpress", "stopPropagation"})}));
        for (const char* name : {"click", "swipe", "longpress", "stopPropagation"}) {
            // Goes through the page's event removal, unlike the second half of this test, which
            // calls the component directly.
            removeEvent(page, "box", name);
        }
        auto target = component(page, "box");
        EXPECT_FALSE(target->tapGesture());
        EXPECT_TRUE(target->swipeGestures().empty());
        EXPECT_FALSE(target->longPressGesture());
        EXPECT_FALSE(target->listenStopPropagation());
    }
    // A plain component asked to drop scheme values and listeners it never had still has no block, and
    // answers the defaults.
    {
        Page page = makeEventPage();
        render(page, node("div", "_root", box(0, 0, 750, 1604), {}, {node("div", "box", box(0, 0, 100, 100))}));
        auto target = component(page, "box");
        // None of these was ever added, so each call must find nothing to remove and must not make
        // the block in order to look.
        target->removeSwipeEvent();
        target->removePanStartEvent();
        target->removeStopPropagationEvent();
        target->setDarkSchemeBackgroundColor(std::nullopt);
        // Has to stand before the colour is set below, as storing a real value makes the block.
        EXPECT_FALSE(target->hasRareStateForTesting());
        EXPECT_FALSE(target->darkSchemeBackgroundColor());
        EXPECT_FALSE(target->panGesture());
        // A colour set and then cleared answers none again.
        target->setDarkSchemeBackgroundColor(platform::Color::rgba(1, 0, 0, 1));
        EXPECT_EQ(target->darkSchemeBackgroundColor(), platform::Color::rgba(1, 0, 0, 1));
        // Clearing takes the value away; whether the block itself remains is left unchecked.
        target->setDarkSchemeBackgroundColor(std::nullopt);
        EXPECT_FALSE(target->darkSchemeBackgroundColor());
    }
}

// The table covers components as built, with event parameters merged in afterwards; the second
// part follows one component through a series of changes and compares it with a plain neighbour.
TEST_F(ComponentRareStateTest, PseudoClassStylesAndEventParametersAnswerAsPlainMembersDid) {
    struct Case {
        const char* name;
        Value extra;  // styles beside the placement
        Value params; // event parameters merged in after the build, nil for none
        bool made;
        Value pseudo; // what pseudoClassStyles() answers
        Value clickParams;
        bool listens;
    };
    // Shared by the input and the expected answer of the last case, so the parameters must come
    // back equal to what was merged.
    const Value clickArgs = Value::array({"a", 1});
    const Case cases[] = {
        {"plain", Value::dictionary({{"color", "#000000"}}), Value(), false, Value::dictionary(), Value(), false},
        {"active colour", Value::dictionary({{"color", "#000000"}, {"color:active", "#ff0000"}}), Value(), true,
         Value::dictionary({{"color:active", "#ff0000"}}), Value(), true},
        {"event parameters", Value::dictionary({{"color", "#000000"}}), Value::dictionary({{"click", clickArgs}}), true,
         Value::dictionary(), clickArgs, false},
    };
    for (const auto& c : cases) {
        // Adds the case's styles to a mutable copy of the placement; a frozen copy goes into the
        // page.
        Value style = box(0, 0, 100, 100).mutableCopy();
        for (const auto& [key, value] : c.extra.asDictionary()->allEntries()) {
            style.asDictionary()->setObject(value, key);
        }
        Page page = makeEventPage();
        render(page, node("div", "_root", box(0, 0, 750, 1604), {}, {node("div", "box", style.copy())}));
        auto target = component(page, "box");
        ASSERT_TRUE(target) << c.name;
        // A nil value tests false, so the cases without parameters skip the merge and cannot make
        // the block through it.
        if (c.params) {
            target->_addEventParams(c.params);
        }
        EXPECT_EQ(target->hasRareStateForTesting(), c.made) << c.name;
        EXPECT_EQ(target->pseudoClassStyles(), c.pseudo) << c.name;
        // For the first two cases this compares with nil: an event without parameters answers nil,
        // not an empty array.
        EXPECT_EQ(target->_paramsForEvent("click"), c.clickParams) << c.name;
        EXPECT_FALSE(target->_paramsForEvent("swipe")) << c.name;
        // Nothing has been pressed, so no state has been applied, even where an active colour is
        // defined.
        EXPECT_FALSE(target->updatedPseudoClassStyles()) << c.name;
        EXPECT_EQ(target->isListenPseudoTouch(), c.listens) << c.name;
        // Keys with a state are kept apart from the ordinary styles; "color:active" must not show
        // up beside "color".
        EXPECT_FALSE(target->styles()["color:active"]) << c.name;
        // Every case sets black, so the active red must not have replaced it.
        EXPECT_EQ(target->styles()["color"], Value("#000000")) << c.name;
    }

    // Later changes: a second merge keeps the first one's entries, a reset state key goes, and the
    // listening stops with the last one. On a plain component neither a reset nor an empty state makes
    // the block.
    Page page = makeEventPage();
    render(page, node("div", "_root", box(0, 0, 750, 1604), {},
                      {node("div", "box",
                            [] {
                                // Two entries with different states, so that one can be reset
                                // while the other stays.
                                Value s = box(0, 0, 100, 100).mutableCopy();
                                s.asDictionary()->setObject(Value("#ff0000"), "color:active");
                                s.asDictionary()->setObject(Value("4"), "width:focus");
                                return s.copy();
                            }()),
                       node("div", "plain", box(0, 100, 100, 100))}));
    auto target = component(page, "box");
    target->_addEventParams(Value::dictionary({{"click", 1}}));
    // Merges a different key; had it replaced the stored parameters, the click lookup below would
    // answer nil.
    target->_addEventParams(Value::dictionary({{"swipe", 2}}));
    EXPECT_EQ(target->_paramsForEvent("click"), Value(1));
    EXPECT_EQ(target->_paramsForEvent("swipe"), Value(2));
    // Taken before the reset so that it can be compared afterwards with the live answer.
    const Value before = target->pseudoClassStyles();
    // "color" has no state and matches no entry here; just "color:active" goes, leaving
    // "width:focus".
    target->resetPseudoClassStyles({"color:active", "color"});
    EXPECT_EQ(target->pseudoClassStyles(), Value::dictionary({{"width:focus", "4"}}));
    EXPECT_EQ(before, Value::dictionary({{"color:active", "#ff0000"}, {"width:focus", "4"}}))
        << "a snapshot handed out earlier stays as it was";
    // Any remaining state entry keeps the listening on, even one for focus and not for active.
    EXPECT_TRUE(target->isListenPseudoTouch());
    // Removes the last entry, which gives the empty dictionary, not nil, and ends the listening.
    target->resetPseudoClassStyles({"width:focus"});
    EXPECT_EQ(target->pseudoClassStyles(), Value::dictionary());
    EXPECT_FALSE(target->isListenPseudoTouch());

    auto plain = component(page, "plain");
    // Resetting a key that was never there and applying an empty state are both requests without
    // effect, so neither may allocate.
    plain->resetPseudoClassStyles({"color:active"});
    plain->updatePseudoClassStyles(Value::dictionary());
    EXPECT_FALSE(plain->hasRareStateForTesting());
    // The empty state is not recorded as an applied one: the answer is nil, while
    // pseudoClassStyles answers an empty dictionary.
    EXPECT_FALSE(plain->updatedPseudoClassStyles());
    EXPECT_EQ(plain->pseudoClassStyles(), Value::dictionary());
}

} // namespace
} // namespace comptest
