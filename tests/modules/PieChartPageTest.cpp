// The "vell-chart-pie" component in a Vue page on the real engine: the attributes reach the container's
// chart, which the window's snapshots show, and an update hands over the whole current set.
#include "modules/piechart/VellPieView.h"
#include "platform/ui/Animation.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using platform::Point;
using platform::Value;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;
// The second share's colour is written without "#", the other form the chart reads.
constexpr const char* kQuarterAndRest =
    R"([{"percent": 0.25, "color": "#FF0000"}, {"percent": "0.75", "color": "0000FF"}])";
// Charts of 120 points (240 page units), one below the other every 130 points.
constexpr double kSide = 120;
constexpr double kRadius = (kSide - 12) / 2;

// The charts' refs, top to bottom.
const std::vector<std::string> kCharts = {"quarter", "raised", "thin", "animated"};

std::string pageTree() {
    std::string children;
    for (const std::string& ref : kCharts) {
        children += "el('vell-chart-pie', '" + ref + "', { width: 240, height: 240, marginBottom: 20 }),";
    }
    return "h('div', { style: { width: 750 } }, [" + children + "])";
}

class PieChartPageTest : public modtest::ModulesPageTest {
protected:
    // The point at `share` of the chart's radius from its centre, in the direction `degrees` clockwise
    // from 3 o'clock.
    static Point at(size_t chart, double degrees, double share) {
        const double angle = degrees * std::numbers::pi / 180;
        return Point(kSide / 2 + std::cos(angle) * kRadius * share,
                     130 * static_cast<double>(chart) + kSide / 2 + std::sin(angle) * kRadius * share);
    }
    std::shared_ptr<PieView> chart(size_t index) const {
        auto found = components<VellPieView>();
        return index < found.size() ? found[index]->pieView() : nullptr;
    }
};

TEST_F(PieChartPageTest, TheAttributesDrawTheRingAndAnUpdateKeepsWhatItDoesNotName) {
    const std::string data = kQuarterAndRest;
    openPage(pageTree(),
             Value::dictionary({
                 {"quarter", Value::dictionary({{"data", data}})},
                 {"raised", Value::dictionary({{"data", data}, {"ratio", "0.3"}})},
                 {"thin", Value::dictionary({{"data", data}, {"ratio", "0.8"}})},
                 {"animated", Value::dictionary({{"data", data}, {"animEnable", "true"}, {"animDuration", "500"}})},
             }));
    ASSERT_TRUE(pumpUntil([&] { return components<VellPieView>().size() == kCharts.size(); }, 30));
    EXPECT_EQ(chart(0)->frame().size, (platform::Size{kSide, kSide}));
    EXPECT_EQ(chart(0)->ratio(), "0.5");
    EXPECT_EQ(chart(1)->ratio(), "0.5") << "a ratio below 0.5 is raised";
    EXPECT_EQ(chart(3)->animDuration(), "500");
    EXPECT_TRUE(logged("VellPieView attributes:"));

    auto picture = snapshot();
    struct Probe {
        size_t chart;
        double degrees;
        double share;
        uint32_t colour;
        const char* what;
    };
    const Probe probes[] = {
        {0, 45, 0.75, kRed, "the first share covers 3 to 6 o'clock"},
        {0, 5, 0.75, kRed, "just after 3 o'clock"},
        {0, 85, 0.75, kRed, "just before 6 o'clock"},
        {0, 95, 0.75, kBlue, "the second share from 6 o'clock on"},
        {0, 225, 0.75, kBlue, "upper left"},
        {0, 315, 0.75, kBlue, "upper right"},
        {0, 0, 0, kWhite, "the white centre"},
        {0, 45, 0.4, kWhite, "inside the centre of half the radius"},
        {1, 45, 0.4, kWhite, "0.3 is drawn as 0.5"},
        {1, 45, 0.6, kRed, "the ring from half the radius"},
        {2, 45, 0.75, kWhite, "0.8 leaves a thin ring: inside it"},
        {2, 45, 0.9, kRed, "0.8: the ring"},
        {2, 225, 0.9, kBlue, "0.8: the ring's second share"},
        {3, 315, 0.75, kWhite, "the reveal has not reached the last part yet"},
    };
    for (const Probe& probe : probes) {
        const platform::Pixel pixel = pixelAt(*picture, at(probe.chart, probe.degrees, probe.share));
        EXPECT_TRUE(modtest::isColour(pixel, probe.colour))
            << kCharts[probe.chart] << ": " << probe.what << " " << modtest::describe(pixel);
    }

    // The reveal takes half a second of the clock: then the animated chart is the quarter's twin.
    ASSERT_NE(chart(3)->pie_Layer(), nullptr);
    auto reveal = chart(3)->pie_Layer()->sublayers().back()->animationForKey("strokeEnd");
    ASSERT_NE(reveal, nullptr);
    EXPECT_DOUBLE_EQ(reveal->duration(), 0.5);
    advanceBy(0.5);
    auto revealed = snapshot();
    for (double degrees : {45.0, 135.0, 225.0, 315.0}) {
        EXPECT_EQ(modtest::describe(pixelAt(*revealed, at(3, degrees, 0.75))),
                  modtest::describe(pixelAt(*revealed, at(0, degrees, 0.75))))
            << degrees;
    }

    // An update naming only the data draws the new shares with the ratio the chart had.
    setAttributes("thin", Value::dictionary({{"data", R"([{"percent": 1, "color": "#00FF00"}])"}}));
    EXPECT_EQ(chart(2)->ratio(), "0.8");
    auto updated = snapshot();
    EXPECT_TRUE(modtest::isColour(pixelAt(*updated, at(2, 225, 0.9)), kGreen));
    EXPECT_TRUE(modtest::isColour(pixelAt(*updated, at(2, 225, 0.75)), kWhite));
    // Data that is no list leaves the shares as they were.
    setAttributes("thin", Value::dictionary({{"data", "{\"percent\": 1}"}}));
    EXPECT_TRUE(logged("扇形图数据不是数组"));
    EXPECT_TRUE(modtest::isColour(pixelAt(*snapshot(), at(2, 45, 0.9)), kGreen));
}

} // namespace
