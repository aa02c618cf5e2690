// The container's widgets and small aids: hexadecimal colours, the block timer, the error page, the
// loading bar, the countdown button and the ring chart, drawn through the compositor where the
// picture is what matters.

#include "core/extension/NSTimerBlock.h"
#include "core/extension/UIColorHex.h"
#include "core/widgets/PieView.h"
#include "core/widgets/TimerButton.h"
#include "core/widgets/ZEVErrorView.h"
#include "core/widgets/ZEVProgressView.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageView.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using coretest::CoreTest;

TEST(HexColor, ReadsSixDigitsAfterTrimmingAndPrefixes) {
    struct Case {
        const char* text;
        // Red, green, blue and alpha from 0 to 1. They are compared exactly, which works because
        // the expected values are the same divisions by 255.
        std::array<double, 4> rgba;
    };
    const Case cases[] = {
        {"  #3296fa \n", {0x32 / 255.0, 0x96 / 255.0, 0xFA / 255.0, 1}},
        {"3296FA", {0x32 / 255.0, 0x96 / 255.0, 0xFA / 255.0, 1}},
        {"0x3296fa", {0x32 / 255.0, 0x96 / 255.0, 0xFA / 255.0, 1}},
        {"#F00", {0, 0, 0, 0}},      // short form: clear
        {"#3296FA00", {0, 0, 0, 0}}, // eight digits: clear
        {"ZZ0000", {0, 0, 0, 1}},    // an unreadable pair counts 0
        {"12ZZ56", {0x12 / 255.0, 0, 0x56 / 255.0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UIColorHex::colorWithHexString(c.text).rgba(), c.rgba);
    }
    // The second argument sets the alpha, which is 1 for readable colours without it.
    EXPECT_DOUBLE_EQ(UIColorHex::colorWithHexString("#6291EA", 0.4).alpha(), 0.4);
}

TEST(HexColor, WritesUpperCaseDigitsRounded) {
    EXPECT_EQ(UIColorHex::hexStringFromColor(UIColorHex::colorWithHexString("#5856d6")), "#5856D6");
    // Channels are rounded, not cut off: 0.5 * 255 = 127.5 becomes 128, or 80, and 0.002 * 255 =
    // 0.51 becomes 1. Truncation would give 7F and 00.
    EXPECT_EQ(UIColorHex::hexStringFromColor(platform::Color::rgba(0.5, 1, 0.002)), "#80FF01");
    // A grey has a single level, which is written for all three channels: 0.2 * 255 = 51, or 33.
    EXPECT_EQ(UIColorHex::hexStringFromColor(platform::Color::white(0.2)), "#333333");
}

class WidgetsTest : public CoreTest {};

TEST_F(WidgetsTest, BlockTimerRunsItsCallbackOnTheClockUntilInvalidated) {
    int ticks = 0;
    auto repeating = NSTimerBlock::pelk_scheduledTimerWithTimeInterval(
        0.5, [&](platform::Timer&) { ++ticks; }, true);
    int once = 0;
    NSTimerBlock::pelk_scheduledTimerWithTimeInterval(
        1.0, [&](platform::Timer&) { ++once; }, false);
    // Ticks fall at 0.5, 1.0, 1.5 and 2.0 seconds, hence four, while the one-shot timer fires at
    // 1.0. The extra tenth keeps the end of the wait clear of a tick.
    advanceBy(2.1);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(once, 1);
    repeating->invalidate();
    // Long enough for four more ticks if the timer were still running.
    advanceBy(2);
    EXPECT_EQ(ticks, 4);
    // A timer without a callback fires harmlessly.
    auto empty = NSTimerBlock::pelk_scheduledTimerWithTimeInterval(0.1, {}, false);
    advanceBy(0.2);
    // A timer that does not repeat is invalid once it has fired.
    EXPECT_FALSE(empty->isValid());
}

TEST_F(WidgetsTest, ProgressIsCappedAtOneAndSizesTheBar) {
    auto bar = ZEVProgressView::initWithFrame(platform::Rect{{0, 0}, {200, 4}}, 2);
    bar->setProgress(0.25f);
    // The bar takes the given share of the track's width, 0.25 * 200 = 50, at full height.
    EXPECT_EQ(bar->progressView()->frame(), (platform::Rect{{0, 0}, {50, 4}}));
    bar->setProgress(1.5f);
    // The cap applies to the stored value, not just the drawing, so the bar below is 200 wide and
    // not 300.
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
    EXPECT_EQ(bar->progressView()->frame(), (platform::Rect{{0, 0}, {200, 4}}));
    // Style 2 rounds track and bar with half the height.
    EXPECT_DOUBLE_EQ(bar->layer()->cornerRadius(), 2);
    EXPECT_DOUBLE_EQ(bar->progressView()->layer()->cornerRadius(), 2);
    // The track colour gives way to a track image.
    bar->setTrackTintColor(platform::Color::red());
    EXPECT_EQ(bar->backgroundColor(), platform::Color::red());
    auto context = platform::BitmapContext::create({2, 2}, 1);
    bar->setTrackImage(context->image());
    bar->setTrackTintColor(platform::Color::blue());
    // The image is held as a pattern background colour. A tint set afterwards must not replace it,
    // so the blue has no effect.
    EXPECT_EQ(bar->backgroundColor()->space(), platform::Color::Space::Pattern);
}

TEST_F(WidgetsTest, CountdownFillsInTenthsAndEndsAtTheTickAfterFull) {
    auto button = TimerButton::initWithFrame(platform::Rect{{0, 0}, {40, 40}});
    int clicks = 0;
    button->setClickTimerBtn([&] { ++clicks; });
    button->startTime(3);
    const double start = now();
    // 30 steps of a thirtieth fill the ring; the 31st tick ends the countdown.
    advanceBy(0.1 * 29 + 0.05);
    // After 2.95 seconds 29 ticks have passed, each adding 0.1 / 3, or one thirtieth.
    EXPECT_NEAR(button->frontFillLayer()->strokeEnd(), 29.0 / 30, 1e-6);
    // The small margin allows for rounding, since thirty steps of a thirtieth need not come to
    // exactly 1.
    EXPECT_TRUE(pumpUntil([&] { return button->frontFillLayer()->strokeEnd() >= 1 - 1e-9; }, 1));
    EXPECT_NEAR(now() - start, 3.0, 0.01);
    // A full ring does not run the callback by itself; that waits for the next tick, at 3.1
    // seconds.
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(pumpUntil([&] { return clicks > 0; }, 1));
    EXPECT_NEAR(now() - start, 3.1, 0.01);
    // The end of the countdown drops the timer and empties the ring, so the further wait below
    // brings no second call.
    EXPECT_EQ(button->timer(), nullptr);
    EXPECT_DOUBLE_EQ(button->frontFillLayer()->strokeEnd(), 0);
    advanceBy(2);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsTest, CountdownTapRunsTheCallbackOnceAndPausesWhileInactive) {
    auto button = TimerButton::initWithFrame(platform::Rect{{0, 0}, {40, 40}});
    int clicks = 0;
    button->setClickTimerBtn([&] { ++clicks; });
    button->startTime(5);
    advanceBy(1.05);
    const double filled = button->frontFillLayer()->strokeEnd();
    // Five seconds make 50 steps, and 1.05 seconds hold 10 ticks, so the ring is a fifth full.
    EXPECT_NEAR(filled, 10.0 / 50, 1e-6);

    auto& center = platform::NotificationCenter::defaultCenter();
    // The button listens to the application's notifications, so posting them is enough to pause
    // and resume it. Running on, it would gain 30 ticks in the next three seconds.
    center.post(platform::Application::kWillResignActiveNotification);
    advanceBy(3);
    EXPECT_DOUBLE_EQ(button->frontFillLayer()->strokeEnd(), filled);
    center.post(platform::Application::kDidBecomeActiveNotification);
    // Half a tick interval is enough for the fill to grow, so resuming does not wait a full tenth
    // of a second first.
    advanceBy(0.05);
    EXPECT_GT(button->frontFillLayer()->strokeEnd(), filled);

    button->sendActions(platform::Button::TouchUpInside);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->timer(), nullptr);
    // Well past the moment the countdown would have ended by itself. The count stays at one
    // because the tap has already stopped the timer.
    advanceBy(10);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->currentTitle(), "跳过");
}

// The chart drawn alone by the compositor at scale 1.
platform::Bitmap drawChart(PieView& chart) {
    // The chart builds its layers during layout, so this must come before the snapshot. At scale 1
    // a pixel's coordinates equal the chart's points.
    chart.layoutIfNeeded();
    return platform::Compositor::snapshot(*chart.layer(), chart.bounds().size, 1)->bitmap();
}

bool near(platform::Pixel p, int r, int g, int b) {
    // Each channel may be off by 3, to absorb rounding and blending in the drawing. Alpha is not
    // compared.
    return std::abs(p.red - r) <= 3 && std::abs(p.green - g) <= 3 && std::abs(p.blue - b) <= 3;
}

TEST_F(WidgetsTest, ChartSlicesRunClockwiseFromThreeOclock) {
    auto chart = PieView::init();
    chart->setFrame(platform::Rect{{0, 0}, {112, 112}});
    // A ratio of 0.3 is not kept: it reads back as 0.5, giving a hole of 0.5 * 50 = 25. The 0.8
    // used in the next test does take effect.
    chart->setRatio("0.3");
    EXPECT_EQ(chart->ratio(), "0.5");
    // A share's percent may be a number or a string; both forms are drawn alike.
    chart->setData(R"([{"percent": 0.5, "color": "#FF0000"}, {"percent": "0.5", "color": "#0000FF"}])");
    platform::Bitmap bitmap = drawChart(*chart);
    // R = 50 around (56, 56), hole radius 25: the band lies 25 to 50 from the centre.
    EXPECT_TRUE(near(bitmap.pixel(56, 56 + 38), 255, 0, 0)) << "bottom half: the first share";
    // y grows downwards, so clockwise from 3 o'clock passes through the bottom first. The offset
    // of 38 is about the middle of the band.
    EXPECT_TRUE(near(bitmap.pixel(56, 56 - 38), 0, 0, 255)) << "top half: the second share";
    EXPECT_TRUE(near(bitmap.pixel(56, 56), 255, 255, 255)) << "the hole is white";
    // This point is 4 below the centre line, about 174 degrees round, so it lies just inside the
    // first share, which ends at 180.
    EXPECT_TRUE(near(bitmap.pixel(56 - 38, 60), 255, 0, 0)) << "the first share ends at 9 o'clock";
    // Another layout pass draws the same picture, not a second chart over the first.
    chart->setNeedsLayout();
    chart->layoutIfNeeded();
    // One sublayer means the new layout pass replaced the earlier chart layer.
    EXPECT_EQ(chart->layer()->sublayers().size(), 1u);
}

TEST_F(WidgetsTest, ChartRefusesDataThatIsNoListAndSkipsBrokenShares) {
    coretest::LogCapture log;
    auto chart = PieView::init();
    chart->setFrame(platform::Rect{{0, 0}, {112, 112}});
    // Valid JSON, but an object and not an array, so it is logged and no shares are taken from it.
    chart->setData("{}");
    EXPECT_TRUE(log.contains("扇形图数据不是数组"));
    drawChart(*chart);
    // Layout creates the chart's layer even without shares; it merely stays empty.
    ASSERT_NE(chart->pie_Layer(), nullptr);
    EXPECT_TRUE(chart->pie_Layer()->sublayers().empty()) << "nothing drawn";

    chart->setRatio("0.8");
    chart->setData(R"([{"color": "#FF0000"}, {"percent": 0.25, "color": "#00FF00"}])");
    // The chart has already been laid out once, so a new pass is requested for the new shares and
    // ratio to be drawn.
    chart->setNeedsLayout();
    platform::Bitmap bitmap = drawChart(*chart);
    EXPECT_TRUE(log.contains("数据格式错误"));
    // The broken share takes no angle: the green quarter starts at 3 o'clock. The hole is 0.8 R = 40.
    EXPECT_TRUE(near(bitmap.pixel(56 + 32, 56 + 32), 0, 255, 0) || near(bitmap.pixel(56 + 33, 56 + 30), 0, 255, 0));
    // About 46 from the centre, between the hole's 40 and the rim's 50, and some 12 degrees past 3
    // o'clock. A broken share that took up angle would push the green away from here.
    EXPECT_TRUE(near(bitmap.pixel(56 + 45, 56 + 10), 0, 255, 0));
    // About 32 from the centre: within the band if the hole were 25, but inside this one of 40.
    EXPECT_TRUE(near(bitmap.pixel(56 + 30, 56 + 10), 255, 255, 255)) << "inside the hole of 0.8 R";
    EXPECT_TRUE(near(bitmap.pixel(56 - 45, 56 - 10), 255, 255, 255)) << "no share there";
    // Later data that is no list leaves the shares as they were.
    chart->setData("[oops");
    // Two, not one: the broken share stays in the list and is only passed over when drawing.
    EXPECT_EQ(chart->dataArr().count(), 2u);
}

TEST_F(WidgetsTest, ChartRevealUnwindsTheCoverOverItsDuration) {
    auto chart = PieView::init();
    chart->setFrame(platform::Rect{{0, 0}, {112, 112}});
    chart->setAnimEnable("true");
    // Given as text in milliseconds; the animation's duration below is in seconds, so 1000 becomes
    // 1.0.
    chart->setAnimDuration("1000");
    chart->setData(R"([{"percent": 1, "color": "#FF0000"}])");
    chart->layoutIfNeeded();
    auto layers = chart->pie_Layer()->sublayers();
    // One layer for the single share and the cover above it. The cover comes last so that it hides
    // the share, and it carries the animation.
    ASSERT_EQ(layers.size(), 2u);
    auto reveal = layers.back()->animationForKey("strokeEnd");
    ASSERT_NE(reveal, nullptr);
    EXPECT_DOUBLE_EQ(reveal->duration(), 1.0);
    // Half a second beyond the animation's end, so the picture no longer depends on how far the
    // cover has unwound.
    advanceBy(1.5);
    EXPECT_TRUE(near(drawChart(*chart).pixel(56, 56 + 38), 255, 0, 0)) << "shown once the reveal is over";
}

class RecordingErrorDelegate : public ZEVErrorViewDelegate {
public:
    void onclick_refresh() override { calls.push_back("refresh"); }
    void onclick_back() override { calls.push_back("back"); }
    // One list for both buttons, so the order of the taps is checked as well.
    std::vector<std::string> calls;
};

TEST_F(WidgetsTest, ErrorPageButtonsReachTheDelegate) {
    // The picture comes from the resource bundle under the main bundle, where the build's drawing goes.
    std::filesystem::copy(std::filesystem::path(ZEV_CORE_SOURCE_DIR) / "ZEVCoreSource.bundle",
                          std::filesystem::path(platform::Bundle::main()->bundlePath()) / "ZEVCoreSource.bundle",
                          std::filesystem::copy_options::recursive);
    // Built only after the bundle has been copied, because the picture is expected to be loaded
    // straight away.
    auto view = ZEVErrorView::initErrorViewWithFrame(platform::Rect{{0, 0}, {375, 700}});
    EXPECT_EQ(view->descriptionLabel()->text(), "网络加载异常，请重试");
    // Relies on the picture being the first subview; adding another view before it would break the
    // cast.
    auto picture = std::dynamic_pointer_cast<platform::ImageView>(view->subviews().at(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->image(), nullptr);
    EXPECT_EQ(picture->image()->size(), (platform::Size{335, 200}));
    EXPECT_EQ(view->backButton()->frame(), (platform::Rect{{10, 400}, {167.5, 167.5 * 0.25}}));
    // Both buttons are a quarter as high as wide. Across the width of 375 that makes a margin of
    // 10, a button of 167.5, a gap of 20, the second button and a margin of 10.
    EXPECT_EQ(view->refreshButton()->frame(), (platform::Rect{{197.5, 400}, {167.5, 167.5 * 0.25}}));
    EXPECT_EQ(view->refreshButton()->backgroundColor(), UIColorHex::colorWithHexString("#6291EA"));

    // Without a delegate the taps do nothing.
    view->refreshButton()->sendActions(platform::Button::TouchUpInside);
    auto delegate = std::make_shared<RecordingErrorDelegate>();
    view->setDelegate(delegate);
    view->refreshButton()->sendActions(platform::Button::TouchUpInside);
    view->backButton()->sendActions(platform::Button::TouchUpInside);
    // Exactly two calls: the tap made before the delegate was set is not delivered later.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"refresh", "back"}));
    view->updateDescription("x");
    EXPECT_EQ(view->descriptionLabel()->text(), "x");
}

} // namespace
