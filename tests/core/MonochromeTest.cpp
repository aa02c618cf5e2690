// The monochrome mode: colours through the platform's constructors under the facade's two switches,
// the mode read at every use, grey images only under page-engine views (composited pixels), and the
// navigation bar helpers on both sides of system version 13.
#include "core/extension/ZEVMonochrome.h"
#include "core/extension/ZEVNavigationBarExtension.h"
#include "core/facade/ZEVSingleClass.h"
#include "engine/runtime/view/VLRootView.h"
#include "engine/runtime/view/VLView.h"
#include "platform/foundation/Device.h"
#include "platform/graphics/Bitmap.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace zevcoretest {
namespace {

// The two switches live in the shared facade and the system version in the shared device, so both
// are reset to keep one test's mode or version out of the next.
class MonochromeTest : public platform::MainLoopTest {
protected:
    void SetUp() override {
        ZEVSingleClass::resetForTesting();
        ZEVMonochrome::install();
    }
    void TearDown() override {
        ZEVSingleClass::resetForTesting();
        platform::Device::current().reset();
    }
};

void expectColour(const platform::Color& colour, double r, double g, double b, double a, const std::string& what) {
    std::array<double, 4> c = colour.rgba();
    EXPECT_DOUBLE_EQ(c[0], r) << what;
    EXPECT_DOUBLE_EQ(c[1], g) << what;
    EXPECT_DOUBLE_EQ(c[2], b) << what;
    EXPECT_DOUBLE_EQ(c[3], a) << what;
}

TEST_F(MonochromeTest, ColoursFollowTheTwoSwitches) {
    // Grey is the weighted sum 0.2126 r + 0.7152 g + 0.0722 b. Orange is (1, 0.5, 0), which gives
    // 0.2126 + 0.3576 = 0.5702 in all three channels.
    const double orangeLuma = 0.2126 + 0.5 * 0.7152;
    // Either switch turns the mode on: the flag, or a custom text of more than one character.
    // Characters count, not bytes: "灰" is three bytes in UTF-8 but still leaves red alone, while
    // "on" makes it grey. The colour is given as a function so that it is built only after the
    // switches are set.
    const struct {
        const char* what;
        bool monochromatic;
        std::string customGray;
        std::function<platform::Color()> make;
        std::array<double, 4> expected;
    } cases[] = {
        {"mode off: red stays red", false, "", [] { return platform::Color::rgba(1, 0, 0, 1); }, {1, 0, 0, 1}},
        {"isMonochromatic: red is its luma",
         true,
         "",
         [] { return platform::Color::rgba(1, 0, 0, 1); },
         {0.2126, 0.2126, 0.2126, 1}},
        {"isCustomGray of one character: red",
         false,
         "1",
         [] { return platform::Color::rgba(1, 0, 0, 1); },
         {1, 0, 0, 1}},
        {"isCustomGray of one CJK character: red",
         false,
         "灰",
         [] { return platform::Color::rgba(1, 0, 0, 1); },
         {1, 0, 0, 1}},
        {"isCustomGray of two characters: gray",
         false,
         "on",
         [] { return platform::Color::rgba(1, 0, 0, 1); },
         {0.2126, 0.2126, 0.2126, 1}},
        {"alpha is kept",
         true,
         "",
         [] { return platform::Color::rgba(0, 1, 0, 0.25); },
         {0.7152, 0.7152, 0.7152, 0.25}},
        {"named orange passes the rule",
         true,
         "",
         [] { return platform::Color::orange(); },
         {orangeLuma, orangeLuma, orangeLuma, 1}},
        {"named brown passes the rule",
         true,
         "",
         [] { return platform::Color::brown(); },
         {0.2126 * 0.6 + 0.7152 * 0.4 + 0.0722 * 0.2, 0.2126 * 0.6 + 0.7152 * 0.4 + 0.0722 * 0.2,
          0.2126 * 0.6 + 0.7152 * 0.4 + 0.0722 * 0.2, 1}},
        {"named dark gray is white 0.333",
         false,
         "",
         [] { return platform::Color::darkGray(); },
         {0.333, 0.333, 0.333, 1}},
        {"black is untouched", true, "", [] { return platform::Color::black(); }, {0, 0, 0, 1}},
        {"blue is untouched", true, "", [] { return platform::Color::blue(); }, {0, 0, 1, 1}},
        {"device colours of drawing code are untouched",
         true,
         "",
         [] { return platform::Color::deviceRGB(1, 0, 0, 1); },
         {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        // The reset comes before getInstance(), so each row sets its switches on a facade that
        // carries nothing over from the row before.
        ZEVSingleClass::resetForTesting();
        std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
        facade->setIsMonochromatic(c.monochromatic);
        facade->setIsCustomGray(c.customGray);
        expectColour(c.make(), c.expected[0], c.expected[1], c.expected[2], c.expected[3], c.what);
    }
}

// The rule is applied when a colour is made, not when it is used. Turning the mode on or off
// therefore changes only later colours, and the red made in between stays grey to the end.
TEST_F(MonochromeTest, TheModeIsReadAtEveryConstruction) {
    std::shared_ptr<ZEVSingleClass> facade = ZEVSingleClass::getInstance();
    platform::Color before = platform::Color::red();
    facade->setIsMonochromatic(true);
    platform::Color during = platform::Color::red();
    facade->setIsMonochromatic(false);
    facade->setIsCustomGray("yes");
    // The weights add up to 1, so a colour that is already grey keeps its level: 0.5 stays 0.5.
    platform::Color custom = platform::Color::white(0.5, 1);
    facade->setIsCustomGray("");
    platform::Color after = platform::Color::red();
    expectColour(before, 1, 0, 0, 1, "before");
    expectColour(during, 0.2126, 0.2126, 0.2126, 1, "during");
    expectColour(custom, 0.5, 0.5, 0.5, 1, "white level under isCustomGray");
    expectColour(after, 1, 0, 0, 1, "after");
    // A colour made while the mode was on stays what it was made.
    expectColour(during, 0.2126, 0.2126, 0.2126, 1, "kept");
}

std::shared_ptr<const platform::Image> redImage(int side) {
    platform::Bitmap bitmap(side, side, platform::PixelFormat::ARGB32);
    for (int y = 0; y < side; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(bitmap.row(y));
        for (int x = 0; x < side; ++x) {
            // The pixel is alpha, red, green, blue from the top byte down: FF FF 00 00 is opaque
            // red.
            row[x] = 0xFFFF0000u;
        }
    }
    return platform::Image::fromBitmap(std::move(bitmap), 1);
}

// An empty subclass, there to show that the test for page-engine views also accepts derived
// classes and not just the exact type.
class TestRootView : public VLRootView {};

// Four parents stand side by side in columns 10 wide, each with a red image filling it, so one
// snapshot shows all cases and the x coordinate tells which parent is read. Only the direct parent
// differs between them.
TEST_F(MonochromeTest, ImagesTurnGreyOnlyUnderPageEngineViews) {
    auto root = platform::View::create();
    root->setFrame(platform::Rect(0, 0, 40, 10));
    std::shared_ptr<platform::View> engineView = VLView::create(platform::Rect(0, 0, 10, 10));
    std::shared_ptr<platform::View> rootView = VLRootView::create(platform::Rect(10, 0, 10, 10));
    auto subclassed = std::make_shared<TestRootView>();
    subclassed->setFrame(platform::Rect(20, 0, 10, 10));
    std::shared_ptr<platform::View> hostView = platform::View::create();
    hostView->setFrame(platform::Rect(30, 0, 10, 10));
    std::vector<std::shared_ptr<platform::ImageView>> imageViews;
    for (const std::shared_ptr<platform::View>& parent :
         std::vector<std::shared_ptr<platform::View>>{engineView, rootView, subclassed, hostView}) {
        root->addSubview(parent);
        auto imageView = platform::ImageView::create();
        imageView->setFrame(platform::Rect(0, 0, 10, 10));
        parent->addSubview(imageView);
        imageViews.push_back(imageView);
    }
    // The mode is switched on after the image views are in their parents and before the images are
    // set, since setImage() is where the parent and the mode are looked at.
    ZEVSingleClass::getInstance()->setIsMonochromatic(true);
    for (const auto& imageView : imageViews) {
        imageView->setImage(redImage(10));
    }
    // Set while the mode is off: in colour, even under a page-engine view.
    ZEVSingleClass::getInstance()->setIsMonochromatic(false);
    auto late = platform::ImageView::create();
    late->setFrame(platform::Rect(0, 0, 5, 5));
    // This smaller image covers only the top left 5 by 5 of the first column. That is why the grey
    // one below it is read at (7, 7) and this one at (2, 2).
    engineView->addSubview(late);
    late->setImage(redImage(5));

    platform::Bitmap shot = platform::Compositor::snapshot(*root->layer(), root->bounds().size, 1)->bitmap();
    // Red's luma in bytes: 0.2126 * 255 = 54.2, stored as 54.
    const platform::Pixel grey{54, 54, 54, 255};
    const platform::Pixel red{255, 0, 0, 255};
    EXPECT_EQ(shot.pixel(7, 7), grey) << "VLView";
    EXPECT_EQ(shot.pixel(15, 5), grey) << "VLRootView";
    EXPECT_EQ(shot.pixel(25, 5), grey) << "a subclass of VLRootView";
    EXPECT_EQ(shot.pixel(35, 5), red) << "a view of the host application";
    EXPECT_EQ(shot.pixel(2, 2), red) << "set while the mode was off";
    EXPECT_EQ(imageViews[0]->image()->scale(), 1);
}

// Installed at start-up, the framework's setters stand behind every plain bar-tint and title call too:
// the stock navigation handler sets a plain bar tint, and it shows on every system version.
TEST_F(MonochromeTest, BarTintAndTitleUseAppearancesFromVersion13ThroughHelpersAndPlainCalls) {
    // After the install, plain calls on the bar take the same route as the helpers, so the plain
    // and helper rows of one version expect the same result.
    ZEVNavigationBarExtension::install();
    platform::TextAttributes title;
    title.foregroundColor = platform::Color::deviceRGB(1, 0, 0, 1);
    const platform::Color tint = platform::Color::deviceRGB(0, 0.5, 1, 1);
    const struct {
        const char* version;
        bool plain;
    } cases[] = {{"12.4", false}, {"12.4", true}, {"16.0", false}, {"16.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.plain ? " plain" : " helpers"));
        // The version is set before the bar is made and its setters are called, as they choose
        // their route by it.
        platform::Device::current().setSystemVersion(c.version);
        auto bar = std::make_shared<platform::NavigationBar>();
        if (c.plain) {
            bar->setBarTintColor(tint);
            bar->setTitleTextAttributes(title);
        } else {
            ZEVNavigationBarExtension::setMyBarTintColor(*bar, tint);
            ZEVNavigationBarExtension::setMyTitleTextAttributes(*bar, title);
        }
        // Checked for every row: whichever route stored the tint, it must be what the bar shows.
        EXPECT_EQ(bar->shownBackgroundColor(), tint);
        if (std::string(c.version) == "12.4") {
            EXPECT_EQ(bar->barTintColor(), tint);
            EXPECT_EQ(bar->titleTextAttributes(), title);
            // Before version 13 the appearance objects stay untouched: the standard one equals a
            // default one and there is none for the scroll edge.
            EXPECT_EQ(bar->standardAppearance(), platform::NavigationBarAppearance());
            EXPECT_FALSE(bar->scrollEdgeAppearance());
            continue;
        }
        // From version 13 the tint is kept only in the appearance, and the old property stays
        // empty.
        EXPECT_FALSE(bar->barTintColor());
        EXPECT_EQ(bar->standardAppearance().backgroundColor, tint);
        EXPECT_EQ(bar->standardAppearance().titleTextAttributes, title);
        ASSERT_TRUE(bar->scrollEdgeAppearance());
        // The scroll-edge appearance must match the standard one, or the bar would change its look
        // when the content is scrolled to the top.
        EXPECT_EQ(*bar->scrollEdgeAppearance(), bar->standardAppearance());
    }
}

} // namespace
} // namespace zevcoretest
