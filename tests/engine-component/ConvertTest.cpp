// Style value conversion: colours and their cache, lengths in both families, the real-number scan,
// keywords with their defaults, timing functions, lengths with kinds and the safe-area insets that the
// main thread publishes for the other threads.

#include "engine/component/convert/VLConvert.h"
#include "engine/component/manager/VLComponentThread.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLConvertInterface.h"
#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/view/VLPageSafeArea.h"
#include "engine/runtime/view/VLRootView.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using platform::Value;

// VLConvert is called through static functions, so anything it keeps would outlast a single test.
// The reset runs on both sides: before a test so that it starts from a known state, and after it
// so that nothing set here reaches the next fixture.
class ConvertTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VLConvert::resetForTesting();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the converter is reset while the base fixture is still
        // up.
        VLConvert::resetForTesting();
        RuntimeTestBase::TearDown();
    }
};

// One row of the colour table. The name goes into the failure trace, and rgba is not looked at
// when hasColor is false.
struct ColorCase {
    const char* name;
    Value input;
    bool hasColor;
    // Red, green, blue, alpha, with 1 for a full byte. A component may exceed 1: rgb(300,0,0)
    // expects 300/255, about 1.18.
    std::array<double, 4> rgba;
};

TEST_F(ConvertTest, ColoursReadEveryFormWithTheirDefaults) {
    // Worked rows: "#f60" becomes ff6600, and 0x66 is 102, so green is 102/255 = 0.4. Eight digits
    // put alpha first, so 80 in "#80ff0000" gives 128/255. In "rgb(255 ,9,9)" reading ends after
    // 255, so green and blue stay 0 and not 9. Unreadable input still gives a colour, white, while
    // null and nil give none.
    const ColorCase cases[] = {
        {"#f60 doubles its digits", Value("#f60"), true, {1, 0.4, 0, 1}},
        {"#ff6600", Value("#ff6600"), true, {1, 0.4, 0, 1}},
        {"#aarrggbb", Value("#80ff0000"), true, {1, 0, 0, 128 / 255.0}},
        {"#ff0000 is opaque", Value("#ff0000"), true, {1, 0, 0, 1}},
        {"transparent", Value("transparent"), true, {0, 0, 0, 0}},
        {"a name", Value("rebeccapurple"), true, {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}},
        {"names match exactly", Value("Red"), true, {1, 1, 1, 1}},
        {"rgb with blanks after commas", Value("rgb(255, 0, 0)"), true, {1, 0, 0, 1}},
        {"rgba", Value("rgba(0,0,0,0.5)"), true, {0, 0, 0, 0.5}},
        {"rgb is not clamped", Value("rgb(300,0,0)"), true, {300 / 255.0, 0, 0, 1}},
        {"a blank before a comma stops the pattern", Value("rgb(255 ,9,9)"), true, {1, 0, 0, 1}},
        {"rgba without alpha keeps 1", Value("rgba(0,0,255)"), true, {0, 0, 1, 1}},
        {"a number is 0xRRGGBB", Value(16711680), true, {1, 0, 0, 1}},
        {"an unreadable text is white", Value("nonsense"), true, {1, 1, 1, 1}},
        {"a list is white", Value::array({Value("#000")}), true, {1, 1, 1, 1}},
        {"null is no colour", Value::null(), false, {}},
        {"nil is no colour", Value(), false, {}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<platform::Color> color = VLConvert::UIColor(c.input);
        // A mismatch ends the test here, so the code below can rely on color being set exactly
        // when the row says so.
        ASSERT_EQ(color.has_value(), c.hasColor);
        if (!color) {
            continue;
        }
        const std::array<double, 4> rgba = color->rgba();
        for (size_t i = 0; i < 4; ++i) {
            // The tolerance absorbs rounding in divisions by 255, yet is far below one byte step
            // (about 0.004), so a colour that is off by one still fails.
            EXPECT_NEAR(rgba[i], c.rgba[i], 1e-9) << "component " << i;
        }
        // A second read comes from the cache and must be the same colour.
        EXPECT_EQ(VLConvert::UIColor(c.input), color);
    }
}

// The order of the reads matters. The number is read first so that it can be cached, then a text
// with the same digits. A cache keyed by the text form alone would answer red for the text.
TEST_F(ConvertTest, TheCacheKeepsTextsAndNumbersApart) {
    // The text "16711680" is a hexadecimal read of its digits after no "#": white; the number is red.
    EXPECT_EQ(VLConvert::UIColor(Value(16711680))->rgba(), (std::array<double, 4>{1, 0, 0, 1}));
    EXPECT_EQ(VLConvert::UIColor(Value("16711680"))->rgba(), (std::array<double, 4>{1, 1, 1, 1}));
    // Reading the number again shows that the text's white did not replace the number's entry.
    EXPECT_EQ(VLConvert::UIColor(Value(16711680))->rgba(), (std::array<double, 4>{1, 0, 0, 1}));
}

TEST_F(ConvertTest, TheCacheAnswersRightUnderThreadsAndEviction) {
    // More distinct colours than entries, read by three threads at once: every answer is the colour of
    // its own input, whatever was evicted or being written meanwhile.
    std::vector<std::string> texts;
    // Each i gives a different colour: i = 1 gives 77777, written "#012fd1", and i = 199 gives
    // 15477623, still below 0xffffff, so the modulo changes nothing and no two texts coincide.
    // With more texts, values could wrap round.
    for (int i = 0; i < 200; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "#%06x", i * 77777 % 0xffffff);
        texts.emplace_back(text);
    }
    // The threads just count mismatches, and the expectation is checked once after the joins. The
    // counter is atomic because all three may increment it at the same time.
    std::atomic<int> wrong{0};
    // Captures texts and wrong by reference, so both must outlive the threads; the joins below
    // ensure that. The list is complete before the first thread starts and is not changed
    // afterwards, so it needs no lock.
    auto reader = [&] {
        // Going over the whole list again asks for colours that later ones may have pushed out in
        // the round before.
        for (int round = 0; round < 50; ++round) {
            for (const std::string& text : texts) {
                if (VLConvert::UIColor(Value(text)) != VLConvert::parseColor(Value(text))) {
                    ++wrong;
                }
            }
        }
    };
    std::thread a(reader), b(reader), c(reader);
    a.join(), b.join(), c.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Alpha is dropped: the half-transparent orange still writes "#ff6600". Components are rounded,
// not cut off: 0.5 * 255 = 127.5 becomes 128, which is 80, where cutting off would give 7f.
TEST_F(ConvertTest, HexWithColorWritesSixDigits) {
    EXPECT_EQ(VLConvert::HexWithColor(platform::Color::rgba(0, 0, 1, 1)), "#0000ff");
    EXPECT_EQ(VLConvert::HexWithColor(platform::Color::rgba(1, 0.4, 0, 0.5)), "#ff6600");
    EXPECT_EQ(VLConvert::HexWithColor(platform::Color::white(0.5, 1)), "#808080");
}

// The families differ on text that is not wholly a length. For "12.5abc" CGFloat keeps the leading
// 12.5, while flexCGFloat answers NaN; for "abc" they give 0 and NaN. Nil is 0 in both, so NaN
// marks unreadable text and not a missing value.
TEST_F(ConvertTest, LengthsOfBothFamilies) {
    struct Case {
        Value input;
        double points;     // CGFloat
        double flexPoints; // flexCGFloat, NaN for "no value"
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {Value("10px"), 10, 10},   {Value("10vl"), 10, 10},       {Value("abc"), 0, nan}, {Value(""), 0, nan},
        {Value(12.5), 12.5, 12.5}, {Value("12.5abc"), 12.5, nan}, {Value(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.description());
        EXPECT_EQ(VLConvert::CGFloat(c.input), c.points);
        // NaN does not equal itself, so an equality check would fail even on the right answer.
        if (std::isnan(c.flexPoints)) {
            EXPECT_TRUE(std::isnan(VLConvert::flexCGFloat(c.input)));
        } else {
            EXPECT_EQ(VLConvert::flexCGFloat(c.input), c.flexPoints);
        }
    }
    // Scale 0.5: page units are scaled, "vl" values are points already.
    EXPECT_EQ(VLConvert::VLPixelType(Value("10px"), 0.5), 5);
    EXPECT_EQ(VLConvert::VLPixelType(Value("10vl"), 0.5), 10);
    // A bare number counts as page units, like "10px": 10 * 0.5 = 5.
    EXPECT_EQ(VLConvert::VLPixelType(Value(10), 0.5), 5);
    EXPECT_TRUE(std::isnan(VLConvert::VLFlexPixelType(Value("abc"), 0.5)));
    // Without a scale argument the result follows the screen's resize ratio.
    EXPECT_DOUBLE_EQ(VLConvert::VLPixelType(Value(10)), 10 * VLScreenResizeRadio());
}

// In these samples an exponent is accepted after a decimal point, as in "1.0e5", but refused
// without one, as in "1e5". A leading blank is allowed; trailing text, a second point and a lone
// sign are not.
TEST_F(ConvertTest, RealNumbersFollowTheScanner) {
    for (const char* yes : {"12", "12.5", ".5", "1.0e5", " 7", "-3"}) {
        EXPECT_TRUE(VLConvert::checkStringIsRealNum(yes)) << yes;
    }
    for (const char* no : {"12px", "", "1.2.3", "1e5", "-", "abc"}) {
        EXPECT_FALSE(VLConvert::checkStringIsRealNum(no)) << no;
    }
}

TEST_F(ConvertTest, SafeAreaReferencesReadThePublishedInsetsWithoutWaitingForMain) {
    auto bridge = vltest::FakeBridgeManager::install();
    auto page = VLSDKInstance::create();
    bridge->setTopInstance(page);
    // The insets are stored under the page's instance id, and the converter finds them through the
    // top instance set above. Both steps have to be done before the worker starts.
    VLPageSafeArea::publish(page->instanceId(), platform::EdgeInsets(44, 0, 34, 0));
    // No expected result is -1, so a conversion that did not run cannot pass for a real answer,
    // above all where 0 is expected.
    double bottomAtHalf = -1, bottomAtTwo = -1, unknownSide = -1;
    // Off the main thread the converter takes the snapshot; it never waits for the main thread.
    std::thread worker([&] {
        bottomAtHalf = VLConvert::VLPixelType(Value("env(safe-area-inset-bottom)"), 0.5);
        // Insets are points already, so the scale must not touch them. If it did, 34 would turn
        // into 17 at 0.5 and 68 at 2.
        bottomAtTwo = VLConvert::VLPixelType(Value("env(safe-area-inset-bottom)"), 2);
        unknownSide = VLConvert::CGFloat(Value("env(safe-area-inset-middle)"));
    });
    // This thread is blocked here while the worker converts, so a conversion that waited for it
    // would hang the test. The join also makes the worker's three results readable here.
    worker.join();
    EXPECT_EQ(bottomAtHalf, 34);
    EXPECT_EQ(bottomAtTwo, 34);
    // An unknown side converts to 0; the published insets do not leak into it.
    EXPECT_EQ(unknownSide, 0);
}

// The main thread publishes the top page's insets whenever they change: the root view entering or
// leaving the window, the window's insets, its size (the device turned) and the root view's frame. A
// conversion on the component thread sees each change at once, with no main-thread call in between.
TEST_F(ConvertTest, ASafeAreaChangeReachesConversionsOnTheComponentThread) {
    auto bridge = vltest::FakeBridgeManager::install();
    // Has to come before the first call of the insets helper, which runs its block on this thread.
    VLComponentThread::install();
    auto page = VLSDKInstance::create();
    bridge->setTopInstance(page);
    auto root = VLRootView::create(platform::Rect(0, 0, 375, 812));
    // Page and root view are linked in both directions before the view enters a window, so the
    // insets can be published for the right page as soon as it does.
    root->setInstance(page);
    page->setRootView(root);
    auto window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    window->layoutIfNeeded();
    // top, right, bottom, left as the component thread converts them.
    auto insets = [] {
        std::array<double, 4> sides{-1, -1, -1, -1};
        // The call returns after the block has run. That is what makes it valid to fill the local
        // array by reference and return it.
        VLPerformBlockSyncOnComponentThread([&] {
            const char* texts[] = {"env(safe-area-inset-top)", "env(safe-area-inset-right)",
                                   "env(safe-area-inset-bottom)", "env(safe-area-inset-left)"};
            for (size_t i = 0; i < 4; ++i) {
                sides[i] = VLConvert::CGFloat(Value(texts[i]));
            }
        });
        return sides;
    };
    using Sides = std::array<double, 4>;
    EXPECT_EQ(insets(), (Sides{0, 0, 0, 0})) << "not in a window";
    window->addSubview(root);
    EXPECT_EQ(insets(), (Sides{44, 0, 34, 0})) << "entered the window";
    window->setSafeAreaInsets(platform::EdgeInsets(0, 44, 21, 44));
    EXPECT_EQ(insets(), (Sides{0, 44, 21, 44})) << "the window's insets changed";
    // The root view keeps its height of 812 while the window grows to 900. The bottom inset of 21
    // starts at 900 - 21 = 879, below the view's end, so the page's bottom inset becomes 0.
    window->setFrame(platform::Rect(0, 0, 375, 900));
    // The window's new size is followed by a layout pass; the other changes in this test are
    // expected to show without one.
    window->layoutIfNeeded();
    EXPECT_EQ(insets(), (Sides{0, 44, 0, 44})) << "the window grew past the page's bottom";
    // The view now spans x from 60 to 375 and y from 0 to 900. It starts beyond the left inset of
    // 44, so left is 0; it touches the right and bottom edges, so 44 and 21 apply again.
    root->setFrame(platform::Rect(60, 0, 315, 900));
    EXPECT_EQ(insets(), (Sides{0, 44, 21, 0})) << "the page moved off the left edge";
    // Leaving the window has to publish zeros; otherwise conversions would keep using the last
    // insets.
    root->removeFromSuperview();
    EXPECT_EQ(insets(), (Sides{0, 0, 0, 0})) << "left the window";
}

// Most pairs here set a known keyword against an unknown one to pin the fallback. Matching is
// case-sensitive: "Center" falls back to Natural.
TEST_F(ConvertTest, KeywordsAndTheirDefaults) {
    EXPECT_EQ(VLConvert::VLBorderStyle(Value("dashed")), VLBorderStyleType::Dashed);
    EXPECT_EQ(VLConvert::VLBorderStyle(Value("groove")), VLBorderStyleType::Solid);
    EXPECT_TRUE(VLConvert::VLClipType(Value("hidden")));
    EXPECT_FALSE(VLConvert::VLClipType(Value(1)));
    EXPECT_EQ(VLConvert::VLPositionType(Value("sticky")), VLPositionTypeKind::Sticky);
    EXPECT_EQ(VLConvert::NSTextAlignment(Value("center")), VLTextAlignment::Center);
    EXPECT_EQ(VLConvert::NSTextAlignment(Value("Center")), VLTextAlignment::Natural);
    // The spelling "defalut" is deliberate test input and must give Default too, so do not correct
    // it.
    for (const char* key : {"defalut", "default", "enter"}) {
        EXPECT_EQ(VLConvert::UIReturnKeyType(Value(key)), VLReturnKeyType::Default) << key;
    }
    EXPECT_EQ(VLConvert::UIReturnKeyType(Value("done")), VLReturnKeyType::Done);
    EXPECT_EQ(VLConvert::VLTextDecoration(Value("line-through")), VLTextDecorationType::LineThrough);
    EXPECT_EQ(VLConvert::UIViewContentMode(Value("cover")), VLViewContentMode::ScaleAspectFill);
    EXPECT_EQ(VLConvert::VLImageQuality(Value("original")), VLImageQualityType::Original);
    EXPECT_EQ(VLConvert::VLImageQuality(Value()), VLImageQualityType::Unspecified);
    EXPECT_EQ(VLConvert::VLScrollDirection(Value("none")), VLScrollDirectionType::None);
    // The row animation names are not what they suggest: "default" gives Fade, while "fade" itself
    // gives None.
    EXPECT_EQ(VLConvert::UITableViewRowAnimation(Value("default")), VLTableViewRowAnimation::Fade);
    EXPECT_EQ(VLConvert::UITableViewRowAnimation(Value("fade")), VLTableViewRowAnimation::None);
    EXPECT_EQ(VLConvert::VLVisibility(Value("hidden")), VLVisibilityType::Hidden);
    EXPECT_EQ(VLConvert::gradientType(Value("tobottomright")), VLGradientType::ToBottomRight);
    EXPECT_EQ(VLConvert::gradientType(Value("diagonal")), VLGradientType::ToRight);

    // Weights go through the text form, so the number 700 is bold.
    EXPECT_EQ(VLConvert::VLTextWeight(Value(700)), platform::Font::kWeightBold);
    EXPECT_EQ(VLConvert::VLTextWeight(Value("100")), platform::Font::kWeightUltraLight);
    EXPECT_EQ(VLConvert::VLTextWeight(Value("heavy")), platform::Font::kWeightRegular);

    EXPECT_EQ(VLConvert::VLUIAccessibilityTraits(Value("img")), VLAccessibilityTraitImage);
    EXPECT_EQ(VLConvert::VLUIAccessibilityTraits(Value("tab")), VLAccessibilityTraitTabBar);
    // The same "tab" that gave the tab bar trait above gives none on 9.3, so the check above must
    // stay before this line.
    platform::Device::current().setSystemVersion("9.3");
    EXPECT_EQ(VLConvert::VLUIAccessibilityTraits(Value("tab")), VLAccessibilityTraitNone);
    EXPECT_EQ(VLConvert::VLUIAccessibilityTraits(Value("slider")), VLAccessibilityTraitNone);
}

TEST_F(ConvertTest, ScalarsAndTexts) {
    EXPECT_EQ(VLConvert::int_(Value("12abc")), 12);
    EXPECT_EQ(VLConvert::uint64_t_(Value("  42 apples")), 42u);
    // A negative number becomes 0 and does not wrap round to a huge unsigned value.
    EXPECT_EQ(VLConvert::uint64_t_(Value("-5")), 0u);
    // The 8-bit conversion does wrap: 300 - 256 = 44.
    EXPECT_EQ(VLConvert::uint8_t_(Value(300)), 44);
    EXPECT_TRUE(VLConvert::BOOL(Value("true")));
    // A value without number accessors is read from its text form: null's is "<null>".
    EXPECT_EQ(VLConvert::NSInteger(Value::null()), 0);
    EXPECT_EQ(VLConvert::NSString(Value(1.5)), "1.5");
    EXPECT_EQ(VLConvert::NSString(Value()), std::nullopt);
    EXPECT_EQ(VLConvert::NSString(Value::array()), std::nullopt);
    // Shows that at least one conversion above logged an error, but not which one.
    EXPECT_TRUE(log().contains("Convert Error:"));
}

TEST_F(ConvertTest, TimingFunctions) {
    using platform::MediaTimingFunction;
    EXPECT_EQ(VLConvert::UIViewAnimationTimingFunction(Value("ease-out")), VLViewAnimationCurveEaseOut);
    EXPECT_EQ(VLConvert::UIViewAnimationTimingFunction(Value(3)), VLViewAnimationCurveEaseInOut);
    EXPECT_EQ(VLConvert::CAMediaTimingFunction(Value("ease")), MediaTimingFunction::defaultCurve());
    // An unknown word still gives a curve, linear, while a value that is not text, such as the
    // number 1 below, gives none.
    EXPECT_EQ(VLConvert::CAMediaTimingFunction(Value("bounce")), MediaTimingFunction::linear());
    EXPECT_EQ(VLConvert::CAMediaTimingFunction(Value(1)), std::nullopt);
    std::optional<MediaTimingFunction> curve =
        VLConvert::CAMediaTimingFunction(Value("cubic-bezier(0.1, 0.7,1.0,0.1)"));
    ASSERT_TRUE(curve);
    EXPECT_FLOAT_EQ(curve->controlPoint(1).x, 0.1f);
    EXPECT_FLOAT_EQ(curve->controlPoint(1).y, 0.7f);
    EXPECT_FLOAT_EQ(curve->controlPoint(2).x, 1.0f);
    EXPECT_FLOAT_EQ(curve->controlPoint(2).y, 0.1f);
    // A number the pattern does not reach counts as 0.
    curve = VLConvert::CAMediaTimingFunction(Value("cubic-bezier(0.5,1)"));
    EXPECT_FLOAT_EQ(curve->controlPoint(2).y, 0);
}

// A percentage is scaled like other numbers when it is read: 50 at scale 2 is stored as 100. At
// scale 1 it is applied to the maximum: 50% of 300 is 150. "auto" takes the whole maximum,
// "normal" gives 0, and nil gives no length at all.
TEST_F(ConvertTest, LengthsWithKinds) {
    std::optional<VLLength> half = VLConvert::VLLength(Value("50%"), false, 2);
    ASSERT_TRUE(half);
    EXPECT_TRUE(half->isPercent());
    EXPECT_EQ(half->intValue(), 100);
    EXPECT_EQ(VLConvert::VLLength(Value("50%"), true, 1)->valueForMaximum(300), 150);
    EXPECT_TRUE(VLConvert::VLLength(Value("auto"), true, 1)->isAuto());
    EXPECT_EQ(VLConvert::VLLength(Value("auto"), true, 1)->valueForMaximum(300), 300);
    EXPECT_EQ(VLConvert::VLLength(Value("normal"), true, 1)->valueForMaximum(300), 0);
    EXPECT_EQ(VLConvert::VLLength(Value(), true, 1), std::nullopt);
    // Same number and same kind, yet not equal, because one length holds an int and the other a
    // float.
    EXPECT_FALSE(
        VLLength::lengthWithInt(5, VLLength::kFixed).isEqualToLength(VLLength::lengthWithFloat(5, VLLength::kFixed)));
}

TEST_F(ConvertTest, BoxShadowsGoToTheInstalledParser) {
    std::vector<std::string> parsed;
    // Records each call as text and scale. It captures the local list by reference, so it must not
    // be called after this test has returned.
    VLConvert::setBoxShadowParser([&](const std::string& text, double scale) {
        parsed.push_back(text + " @" + std::to_string(static_cast<int>(scale)));
        return nullptr;
    });
    VLConvert::VLBoxShadow(Value("0 2px 4px #000"), 2);
    VLConvert::VLBoxShadow(Value(3), 1);
    // Nil still reaches the parser, as an empty text; it is the " @1" entry below.
    VLConvert::VLBoxShadow(Value(), 1);
    // The null result alone proves little, since the parser returns null as well. That the list
    // below has three entries and not four shows that an array is refused before the parser is
    // called.
    EXPECT_EQ(VLConvert::VLBoxShadow(Value::array(), 1), nullptr);
    EXPECT_THAT(parsed, testing::ElementsAre("0 2px 4px #000 @2", "3 @1", " @1"));
    EXPECT_TRUE(log().contains("can not be converted to boxshadow type"));
}

TEST_F(ConvertTest, TheRuntimeReachesTheConverterThroughItsSlot) {
    // Must run before the shared converter is fetched, as it puts VLConvert into the slot.
    VLConvert::installIntoRuntime();
    auto converter = VLConvertInterface::shared();
    EXPECT_EQ(converter->CGFloat(Value("10px")), 10);
    // Through the interface the gradient type is compared as a plain number and not as the enum.
    EXPECT_EQ(converter->gradientType(Value("toleft")), 2);
    Value color = converter->UIColor(Value("#ff0000"));
    // The colour travels inside a Value as a handle. The check stops the test before the next line
    // would dereference an empty one.
    ASSERT_TRUE(color.asHandle<platform::Color>());
    EXPECT_EQ(*color.asHandle<platform::Color>(), platform::Color::rgba(1, 0, 0, 1));
    // "No colour" crosses the interface as a nil Value, where VLConvert itself returns an empty
    // optional.
    EXPECT_TRUE(converter->UIColor(Value::null()).isNil());
}

} // namespace
