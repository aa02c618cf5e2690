// The utility class's JSON helpers, texts, errors, gradients, counts, key types, time and switches.

#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/GradientLayer.h"
#include "tests/support/engine-runtime/FakeConvert.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <cmath>
#include <limits>

namespace {

using platform::Value;
using vltest::FakeConvert;

// Feeds plain values to VLUtility's static helpers and compares what they answer, including the
// nil, empty or nullopt results for input they refuse. The fixture adds nothing to
// RuntimeTestBase, whose captured log tells a silent refusal from a reported one. Gradient texts
// pass through the shared converter, so one test installs FakeConvert there, while another reads
// the plain converter and needs the slot free of that fake.
class UtilityTest : public vltest::RuntimeTestBase {};

TEST_F(UtilityTest, JSONStringOfContainersTextsAndOtherValues) {
    EXPECT_EQ(VLUtility::JSONString(Value::dictionary({{"a", 1}})), "{\n  \"a\" : 1\n}");
    // A text at the top level comes back with two leading spaces, and both the quote and the slash
    // are escaped.
    EXPECT_EQ(VLUtility::JSONString(Value("a\"/b")), "  \"a\\\"\\/b\"");
    EXPECT_EQ(VLUtility::JSONString(Value()), std::nullopt);
    // Nil is refused without a word, while the number below is refused with a log line.
    EXPECT_TRUE(log().lines().empty());
    EXPECT_EQ(VLUtility::JSONString(Value(5)), std::nullopt);
    EXPECT_TRUE(log().contains("object isn't avaliable class"));
    // Cleared so that the count below covers the date alone.
    log().clear();
    // The array itself is acceptable, but a date has no JSON form, so the whole conversion fails.
    EXPECT_EQ(VLUtility::JSONString(Value::array({Value::date(1)})), std::nullopt);
    EXPECT_EQ(log().lines().size(), 1u);
}

TEST_F(UtilityTest, ObjectFromJSONGivesMutableContainers) {
    Value empty = VLUtility::objectFromJSON("{}");
    ASSERT_TRUE(empty.isDictionary());
    // The error code matters: a container that refused the change would answer something other
    // than None.
    EXPECT_EQ(empty.asDictionary()->setObject(Value(1), "k"), platform::ContainerError::None);
    EXPECT_EQ(empty.count(), 1u);
    EXPECT_TRUE(VLUtility::objectFromJSON("[]").asArray()->isMutable());
    Value parsed = VLUtility::objectFromJSON("{\"list\":[1]}");
    EXPECT_TRUE(parsed["list"].asArray()->isMutable());
    // A bare number is accepted at the top level too, with no container around it.
    EXPECT_EQ(VLUtility::objectFromJSON("12").integerValue(), 12);
    EXPECT_TRUE(VLUtility::objectFromJSON("{broken").isNil());
    EXPECT_TRUE(VLUtility::JSONObject(Value()).isNil());
}

TEST_F(UtilityTest, CopiesAreDeepInTheAskedMutability) {
    Value source = Value::dictionary({{"inner", Value::array({1})}}).copy();
    Value mutableCopy = VLUtility::copyJSONObject(source);
    EXPECT_TRUE(mutableCopy["inner"].asArray()->isMutable());
    // The copy's inner array now has two entries. A shallow copy would share the array, and the
    // source would count 2 as well.
    mutableCopy["inner"].asArray()->addObject(Value(2));
    EXPECT_EQ(source["inner"].count(), 1u);
    Value immutable = VLUtility::convertContainerToImmutable(mutableCopy);
    EXPECT_FALSE(immutable["inner"].asArray()->isMutable());
    // A value that is no container passes through unchanged.
    EXPECT_EQ(VLUtility::convertContainerToImmutable(Value(3)).integerValue(), 3);
}

TEST_F(UtilityTest, BlankTextsPointsAndErrors) {
    // The number 3 counts as blank because it is not a text. The last entry holds the ideographic
    // space and the no-break space, which a check for ASCII whitespace would miss.
    const Value blanks[] = {Value(), Value::null(), Value(3), Value(""), Value(" \t\n\r"), Value("\u3000\u00a0")};
    for (const Value& blank : blanks) {
        EXPECT_TRUE(VLUtility::isBlankString(blank)) << blank.description();
    }
    EXPECT_FALSE(VLUtility::isBlankString(Value(" a ")));
    // One NaN coordinate is enough to make a point invalid, whichever it is.
    EXPECT_FALSE(VLUtility::isValidPoint({std::nan(""), 0}));
    EXPECT_FALSE(VLUtility::isValidPoint({0, std::nan("")}));
    EXPECT_TRUE(VLUtility::isValidPoint({1, 2}));
    platform::Error error = VLUtility::errorWithCode(-3, std::nullopt);
    EXPECT_EQ(error.domain(), "VellErrorDomain");
    EXPECT_EQ(error.code(), -3);
    // The key is present even without a message, so readers find an empty text there.
    EXPECT_EQ(error.userInfo()["errMsg"].string(), "");
    EXPECT_EQ(VLUtility::errorWithCode(1, "bad").userInfo()["errMsg"].string(), "bad");
}

TEST_F(UtilityTest, LinearGradientsThroughTheConverter) {
    auto converter = std::make_shared<FakeConvert>();
    VLConvertInterface::setShared(converter);
    // The type and colours are compared only when present is true; an empty colour text means that
    // the gradient has no such colour.
    struct Row {
        const char* text;
        bool present;
        int type;
        const char* start;
        const char* end;
    };
    // Commas inside rgb() do not separate colours, and spaces inside it are dropped: "rgb(0, 0,
    // 255)" becomes "rgb(0,0,255)". An unknown direction such as "sideways" gives type 3, the same
    // as "toright". One unreadable colour still leaves a gradient, two do not, and neither does a
    // missing closing parenthesis.
    const Row rows[] = {
        {"linear-gradient(to bottom, #FF0000, #00FF00)", true, 1, "#FF0000", "#00FF00"},
        {"linear-gradient(to bottom, #FF0000)", false, 0, "", ""},
        {"linear-gradient(totopleft, rgb(255,0,0), rgb(0, 0, 255))", true, 4, "rgb(255,0,0)", "rgb(0,0,255)"},
        // The start colour ends at the first "%", as pages of the platform write it; the end is then no colour.
        {"linear-gradient(toright, rgba(0,0,0,50%), #fff)", true, 3, "rgba(0,0,0,50%", ""},
        {"linear-gradient(sideways, #111, rgb(1,2,3))", true, 3, "#111", "rgb(1,2,3)"},
        {"linear-gradient(to top, red, blue)", false, 0, "", ""},
        {"linear-gradient(to top, red, #000)", true, 0, "", "#000"},
        {"radial-gradient(to top, #111, #222)", false, 0, "", ""},
        {"linear-gradient(to top, #111, #222", false, 0, "", ""},
        {"linear-gradient(to top, rgb(1,2, 3", false, 0, "", ""},
    };
    for (const Row& row : rows) {
        Value gradient = VLUtility::linearGradientWithBackgroundImage(row.text);
        // Stops at a mismatch, as the checks below read entries of the dictionary.
        ASSERT_EQ(gradient.isDictionary(), row.present) << row.text;
        if (!row.present) {
            continue;
        }
        EXPECT_EQ(gradient["gradientType"].integerValue(), row.type) << row.text;
        EXPECT_EQ(FakeConvert::colorText(gradient["startColor"]), row.start) << row.text;
        EXPECT_EQ(FakeConvert::colorText(gradient["endColor"]), row.end) << row.text;
    }
}

TEST_F(UtilityTest, GradientLayersTakeTheirPointsFromTheGradientType) {
    using platform::Color;
    using platform::Point;
    const std::vector<Color> colors = {Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)};
    struct Row {
        int64_t type;
        Point start;
        Point end;
    };
    // Points are fractions of the layer with y growing downwards, so type 1 runs from the top (0,
    // 0) to the bottom (0, 1), and type 4 from the bottom right to the top left. Types outside 0
    // to 5 leave both points at the origin.
    const Row rows[] = {
        {0, {0, 1}, {0, 0}}, {1, {0, 0}, {0, 1}}, {2, {1, 0}, {0, 0}}, {3, {0, 0}, {1, 0}},
        {4, {1, 1}, {0, 0}}, {5, {0, 0}, {1, 1}}, {6, {0, 0}, {0, 0}}, {-1, {0, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        // The frame is neither square nor at the origin, which shows that the points do not depend
        // on it.
        auto layer = VLUtility::gradientLayerFromColors(colors, std::nullopt, platform::Rect(10, 20, 30, 40), row.type);
        ASSERT_NE(layer, nullptr) << row.type;
        EXPECT_EQ(layer->startPoint(), row.start) << row.type;
        EXPECT_EQ(layer->endPoint(), row.end) << row.type;
        EXPECT_EQ(layer->frame(), platform::Rect(10, 20, 30, 40));
        EXPECT_EQ(layer->colors(), colors);
        EXPECT_TRUE(layer->locations().empty());
    }
    auto located =
        VLUtility::gradientLayerFromColors(colors, std::vector<double>{0.2, 0.8}, platform::Rect(0, 0, 1, 1), 1);
    EXPECT_EQ(located->locations(), (std::vector<double>{0.2, 0.8}));
    EXPECT_EQ(VLUtility::gradientLayerFromColors({}, std::nullopt, platform::Rect(0, 0, 1, 1), 1), nullptr);
}

TEST_F(UtilityTest, PlainConverterReadsLengthsIntegersVisibilityAndDirections) {
    auto converter = VLConvertInterface::shared();
    EXPECT_DOUBLE_EQ(converter->CGFloat(Value("12.5px")), 12.5);
    // The unit is dropped without any scaling.
    EXPECT_DOUBLE_EQ(converter->CGFloat(Value("3vl")), 3);
    EXPECT_DOUBLE_EQ(converter->CGFloat(Value(7)), 7);
    EXPECT_EQ(converter->NSInteger(Value("42abc")), 42);
    EXPECT_EQ(converter->VLVisibility(Value("hidden")), 1);
    EXPECT_EQ(converter->VLVisibility(Value("visible")), 0);
    EXPECT_EQ(converter->gradientType(Value("tobottomright")), 5);
    // A number is not taken as a type: 1 gives 3, not 1.
    EXPECT_EQ(converter->gradientType(Value(1)), 3);
    // The plain converter makes no colours, which is why the gradient test installs a fake.
    EXPECT_TRUE(converter->UIColor(Value("#fff")).isNil());
}

TEST_F(UtilityTest, SubStringCountsAndReturnKeyTypes) {
    // The second argument is a regular expression matched without regard to case, so all three
    // spellings count.
    EXPECT_EQ(VLUtility::getSubStringNumber("Abc abc ABC", "abc"), 3u);
    EXPECT_EQ(VLUtility::getSubStringNumber("a1b22", "[0-9]+"), 2u);
    EXPECT_EQ(VLUtility::getSubStringNumber("", "a"), 0u);
    EXPECT_EQ(VLUtility::getSubStringNumber("abc", ""), 0u);
    // An unclosed group is an invalid pattern and counts as no match.
    EXPECT_EQ(VLUtility::getSubStringNumber("abc", "(a"), 0u);
    // The last pair stands for the types without a name of their own, which answer "default".
    const std::pair<int, const char*> keys[] = {{1, "go"},   {4, "next"}, {6, "search"},
                                                {7, "send"}, {9, "done"}, {2, "default"}};
    for (const auto& [type, name] : keys) {
        EXPECT_EQ(VLUtility::returnKeyType(type), name);
    }
}

TEST_F(UtilityTest, FixedTimeFollowsTheMonotonicClockFromOneOffset) {
    const int64_t first = VLUtility::getUnixFixTimeMillis();
    const int64_t offset = VLUtility::getIntervalTime();
    const int64_t wall = platform::Clock::current()->nowMillis();
    // The two clocks are read at different moments, so up to a second of difference is allowed.
    EXPECT_LE(std::llabs(first - wall), 1000);
    EXPECT_EQ(VLUtility::getIntervalTime(), offset);
    // Two reads may fall within the same millisecond, so equal values pass.
    EXPECT_GE(VLUtility::getUnixFixTimeMillis(), first);
}

TEST_F(UtilityTest, SwitchesStartAtTheirDefaults) {
    EXPECT_TRUE(VLUtility::enableRTLLayoutDirection());
    EXPECT_TRUE(VLUtility::isDarkSchemeSupportEnabled());
    EXPECT_FALSE(VLUtility::enableAdaptiveLayout());
    // Each switch is set to the opposite of its default, so a setter without effect would fail.
    // The switches are static, and the starting checks rely on no earlier change being left in
    // place.
    VLUtility::setDarkSchemeSupportEnable(false);
    VLUtility::setEnableAdaptiveLayout(true);
    EXPECT_FALSE(VLUtility::isDarkSchemeSupportEnabled());
    EXPECT_TRUE(VLUtility::enableAdaptiveLayout());
}

} // namespace
