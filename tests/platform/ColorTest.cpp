/*
 * Checks how colours are built and compared, and how a factory hook shared by the whole class can
 * replace them. The hook receives the request and the colour that would be made without it, and
 * the caller gets whatever the hook returns. Device colours are made without asking it, which lets
 * the tests use them both as hook results and as expected values. The hooks hold references to
 * locals of a test, so the fixture removes them before the next test runs.
 */
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

TEST(ColorTest, ComponentsAreTwoForGreyFourForRGBAndKeptAsGiven) {
    EXPECT_EQ(Color::white(0.25, 0.5).components(), (std::vector<double>{0.25, 0.5}));
    // A component above 1 is kept, not clamped: 300 / 255 stays about 1.18.
    EXPECT_EQ(Color::rgba(300.0 / 255, 0, 0, 1).components(), (std::vector<double>{300.0 / 255, 0, 0, 1}));
    EXPECT_EQ(Color::black().components().size(), 2u);
    EXPECT_EQ(Color::blue().components(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(Color::clear().alpha(), 0);
    EXPECT_EQ(Color::gray().rgba(), (std::array<double, 4>{0.5, 0.5, 0.5, 1}));
    // Equal as colours: the same space and components.
    EXPECT_EQ(Color::rgba(1, 0, 0, 1), Color::red());
    // Both look white, but one has two grey components and the other four, so they differ.
    EXPECT_NE(Color::white(), Color::rgba(1, 1, 1, 1));
    EXPECT_EQ(Color::rgba(1, 0, 0, 1).withAlphaComponent(0.5), Color::rgba(1, 0, 0, 0.5));
    Color named;
    EXPECT_TRUE(Color::named("lightGray", named));
    EXPECT_EQ(named, Color::lightGray());
    EXPECT_FALSE(Color::named("chartreuse", named));
}

// Restores the hook-free state after each test.
class ColorHookTest : public ::testing::Test {
protected:
    // GoogleTest runs this even after a failed ASSERT leaves the test early, so a hook cannot leak
    // into the next test.
    void TearDown() override { Color::setFactoryHook(nullptr); }
};

TEST_F(ColorHookTest, TheHookSeesEveryConstructorAndCallersGetItsAnswer) {
    std::mutex mutex;
    std::vector<ColorRequest> seen;
    Color::setFactoryHook([&](const ColorRequest& request, const Color& proposed) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(request);
        if (request.kind == ColorRequest::Kind::Components) {
            // A device colour does not ask the hook. Building the answer with Color::rgba could
            // enter the hook again while it still holds the mutex.
            return Color::deviceRGB(0.1, 0.2, 0.3, 0.4);
        }
        return proposed;
    });
    EXPECT_EQ(Color::rgba(1, 0, 0, 1), Color::deviceRGB(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(Color::white(0.5, 1), Color::deviceGrey(0.5, 1));
    Color::orange();
    Color::darkGray();
    Color::deviceRGB(1, 1, 1, 1); // drawing colours bypass the hook
    // The device colours built above, including the expected values, leave no entry. An ASSERT is
    // needed because the lines below index up to seen[3].
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, ColorRequest::Kind::Components);
    EXPECT_EQ(seen[0].values, (std::array<double, 4>{1, 0, 0, 1}));
    EXPECT_EQ(seen[1].kind, ColorRequest::Kind::White);
    EXPECT_EQ(seen[2].kind, ColorRequest::Kind::Named);
    EXPECT_EQ(seen[2].name, "orange");
    EXPECT_EQ(seen[3].name, "darkGray");
}

TEST_F(ColorHookTest, AMonochromeHookGreysComponentsWhitesAndTheRebuiltNamedColours) {
    // The monochrome mode's rule: Rec. 709 luma of the components, alpha kept; black, white, blue and
    // clear are not rebuilt and stay as they are.
    auto luma = [](double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    Color::setFactoryHook([&](const ColorRequest& request, const Color& proposed) {
        // The exception goes by kind as well as name: Color::white(0.5, 0.25) arrives as a White
        // request and is still rebuilt.
        if (request.kind == ColorRequest::Kind::Named &&
            (request.name == "black" || request.name == "white" || request.name == "blue" || request.name == "clear")) {
            return proposed;
        }
        const auto c = proposed.rgba();
        // Working on rgba() covers grey colours too: the three weights add up to 1, so a grey of
        // 0.5 keeps its value but comes back with four components.
        const double y = luma(c[0], c[1], c[2]);
        return Color::deviceRGB(y, y, y, c[3]);
    });
    EXPECT_EQ(Color::rgba(1, 0, 0, 1).components(), (std::vector<double>{0.2126, 0.2126, 0.2126, 1}));
    // Orange is (1, 0.5, 0), so its luma is 0.2126 + 0.3576 = 0.5702.
    const double orange = 0.2126 + 0.5 * 0.7152;
    EXPECT_EQ(Color::orange().components(), (std::vector<double>{orange, orange, orange, 1}));
    EXPECT_EQ(Color::blue().components(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(Color::white(0.5, 0.25).components(), (std::vector<double>{0.5, 0.5, 0.5, 0.25}));
}

// Every named colour answers the same with no hook, through a hook that passes it on, and after the
// hook is removed; only while a hook is installed is it asked, under the colour's name.
TEST_F(ColorHookTest, NamedColoursReachTheHookOnlyWhileOneIsInstalled) {
    // The names must match what the hook is told, and clear and black must stay first because
    // plain[0] and plain[1] are checked below. The cast on white picks the overload without
    // arguments.
    const std::vector<std::pair<const char*, Color (*)()>> named = {
        {"clear", &Color::clear},
        {"black", &Color::black},
        {"white", static_cast<Color (*)()>(&Color::white)},
        {"blue", &Color::blue},
        {"red", &Color::red},
        {"green", &Color::green},
        {"cyan", &Color::cyan},
        {"yellow", &Color::yellow},
        {"magenta", &Color::magenta},
        {"orange", &Color::orange},
        {"purple", &Color::purple},
        {"brown", &Color::brown},
        {"darkGray", &Color::darkGray},
        {"lightGray", &Color::lightGray},
        {"gray", &Color::gray},
    };
    std::vector<Color> plain;
    for (const auto& [name, make] : named) {
        plain.push_back(make());
        Color looked;
        ASSERT_TRUE(Color::named(name, looked)) << name;
        EXPECT_EQ(looked, plain.back()) << name;
    }
    EXPECT_EQ(plain[1], Color::deviceGrey(0, 1));
    EXPECT_EQ(plain[0], Color::deviceGrey(0, 0));

    std::vector<std::string> seen;
    Color::setFactoryHook([&](const ColorRequest& request, const Color& proposed) {
        seen.push_back(request.name);
        return proposed;
    });
    for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].second(), plain[i]) << named[i].first;
        // One more entry per round shows that each call asks the hook exactly once; the ASSERT
        // also keeps back() from reading an empty vector.
        ASSERT_EQ(seen.size(), i + 1);
        EXPECT_EQ(seen.back(), named[i].first);
    }
    Color::setFactoryHook(nullptr);
    for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].second(), plain[i]) << named[i].first;
    }
    EXPECT_EQ(seen.size(), named.size()) << "a removed hook is not asked";
}

} // namespace
} // namespace platform
