// CSS transitions of components on virtual time, one display tick being 1/60 s: the timing curve against
// plain bisection, frame counts, which keys animate and where they start, transform frame texts, layout
// following every frame through the real core, interruption, teardown and what the window shows.

#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/animation/VLTransition.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/transform/VLTransform.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace comptest {
namespace {

using platform::Value;

// A duration in milliseconds becomes frames by this tick: 1000 ms are 60 ticks, 100 ms are 6 and
// 50 ms are 3, the counts the tests below expect.
constexpr double kTick = 1.0 / 60;
constexpr double kPi = 3.141592653589793;

// X and Y of the curve through (0, 0), p1, p2, (1, 1), written out here to check the solver against.
struct Curve {
    // The field order matches the argument order of unitBezierp1x, so the same four numbers can be
    // listed once and handed to both. Reordering the fields would silently change every
    // brace-initialised curve here.
    double p1x, p1y, p2x, p2y;
    // One coordinate of a cubic whose end points are 0 and 1: the term of the first end point
    // vanishes and that of the last has the factor 1, so only the two control values are needed.
    // With a = b = 0.25 and s = 0.5 it gives 0.09375 + 0.09375 + 0.125 = 0.3125.
    static double bezier(double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    }
    double x(double s) const { return bezier(p1x, p2x, s); }
    double y(double s) const { return bezier(p1y, p2y, s); }
    // Y where X is x, by plain bisection (X rises on every curve used here).
    double yAt(double xValue) const {
        // X runs from 0 to 1 as s does, so the root lies between these bounds for any input from 0
        // to 1. Only X has to rise; Y may overshoot, as it is evaluated once, after the search.
        double lo = 0, hi = 1;
        // Two hundred halvings are more than a double can resolve, so the loop needs no tolerance
        // and ends with neighbouring bounds. The reference is then far more exact than the solver
        // it judges.
        for (int i = 0; i < 200; ++i) {
            const double mid = (lo + hi) / 2;
            (x(mid) < xValue ? lo : hi) = mid;
        }
        return y((lo + hi) / 2);
    }
};

TEST(TransitionCurveTest, SolverMatchesBisectionOnTheCurve) {
    // For "steep" the x polynomial reduces to 3s² − 2s³, with the slope 6s(1 − s), which is zero
    // at s = 0 and s = 1. The control x values of all four curves lie within 0 and 1, which keeps
    // X rising and the bisection valid.
    const struct {
        const char* name;
        Curve curve;
    } cases[] = {
        {"ease", {0.25, 0.1, 0.25, 1}},
        {"ease-in-out", {0.42, 0, 0.58, 1}},
        // X barely moves near both ends: Newton's steps stall there and bisection takes over.
        {"steep", {0, 0.9, 1, 0.1}},
        {"overshooting", {0.68, -0.55, 0.27, 1.55}},
    };
    auto transition = VLTransition::create();
    for (const auto& c : cases) {
        transition->unitBezierp1x(c.curve.p1x, c.curve.p1y, c.curve.p2x, c.curve.p2y);
        // The 101 sample points include both ends, 0 and 1, where the slope of "steep" vanishes.
        for (int i = 0; i <= 100; ++i) {
            const double x = i / 100.0;
            const double s = transition->solveCurveX(x, 1e-7);
            // Feeding the solved s back through X checks the inversion alone; the limit of 1e-6
            // leaves room for the solver's own 1e-7. The next check covers the whole path from x
            // to y, with a wider limit because the slope of Y can magnify an error in s.
            EXPECT_NEAR(transition->sampleCurveX(s), x, 1e-6) << c.name << " x " << x;
            EXPECT_NEAR(transition->solveWithx(x, 1e-7), c.curve.yAt(x), 1e-5) << c.name << " x " << x;
            // Both sides take the same s, so the solver's error cancels out and only the
            // polynomial for Y is compared. That is why the limit can be as tight as 1e-12.
            EXPECT_NEAR(transition->sampleCurveY(s), c.curve.y(s), 1e-12) << c.name;
        }
    }
    // The derivative is the curve's slope in x.
    transition->unitBezierp1x(0.25, 0.1, 0.25, 1);
    const Curve ease{0.25, 0.1, 0.25, 1};
    for (const double s : {0.1, 0.5, 0.9}) {
        // A central difference: the two samples lie 2e-6 apart, hence the divisor. Its error
        // shrinks with the square of the step, well below the limit of 1e-6.
        EXPECT_NEAR(transition->sampleCurveDerivativeX(s), (ease.x(s + 1e-6) - ease.x(s - 1e-6)) / 2e-6, 1e-6);
    }
    // A tolerance finer than doubles resolve still ends.
    EXPECT_NEAR(transition->solveCurveX(0.3, 1e-30), 0.3, 0.3);
}

// Records every state of a transition after each tick: counter, and the values of the frame drawn.
class TransitionTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        // The core sees a device as wide as the page's screen: page units scale by 0.5 only.
        VLCoreBridge::setDeviceSize({375, 812});
    }
    // A page 375 points wide at 0.5 points per page unit, with a white root holding the boxes.
    Page renderBoxes(const std::vector<std::pair<std::string, Value>>& boxes,
                     const Value& rootStyle = Value::dictionary({{"backgroundColor", "#ffffff"}})) {
        // The stored screen width gives the page its factor: 375 points over 750 page units is
        // 0.5, so a width of 600 reads back from layout as 300.
        Page page = makeViewPage();
        page.instance->storeScreenSize({375, 812});
        std::vector<Value> children;
        for (const auto& [ref, style] : boxes) {
            children.push_back(element("div", ref, style));
        }
        // The copy keeps the caller's style unchanged. Width and height are set after it and so
        // replace any the caller gave: 750 by 1624 units fill the screen of 375 by 812 points.
        Value root = rootStyle.mutableCopy();
        root.asDictionary()->setObject(Value(750), "width");
        root.asDictionary()->setObject(Value(1624), "height");
        render(page, element("div", "_root", root, std::move(children)));
        // Half way between two display frames, so that every step of one tick crosses one frame.
        const double into = now() * 60 - std::floor(now() * 60);
        // Time only moves forward: at 0.2 of a frame it advances by 0.3 of a tick, at 0.7 by 0.8,
        // into the middle of the next frame. Starting on a frame boundary, rounding could let one
        // step cross no frame and the next one two.
        advanceBy(((into < 0.5 ? 0.5 : 1.5) - into) * kTick);
        return page;
    }
    static std::shared_ptr<VLTransition> transitionOf(const std::shared_ptr<VLComponent>& component) {
        // The cast gives null when the component has no transition of this class, and callers that
        // dereference the result rely on there being one.
        return std::dynamic_pointer_cast<VLTransition>(component->transition());
    }
    // Callers read layout values, and in one test a counter still at 0, straight after this
    // returns. It must therefore deliver the update without letting a display frame of the
    // transition pass.
    void update(const Page& page, const std::string& ref, const Value& styles) {
        onComponentThread([&] { VLCoreBridge::callUpdateStyle(page.id(), ref, styles); });
        settle();
    }
    struct Frame {
        uint64_t count;
        Value values;
    };
    // Ticks `ticks` times (or until the transition has finished and reset, when `ticks` is 0) and answers
    // the frames drawn, with the counter after each.
    std::vector<Frame> drawFrames(const std::shared_ptr<VLComponent>& component, int ticks = 0) {
        auto transition = transitionOf(component);
        std::vector<Frame> frames;
        uint64_t last = 0;
        // The counter is read before the first tick, so that only new frames are recorded. After
        // an interruption that keeps counting it starts at 2 and the first frame recorded is 3;
        // after a rollback it starts at 0.
        onComponentThread([&] { last = transition->transitionCount(); });
        // With `ticks` at 0 the bound of 1000 stops a transition that does not finish from hanging
        // the test; the longest run here needs 60 frames.
        for (int i = 0; ticks == 0 ? i < 1000 : i < ticks; ++i) {
            advanceBy(kTick);
            uint64_t count = 0;
            Value values;
            bool finished = false;
            // Counter, values and the finished state are taken in one visit to the component
            // thread, so they belong to the same moment. The values are copied because the
            // transition keeps writing later frames to the same property.
            onComponentThread([&] {
                count = transition->transitionCount();
                values = transition->oldFilterStyles().copy();
                finished = count == 0 && !transition->filterStyles();
            });
            // A tick that draws nothing leaves the counter as it was, and the reset at the end
            // drops it to 0; neither is recorded as a frame. The last frame is seen because its
            // count still stands when the tick is over.
            if (count > last) {
                frames.push_back({count, values});
            }
            // The counter is stored even when it has fallen, so a run that starts again from 1 is
            // recorded too. Keeping the highest count instead would hide its first frames.
            last = count;
            if (ticks == 0 && finished) {
                break;
            }
        }
        return frames;
    }
    static std::vector<double> numbers(const std::vector<Frame>& frames, const std::string& key) {
        std::vector<double> out;
        for (const auto& frame : frames) {
            out.push_back(frame.values[key].doubleValue());
        }
        return out;
    }
    // Reads the layout value on the component thread. The result is in points, so callers scale
    // their expected page units by the page's factor, or divide the result by it.
    double nodeValue(const std::shared_ptr<VLComponent>& component, const std::string& key) {
        double value = 0;
        onComponentThread([&] { value = component->getCssStyleValueForKey(key); });
        return value;
    }
};

TEST_F(TransitionTest, FrameCountsAndProgressFollowTheDurationAndCurve) {
    auto box = [](const char* duration, const char* timing) {
        Value style = Value::dictionary(
            {{"width", 0}, {"height", 10}, {"transitionProperty", "width"}, {"transitionDuration", duration}});
        // A null timing leaves the key out altogether, which tests the default curve rather than
        // an empty value.
        if (timing) {
            style.asDictionary()->setObject(Value(timing), "transitionTimingFunction");
        }
        return style;
    };
    const struct {
        const char* ref;
        const char* duration;
        const char* timing;
        // The expected count is the duration times 60 / 1000: 300 ms give 18 frames. Ten
        // milliseconds are only 0.6 of a frame and still draw one, which must land on the target.
        size_t frames;
    } cases[] = {
        {"d300", "300", "ease", 18},
        {"d10", "10", "ease", 1},
        {"linear", "1000", "linear", 60},
        {"untimed", "1000", nullptr, 60},
        // Seconds are not converted: 0.3 milliseconds is one frame.
        {"seconds", "0.3s", "ease", 1},
    };
    std::vector<std::pair<std::string, Value>> boxes;
    for (const auto& c : cases) {
        boxes.emplace_back(c.ref, box(c.duration, c.timing));
    }
    Page page = renderBoxes(boxes);
    // Every update is sent before the first tick, so all five transitions start together and the
    // single recording loop below catches each from its first frame.
    for (const auto& c : cases) {
        update(page, c.ref, Value::dictionary({{"width", 600}}));
    }
    std::map<std::string, std::vector<double>> widths;
    {
        std::vector<std::shared_ptr<VLComponent>> components;
        for (const auto& c : cases) {
            components.push_back(component(page, c.ref));
        }
        // All run side by side on their own links: record each one's frames tick by tick.
        std::vector<uint64_t> last(components.size(), 0);
        // Seventy ticks are ten more than the longest run needs. A transition that drew too many
        // frames would therefore show up in the size check instead of being cut off by the loop.
        for (int tickIndex = 0; tickIndex < 70; ++tickIndex) {
            advanceBy(kTick);
            onComponentThread([&] {
                for (size_t i = 0; i < components.size(); ++i) {
                    auto transition = transitionOf(components[i]);
                    const uint64_t count = transition->transitionCount();
                    // The same rule as in drawFrames, kept per component: a risen counter means a
                    // new frame, while an unchanged or reset one does not. Short runs thus stop
                    // adding entries while the long ones go on.
                    if (count > last[i]) {
                        widths[cases[i].ref].push_back(transition->oldFilterStyles()["width"].doubleValue());
                    }
                    last[i] = count;
                }
            });
        }
    }
    for (const auto& c : cases) {
        const auto& w = widths[c.ref];
        ASSERT_EQ(w.size(), c.frames) << c.ref;
        EXPECT_DOUBLE_EQ(w.back(), 600) << c.ref << ": the last frame lands on the target";
        for (size_t k = 1; k < w.size(); ++k) {
            EXPECT_GE(w[k], w[k - 1]) << c.ref << " frame " << k;
        }
    }
    // Index k holds frame k + 1, so the first linear frame is already at 10 and the sixtieth at
    // 600. The run without a timing function has a looser limit than the explicit linear one: it
    // need only follow the straight line.
    for (size_t k = 0; k < 60; ++k) {
        EXPECT_NEAR(widths["linear"][k], 600.0 * (k + 1) / 60, 1e-9) << "frame " << k;
        EXPECT_NEAR(widths["untimed"][k], widths["linear"][k], 1e-3) << "frame " << k;
    }
    // Ease moves slowly at first and fast in the middle.
    const Curve ease{0.25, 0.1, 0.25, 1};
    // The loop stops before the eighteenth frame, which was already compared exactly with the
    // target. A limit of 0.01 on a distance of 600 allows an error of about 1.7e-5 in the
    // progress.
    for (size_t k = 0; k + 1 < 18; ++k) {
        EXPECT_NEAR(widths["d300"][k], 600 * ease.yAt((k + 1) / 18.0), 1e-2) << "frame " << k;
    }
    // Layout got the target of every transition.
    for (const auto& c : cases) {
        EXPECT_NEAR(nodeValue(component(page, c.ref), "width"), 300, 1e-3) << c.ref;
    }
}

TEST_F(TransitionTest, PropertyListsSortKeysIntoAnimatedAndAtOnce) {
    const Value timing = Value::dictionary({{"transitionDuration", "100"}, {"transitionTimingFunction", "linear"}});
    auto with = [&](std::initializer_list<std::pair<std::string, Value>> entries) {
        // Each style starts from its own mutable copy; writing into the shared timing would leak
        // one box's keys into the next.
        Value style = timing.mutableCopy();
        for (const auto& [key, value] : entries) {
            style.asDictionary()->setObject(value, key);
        }
        return style;
    };
    Page page = renderBoxes({
        {"both", with({{"width", 100}, {"height", 100}, {"transitionProperty", "width,height"}})},
        {"spaced", with({{"width", 100}, {"height", 100}, {"transitionProperty", "width, height"}})},
        {"instant", Value::dictionary(
                        {{"width", 100}, {"height", 100}, {"transitionProperty", "width"}, {"transitionDuration", 0}})},
        {"fade", with({{"width", 100}, {"height", 100}, {"transitionProperty", "opacity"}})},
    });
    const double scale = page.instance->pixelScaleFactor();
    // Each box in turn: its update, what layout holds before the first frame (keys outside the list and
    // everything of a zero duration are there already), then its frames.
    struct Case {
        // The sizes are in page units and hold before the first frame. For "spaced" they are 100
        // and 200: the list is split at the comma and the space stays with the second name, so
        // "height" is not matched, applies at once and does not appear in any frame.
        const char* ref;
        Value update;
        double width, height;
        std::vector<std::string> animated;
        std::vector<std::string> notAnimated;
    } cases[] = {
        {"both", Value::dictionary({{"width", 400}, {"height", 200}}), 100, 100, {"width", "height"}, {}},
        {"spaced", Value::dictionary({{"width", 400}, {"height", 200}}), 100, 200, {"width"}, {"height"}},
        {"instant", Value::dictionary({{"width", 400}, {"height", 200}}), 400, 200, {}, {"width", "height"}},
        {"fade", Value::dictionary({{"opacity", 1}, {"height", 60}}), 100, 60, {"opacity"}, {"height"}},
    };
    std::map<std::string, std::vector<Frame>> drawn;
    for (const auto& c : cases) {
        auto box = component(page, c.ref);
        update(page, c.ref, c.update);
        // These checks have to come before drawFrames: an animated key still shows its start
        // value, while a key applied at once already shows its target. One tick later the animated
        // ones would have moved.
        EXPECT_NEAR(nodeValue(box, "width"), c.width * scale, 1e-3) << c.ref;
        EXPECT_NEAR(nodeValue(box, "height"), c.height * scale, 1e-3) << c.ref;
        onComponentThread([&] { EXPECT_EQ(transitionOf(box)->transitionCount(), 0u) << c.ref; });
        // A fixed number of ticks serves all four cases, including the one without frames. Runs of
        // 100 ms take six of the ten, so any surplus frame would fall into the remaining four and
        // be counted.
        drawn[c.ref] = drawFrames(box, 10);
        EXPECT_EQ(drawn[c.ref].size(), c.animated.empty() ? 0u : 6u) << c.ref;
        for (const auto& frame : drawn[c.ref]) {
            for (const auto& key : c.animated) {
                EXPECT_TRUE(frame.values[key]) << c.ref << " " << key;
            }
            for (const auto& key : c.notAnimated) {
                EXPECT_FALSE(frame.values[key]) << c.ref << " " << key;
            }
        }
    }
    const auto& both = drawn["both"];
    ASSERT_EQ(both.size(), 6u);
    // The width moves by 300 / 6 = 50 a frame, whole numbers that can be compared exactly. The
    // height moves by 100 / 6, which a double cannot hold exactly, so it is checked with a limit.
    EXPECT_EQ(numbers(both, "width"), (std::vector<double>{150, 200, 250, 300, 350, 400}));
    const auto heights = numbers(both, "height");
    for (size_t k = 0; k < heights.size(); ++k) {
        EXPECT_NEAR(heights[k], 100 + 100.0 * (k + 1) / 6, 1e-9) << "frame " << k;
    }
    EXPECT_DOUBLE_EQ(drawn["spaced"].back().values["width"].doubleValue(), 400);
    // No opacity style: the first transition starts from 0.
    const auto& fade = drawn["fade"];
    ASSERT_EQ(fade.size(), 6u);
    EXPECT_NEAR(fade.front().values["opacity"].doubleValue(), 1.0 / 6, 1e-9);
    EXPECT_DOUBLE_EQ(fade.back().values["opacity"].doubleValue(), 1);
    EXPECT_DOUBLE_EQ(component(page, "fade")->opacity(), 1);
    EXPECT_NEAR(nodeValue(component(page, "both"), "height"), 200 * scale, 1e-3);
}

// Shows every colour as its complement in the dark scheme.
class InvertingDarkScheme : public VLDarkSchemeProtocol {
public:
    // Inversion stays off by default, so only the component on which the test calls
    // setInvertForDarkScheme is meant to animate between inverted colours.
    bool defaultInvertValueForRootComponent() override { return false; }
    void configureView(const std::shared_ptr<platform::View>&, const std::shared_ptr<VLComponent>&) override {}
    // The value must be a colour handle, as it is dereferenced without a check. Each colour
    // channel becomes 1 minus itself and alpha is kept: black turns into white, and red (1, 0, 0)
    // into cyan (0, 1, 1).
    Value getInvertedColorFor(const Value& color, int64_t, const Value&) override {
        const auto rgba = color.asHandle<platform::Color>()->rgba();
        return Value::handle(
            std::make_shared<platform::Color>(platform::Color::rgba(1 - rgba[0], 1 - rgba[1], 1 - rgba[2], rgba[3])),
            "UIColor");
    }
};

TEST_F(TransitionTest, TheSchemeDecidesWhichBackgroundAnimates) {
    VLHandlerFactory::registerHandler<VLDarkSchemeProtocol>(std::make_shared<InvertingDarkScheme>());
    const Value plain = Value::dictionary({{"width", 100},
                                           {"height", 100},
                                           {"backgroundColor", "#000000"},
                                           {"transitionProperty", "backgroundColor"},
                                           {"transitionDuration", "50"},
                                           {"transitionTimingFunction", "linear"}});
    Page page = renderBoxes({{"inverted", plain},
                             {"box", Value::dictionary({{"width", 100},
                                                        {"height", 100},
                                                        {"backgroundColor", "#000000"},
                                                        {"vellDarkSchemeBackgroundColor", "#000000"},
                                                        {"transitionProperty", "backgroundColor"},
                                                        {"transitionDuration", "50"},
                                                        {"transitionTimingFunction", "linear"}})}});
    // The scheme is switched after rendering and before the first update, so each update below is
    // judged by the scheme in force when it arrives.
    page.instance->storeSchemeName("dark");
    auto box = component(page, "box");

    // The dark variant in the styles wins in the dark scheme: the plain background applies at once.
    update(page, "box", Value::dictionary({{"backgroundColor", "#ff0000"}}));
    EXPECT_EQ(box->styleBackgroundColor(), platform::Color::rgba(1, 0, 0, 1));
    // Five ticks are more than the three frames of a 50 ms transition, so a plain background that
    // did animate would be caught here.
    for (const auto& frame : drawFrames(box, 5)) {
        EXPECT_FALSE(frame.values["backgroundColor"]);
    }

    update(page, "box", Value::dictionary({{"vellDarkSchemeBackgroundColor", "#0000ff"}}));
    const auto frames = drawFrames(box);
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& frame : frames) {
        texts.push_back(frame.values["vellDarkSchemeBackgroundColor"].stringValue());
    }
    // Blue rises from 0 to 255 in thirds: 85 is 55 in hexadecimal, 170 is aa, and the third frame
    // is the target itself.
    EXPECT_EQ(texts, (std::vector<std::string>{"#000055", "#0000aa", "#0000ff"}));
    EXPECT_EQ(box->darkSchemeBackgroundColor(), platform::Color::rgba(0, 0, 1, 1));

    // In the light scheme the dark variant is no longer animated.
    page.instance->storeSchemeName("light");
    update(page, "box", Value::dictionary({{"vellDarkSchemeBackgroundColor", "#00ff00"}}));
    // The key must not appear in any frame, yet the check after the loop finds the new colour on
    // the component: it was applied at once, not dropped.
    for (const auto& frame : drawFrames(box, 5)) {
        EXPECT_FALSE(frame.values["vellDarkSchemeBackgroundColor"]);
    }
    EXPECT_EQ(box->darkSchemeBackgroundColor(), platform::Color::rgba(0, 1, 0, 1));

    // A component that inverts its colours in the dark scheme moves between the inverted colours: from
    // white to cyan for black to red.
    page.instance->storeSchemeName("dark");
    auto inverted = component(page, "inverted");
    inverted->setInvertForDarkScheme(true);
    update(page, "inverted", Value::dictionary({{"backgroundColor", "#ff0000"}}));
    texts.clear();
    for (const auto& frame : drawFrames(inverted)) {
        texts.push_back(frame.values["backgroundColor"].stringValue());
    }
    // Only the red channel differs between white and cyan, falling from 255 through 170 and 85 to
    // 0. The frames carry inverted colours under the plain background key, not under that of the
    // dark variant.
    EXPECT_EQ(texts, (std::vector<std::string>{"#aaffff", "#55ffff", "#00ffff"}));
}

TEST_F(TransitionTest, TransformFramesCarryEveryPartOfTheTarget) {
    const Value timing = Value::dictionary(
        {{"transitionProperty", "transform"}, {"transitionDuration", "100"}, {"transitionTimingFunction", "linear"}});
    auto with = [&](const char* transform) {
        Value style = timing.mutableCopy();
        style.asDictionary()->setObject(Value(100), "width");
        style.asDictionary()->setObject(Value(100), "height");
        // A null text leaves the box without a transform, so its first transition starts from no
        // rotation and no translation.
        if (transform) {
            style.asDictionary()->setObject(Value(transform), "transform");
        }
        return style;
    };
    Page page = renderBoxes({{"turn", with(nullptr)},
                             {"scaled", with("scale(2)")},
                             {"z", with("rotateZ(10deg)")},
                             {"moved", with(nullptr)}});
    auto texts = [&](const char* ref, const char* transform) {
        update(page, ref, Value::dictionary({{"transform", transform}}));
        std::vector<std::string> out;
        for (const auto& frame : drawFrames(component(page, ref))) {
            out.push_back(frame.values["transform"].stringValue());
        }
        return out;
    };
    // Each function in a frame's text is preceded by a space. As regex_match must consume the
    // whole text, the pattern also proves that the rotation is the only function written.
    const std::regex singleRotate(R"( rotate\((-?[0-9.]+)deg\))");
    const auto turn = texts("turn", "rotate(90deg)");
    ASSERT_EQ(turn.size(), 6u);
    for (size_t k = 0; k < turn.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(turn[k], match, singleRotate)) << turn[k];
        // Ninety degrees over six frames are 15 a frame: 15 in the first, 90 in the last.
        EXPECT_NEAR(std::stod(match[1]), 15.0 * (k + 1), 1e-4) << turn[k];
    }

    // The scale the target keeps is in every frame.
    const auto scaled = texts("scaled", "scale(2) rotate(90deg)");
    ASSERT_EQ(scaled.size(), 6u);
    for (size_t k = 0; k < scaled.size(); ++k) {
        // The text is parsed back instead of matched, so the test depends on what the frame means
        // and not on the order in which its functions are written.
        auto parsed = VLTransform::initWithCSSValue(Value(scaled[k]), Value(), page.instance);
        EXPECT_FLOAT_EQ(parsed->scaleX(), 2) << scaled[k];
        EXPECT_FLOAT_EQ(parsed->scaleY(), 2) << scaled[k];
        EXPECT_NEAR(parsed->rotateAngle(), kPi / 2 * (k + 1) / 6, 1e-5) << scaled[k];
    }
    // This reads the component's transform after the run has finished and its styles were reset,
    // so it shows what remains and not the last frame text.
    auto shown = std::dynamic_pointer_cast<VLTransform>(component(page, "scaled")->transform());
    ASSERT_TRUE(shown);
    EXPECT_FLOAT_EQ(shown->scaleX(), 2) << "the view keeps the scale after the transition";
    EXPECT_NEAR(shown->rotateAngle(), kPi / 2, 1e-5);

    // The function keeps its name: a target given as rotateZ must not come back as rotate. The
    // start of 10 degrees comes from the box's own style, giving 15 in the first frame and 40 in
    // the last.
    const std::regex singleZ(R"( rotateZ\((-?[0-9.]+)deg\))");
    const auto z = texts("z", "rotateZ(40deg)");
    ASSERT_EQ(z.size(), 6u);
    for (size_t k = 0; k < z.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(z[k], match, singleZ)) << z[k];
        EXPECT_NEAR(std::stod(match[1]), 10 + 5.0 * (k + 1), 1e-4) << z[k];
    }

    // Translations move in points and are written back in page units.
    const auto moved = texts("moved", "translateX(60px) translateY(50%)");
    ASSERT_EQ(moved.size(), 6u);
    // The x target of 60 page units is 30 points at the factor 0.5. It moves by 5 points a frame,
    // and each step is written back as 10px.
    const std::regex translation(R"( translateX\(([-0-9.]+)px\) translateY\(([-0-9.]+)px\))");
    for (size_t k = 0; k < moved.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(moved[k], match, translation)) << moved[k];
        EXPECT_NEAR(std::stod(match[1]), 10.0 * (k + 1), 1e-4) << moved[k];
        // A percentage moves on its number, as if it were points.
        EXPECT_NEAR(std::stod(match[2]), 50.0 * (k + 1) / 6 / page.instance->pixelScaleFactor(), 1e-4) << moved[k];
    }
}

TEST_F(TransitionTest, LayoutFollowsEveryFrameThroughTheCore) {
    // In a row the neighbour begins where the box ends, so its x equals the box's width. A stale
    // layout would therefore show in a component that has no transition of its own.
    Page page = renderBoxes({{"box", Value::dictionary({{"width", 100},
                                                        {"height", 100},
                                                        {"transitionProperty", "width"},
                                                        {"transitionDuration", "1000"},
                                                        {"transitionTimingFunction", "linear"}})},
                             {"next", Value::dictionary({{"width", 50}, {"height", 50}})}},
                            Value::dictionary({{"flexDirection", "row"}}));
    auto box = component(page, "box");
    auto next = component(page, "next");
    const double scale = page.instance->pixelScaleFactor();
    update(page, "box", Value::dictionary({{"width", 400}}));
    for (int k = 1; k <= 60; ++k) {
        // Exactly one frame per pass keeps k in step with the counter. The page tick further down
        // must not cross another transition frame, or the next width would run ahead of the
        // expected one.
        ASSERT_EQ(drawFrames(box, 1).size(), 1u) << "frame " << k;
        // The width grows by 300 / 60 = 5 units, or 2.5 points, a frame: 52.5 points after the
        // first and 200 after the last.
        const double expected = (100 + 300.0 * k / 60) * scale;
        EXPECT_NEAR(nodeValue(box, "width"), expected, 1e-3) << "frame " << k;
        // The next display tick lays the page out with this frame: the neighbour moves along.
        tick(page);
        settle();
        // Frames are laid on the device's pixel grid (a third of a point).
        EXPECT_NEAR(next->calculatedFrame().origin.x, expected, 1.0 / 6 + 1e-9) << "frame " << k;
        // Rounding to the nearest third of a point moves an edge by at most half of that, a sixth;
        // the extra 1e-9 absorbs floating-point noise. The layout value above is not rounded and
        // so has the tighter limit.
        EXPECT_NEAR(box->view()->frame().size.width, expected, 1.0 / 6 + 1e-9) << "frame " << k;
    }
}

TEST_F(TransitionTest, InterruptionContinuesFromTheLastFrameOrKeepsCounting) {
    const Value style = Value::dictionary({{"width", 100},
                                           {"height", 100},
                                           {"transitionProperty", "width"},
                                           {"transitionDuration", "1000"},
                                           {"transitionTimingFunction", "linear"}});
    Page page = renderBoxes({{"late", style}, {"early", style}});
    auto late = component(page, "late");
    auto early = component(page, "early");
    update(page, "late", Value::dictionary({{"width", 400}}));

    // After frame 10 the running transition rolls back: the next starts at frame 10's value, counting
    // its 60 frames afresh.
    const auto first = drawFrames(late, 10);
    ASSERT_EQ(first.size(), 10u);
    // Ten of 60 frames cover 300 × 10 / 60 = 50 units, which puts the width at 150 when the next
    // update arrives.
    EXPECT_DOUBLE_EQ(first.back().values["width"].doubleValue(), 150);
    update(page, "late", Value::dictionary({{"width", 200}}));
    const auto second = drawFrames(late);
    ASSERT_EQ(second.size(), 60u);
    EXPECT_EQ(second.front().count, 1u);
    // The first frame of the new run adds one sixtieth of the way from 150 to 200. A start from
    // the earlier target of 400 would give a falling width instead.
    EXPECT_NEAR(second.front().values["width"].doubleValue(), 150 + 50.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(second.back().values["width"].doubleValue(), 200);

    // After frame 2 the counter goes on from 2: the new quantity (from the styles' target 400 to 200) is
    // written after the kept one and gets the 58 frames left.
    update(page, "early", Value::dictionary({{"width", 400}}));
    // This box is first updated after the other has finished, because drawFrames advances the time
    // for both and would have carried it past its second frame.
    ASSERT_EQ(drawFrames(early, 2).size(), 2u);
    update(page, "early", Value::dictionary({{"width", 200}}));
    const auto rest = drawFrames(early);
    ASSERT_EQ(rest.size(), 58u);
    EXPECT_EQ(rest.front().count, 3u);
    // The kept counter also sets the progress: the first new frame is number 3 of 60, so the value
    // is 400 − 200 × 3 / 60 = 390.
    EXPECT_NEAR(rest.front().values["width"].doubleValue(), 400 - 200 * 3.0 / 60, 1e-9);
    EXPECT_DOUBLE_EQ(rest.back().values["width"].doubleValue(), 200);
    EXPECT_NEAR(nodeValue(early, "width"), 200 * page.instance->pixelScaleFactor(), 1e-3);
}

// As the animation module prepares one for a layout animation: no options, the target and start values
// set beforehand, timing in the handed styles, and no owner but its own progress.
TEST_F(TransitionTest, APreparedTransitionAnimatesItsFilterStylesWithoutAnOwner) {
    Page page = renderBoxes({{"box", Value::dictionary({{"width", 100}, {"height", 100}})}});
    auto box = component(page, "box");
    std::weak_ptr<VLTransition> weak;
    onComponentThread([&] {
        // The only strong reference in the test is local to this block. Once the block ends, the
        // running transition has to stay alive by itself, and the weak pointer shows when it lets
        // go.
        auto prepared = VLTransition::create();
        // The filter styles hold the target and the old filter styles the start. One is a number
        // and the other a text, so both forms have to be read as numbers.
        prepared->setFilterStyles(Value::dictionary({{"width", 400}}));
        prepared->setOldFilterStyles(Value::dictionary({{"width", "100"}}));
        // The styles handed over below contain only the timing, so the component's own width has
        // to be given the target separately.
        box->_modifyStyles(Value::dictionary({{"width", 400}}));
        prepared->_handleTransitionWithStyles(
            Value::dictionary(
                {{"transitionDuration", 100}, {"transitionDelay", 0}, {"transitionTimingFunction", "linear"}}),
            {}, box);
        weak = prepared;
    });
    const double scale = page.instance->pixelScaleFactor();
    std::vector<double> widths;
    // The run takes six of the eight ticks; the other two show that the width stays at its target
    // and give the transition time to be released. Layout is read instead of the counter, since
    // there is no owner through which to reach the transition.
    for (int i = 0; i < 8; ++i) {
        advanceBy(kTick);
        widths.push_back(nodeValue(box, "width") / scale);
    }
    EXPECT_NEAR(widths[0], 150, 1e-3);
    EXPECT_NEAR(widths[5], 400, 1e-3);
    EXPECT_NEAR(widths[7], 400, 1e-3);
    EXPECT_TRUE(weak.expired()) << "released after its last frame";
}

TEST_F(TransitionTest, ATornDownOrReleasedComponentsLinkIsInvalidated) {
    const Value style = Value::dictionary({{"width", 100},
                                           {"height", 100},
                                           {"transitionProperty", "width"},
                                           {"transitionDuration", "1000"},
                                           {"transitionTimingFunction", "linear"}});
    // Both ways of ending run on a fresh page, with the transition stopped at frame 3 of 60, so
    // that its link is certainly still in use.
    for (const bool unloadPage : {true, false}) {
        Page page = renderBoxes({{"box", style}});
        update(page, "box", Value::dictionary({{"width", 400}}));
        std::weak_ptr<VLTransition> weak;
        // The link is held strongly and the transition weakly: the link can still be asked whether
        // it is valid after its transition is gone, and the test does not itself keep the
        // transition alive.
        std::shared_ptr<platform::DisplayLink> link;
        {
            // The component and transition pointers live in this block alone. Left in scope, they
            // would keep both alive and the later check for release would fail.
            auto box = component(page, "box");
            ASSERT_EQ(drawFrames(box, 3).size(), 3u);
            auto transition = transitionOf(box);
            weak = transition;
            onComponentThread([&] { link = transition->transitionDisplayLink(); });
            ASSERT_TRUE(link && link->isValid());
        }
        if (unloadPage) {
            onComponentThread([&] { page.manager->unload(); });
        } else {
            onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), "box"); });
            tick(page);
        }
        settle();
        EXPECT_FALSE(link->isValid()) << (unloadPage ? "unloaded" : "removed");
        // A transition that something still holds must also have stopped: ten more ticks may not
        // change its counter. Release itself is required only for the removed element, not after
        // unloading the page.
        if (auto transition = weak.lock()) {
            uint64_t count = 0;
            onComponentThread([&] { count = transition->transitionCount(); });
            for (int i = 0; i < 10; ++i) {
                advanceBy(kTick);
            }
            onComponentThread([&] { EXPECT_EQ(transition->transitionCount(), count) << "no more frames"; });
        }
        if (!unloadPage) {
            EXPECT_TRUE(weak.expired()) << "a released component's transition goes with it";
        }
    }
}

TEST_F(TransitionTest, TheWindowShowsTheMiddleFrameAndThenTheTarget) {
    Page page = renderBoxes({{"box", Value::dictionary({{"width", 100},
                                                        {"height", 200},
                                                        {"backgroundColor", "#ff0000"},
                                                        {"transitionProperty", "width,backgroundColor"},
                                                        {"transitionDuration", "1000"},
                                                        {"transitionTimingFunction", "linear"}})}});
    auto box = component(page, "box");
    // The order matters: the page tick and settle bring the new frames to the views, the layout
    // pass then places them, and only after that is the window drawn. At scale 1 a pixel equals a
    // point, so positions in page units are halved.
    auto snapshot = [&] {
        tick(page);
        settle();
        platform::ViewLayoutPass::runNow();
        return platform::Compositor::snapshot(*window_->layer(), {375, 812}, 1)->bitmap();
    };
    // Two steps per channel allow for rounding in the colours and in the compositor; alpha has to
    // be exactly opaque.
    auto near = [](platform::Pixel pixel, int red, int green, int blue) {
        return std::abs(pixel.red - red) <= 2 && std::abs(pixel.green - green) <= 2 &&
               std::abs(pixel.blue - blue) <= 2 && pixel.alpha == 255;
    };
    const platform::Bitmap start = snapshot();
    // The box is 100 units wide, so its right edge lies at 50 points: x = 40 falls inside it and x
    // = 60 on the white root.
    EXPECT_TRUE(near(start.pixel(40, 50), 255, 0, 0));
    EXPECT_TRUE(near(start.pixel(60, 50), 255, 255, 255));

    update(page, "box", Value::dictionary({{"width", 300}, {"backgroundColor", "#0000ff"}}));
    ASSERT_EQ(drawFrames(box, 30).size(), 30u);
    // Half way: 200 page units (100 points) wide, half red and half blue.
    const platform::Bitmap middle = snapshot();
    // At 100 points wide and 100 high, x = 95 is just inside the right edge and x = 105 just
    // outside; y = 105 lies just below the box. Red and blue both stand at 127.5, so either
    // rounding fits the limit.
    const platform::Pixel inside = middle.pixel(95, 50);
    EXPECT_TRUE(near(inside, 128, 0, 128)) << int(inside.red) << "," << int(inside.green) << "," << int(inside.blue);
    EXPECT_TRUE(near(middle.pixel(105, 50), 255, 255, 255));
    EXPECT_TRUE(near(middle.pixel(95, 105), 255, 255, 255)) << "the height stays";

    // Draws the remaining 30 frames up to the reset. The target of 300 units puts the edge at 150
    // points, between the two pixels checked below.
    drawFrames(box);
    const platform::Bitmap end = snapshot();
    EXPECT_TRUE(near(end.pixel(145, 50), 0, 0, 255));
    EXPECT_TRUE(near(end.pixel(155, 50), 255, 255, 255));
}

} // namespace
} // namespace comptest
