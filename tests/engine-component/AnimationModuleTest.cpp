// The page module "animation" on real views, layers and transactions under virtual time: its result table
// (argument errors, unknown references, success, animations removed early, views not on screen), the layer
// animations it builds from target styles, values applied at once without a duration, the size growing
// from the top left corner, layout animations through a transition, and the results of two calls.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/animation/VLAnimationModule.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/transform/VLTransform.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/handler/VLDarkSchemeProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/FakeHandlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>

namespace comptest {
namespace {

using platform::Value;

// Fixture for the module's tests. call() invokes the method as a script would, the fake bridge
// collects the answers, and outcome() turns the answer for one callback id into text. Lengths in
// styles go through units(), so the tests can state what they expect in points.
class AnimationModuleTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        // The bridge must be in place before the defaults are registered, because the first test
        // reads the "registerModules" calls it recorded.
        bridge_ = vltest::FakeBridgeManager::install();
        VLSDKEngine::registerDefaults();
        // The core sees a device as wide as the pages' screen, whatever an earlier test left it at.
        deviceSize_ = VLCoreBridge::getDeviceSize();
        VLCoreBridge::setDeviceSize({375, 812});
    }
    void TearDown() override {
        // The base is torn down first, while the bridge and the device size its pages were made
        // with are still there. The size is kept by the core beyond this test, so it is put back
        // afterwards.
        ComponentBaseTest::TearDown();
        VLCoreBridge::setDeviceSize(deviceSize_);
        bridge_.reset();
    }

    // A page with boxes "a" and "b" of 100 × 50 points at (20, 30) and (20, 130), "a" with further styles.
    Page boxPage(const Value& aStyles = Value::dictionary()) {
        Page page = makeViewPage();
        page.instance->storeScreenSize({375, 812});
        // units() divides by this factor, so lengths for a page's styles must be computed after
        // the page is made. With a factor of 0.5, for example, 100 points are 200 page units.
        factor_ = page.instance->pixelScaleFactor();
        auto box = [&](double top) {
            return Value::dictionary({{"position", "absolute"},
                                      {"left", units(20)},
                                      {"top", units(top)},
                                      {"width", units(100)},
                                      {"height", units(50)}});
        };
        Value a = box(30);
        // A further style with the same key as one of the box's own replaces it.
        for (const auto& [key, value] : aStyles.asDictionary()->allEntries()) {
            a.asDictionary()->setObject(value, key);
        }
        render(page,
               element("div", "_root", Value::dictionary(), {element("div", "a", a), element("div", "b", box(130))}));
        return page;
    }
    // Page units of a length in points.
    double units(double points) const { return points / factor_; }
    // Calls the module through the registry as a page script would; the callback id names the answer.
    void call(const Page& page, const Value& ref, const Value& args, const std::string& callbackId) {
        // The three arguments are the ref, the animation's arguments and the callback id, in the
        // order of the selector "transition:args:callback:".
        VLModuleMethod("animation", "transition", Value::array({ref, args, Value(callbackId)}), Value::dictionary(),
                       page.instance)
            .invoke();
    }
    // The answers given to the callback id so far.
    std::vector<vltest::FakeBridgeManager::Answer> answersTo(const std::string& callbackId) const {
        std::vector<vltest::FakeBridgeManager::Answer> found;
        for (const auto& answer : bridge_->answers()) {
            if (answer.funcId == callbackId) {
                found.push_back(answer);
            }
        }
        return found;
    }
    // "Success: Success", "Fail: Animation did not complete", or "" while unanswered.
    std::string outcome(const std::string& callbackId) const {
        auto answers = answersTo(callbackId);
        // An unanswered call is a normal result here, not a failure: tests compare with "" to show
        // that an answer has not come too early.
        if (answers.empty()) {
            return "";
        }
        // Reading the outcome also checks that the callback was answered once and is not kept
        // alive for more.
        EXPECT_EQ(answers.size(), 1u) << callbackId << " is answered once";
        EXPECT_FALSE(answers[0].keepAlive);
        return answers[0].params["result"].stringValue() + ": " + answers[0].params["message"].stringValue();
    }
    std::shared_ptr<platform::Layer> layerOf(const Page& page, const std::string& ref) {
        auto box = component(page, ref);
        EXPECT_TRUE(box && box->isViewLoaded());
        return box ? box->layer() : nullptr;
    }
    // Durations and delays are in milliseconds, while the virtual clock counts seconds: 300 here
    // ends after advanceBy(0.3). The extra pairs add options such as "delay" and "needLayout".
    static Value args(const Value& styles, double duration,
                      std::initializer_list<std::pair<std::string, Value>> extra = {}) {
        Value arguments = Value::dictionary({{"styles", styles}, {"duration", duration}});
        for (const auto& [key, value] : extra) {
            arguments.asDictionary()->setObject(value, key);
        }
        return arguments;
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    double factor_ = 1;
    platform::Size deviceSize_;
};

TEST_F(AnimationModuleTest, TheModuleIsRegisteredAsAnimationWithOneAsynchronousMethod) {
    auto clazz = VLClassObject::named("VLAnimationModule");
    ASSERT_TRUE(clazz);
    // Has to stop the test on failure, since the next line takes the first entry without a check.
    ASSERT_EQ(clazz->table().entries().size(), 1u);
    const VLExportEntry& entry = clazz->table().entries()[0];
    EXPECT_EQ(entry.selector, "transition:args:callback:");
    EXPECT_EQ(entry.kind, VLExportEntry::Kind::Async);
    // The default modules announce "animation" with the script's name of the method (beside the built-ins).
    Value methods;
    // Modules may be announced over several calls, so all of them are searched. If none names
    // "animation", the value stays null and the array check below fails.
    for (const auto& registration : bridge_->callsNamed("registerModules")) {
        if (Value announced = registration["modules"]["animation"]) {
            methods = announced;
        }
    }
    ASSERT_TRUE(methods.isArray());
    EXPECT_TRUE(methods.asArray()->containsObject(Value("transition"))) << methods.description();
}

// Gives NaN for a missing value or one that is not a double. NaN is not equal or near to any
// number, so the comparison fails in the test instead of the access crashing.
double number(const std::optional<platform::AnimationValue>& value) {
    const double* held = value ? std::get_if<double>(&*value) : nullptr;
    return held ? *held : std::nan("");
}

TEST_F(AnimationModuleTest, ResultTable) {
    Page page = boxPage();
    // This page's root view is put into no window, so its boxes are not on screen and take the
    // module's other way of timing the answer.
    Page hidden = makePage();
    hidden.instance->setRootView(platform::View::create(platform::Rect(0, 0, 375, 812)));
    render(hidden, element("div", "_root", Value::dictionary(), {element("div", "a", Value::dictionary())}));
    const Value fade = Value::dictionary({{"opacity", 0.5}});
    // One row of the table. With a delay of 100 and a duration of 200 the answer is due at 0.3 s
    // on screen; off screen, a delay of 500 is ignored and a duration of 200 answers at 0.2 s.
    struct Case {
        const char* name;
        bool onScreen;
        Value ref;
        Value args;
        double answeredAfter; // seconds of virtual time; 0: at once
        const char* outcome;
    };
    const Case cases[] = {
        {"ref not text", true, Value(7), args(fade, 300), 0, "Fail: Argument type error."},
        {"args not a dictionary", true, Value("a"), Value("styles"), 0, "Fail: Argument type error."},
        {"unknown ref", true, Value("nosuch@x"), args(fade, 300), 0, "Fail: No component find for ref:nosuch@x"},
        {"success after the duration", true, Value("a"), args(fade, 300), 0.3, "Success: Success"},
        {"the part before @ names the ref", true, Value("b@list@3"), args(fade, 300), 0.3, "Success: Success"},
        {"the delay delays the answer on screen", true, Value("a"), args(fade, 200, {{"delay", 100}}), 0.3,
         "Success: Success"},
        {"no styles answer at once", true, Value("a"), args(Value::dictionary(), 300), 0, "Success: Success"},
        {"not on screen: after the duration, without the delay", false, Value("a"), args(fade, 200, {{"delay", 500}}),
         0.2, "Success: Success"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The bridge keeps earlier answers, so each case needs an id of its own.
        const std::string id = "cb" + std::to_string(++n);
        call(c.onScreen ? page : hidden, c.ref, c.args, id);
        settle();
        const double start = now();
        // Brackets the due time by 10 ms on each side: for 0.3 s there must be no answer at 0.29 s
        // and one at 0.31 s.
        if (c.answeredAfter > 0) {
            advanceBy(c.answeredAfter - 0.01);
            EXPECT_EQ(outcome(id), "") << c.name << ": not before its time";
            advanceBy(0.02);
        }
        EXPECT_EQ(outcome(id), c.outcome) << c.name << " (answered " << now() - start << " s after the call)";
        // Every animation of the case is over before the next one starts.
        advanceBy(1);
    }
}

TEST_F(AnimationModuleTest, OpacityFadesFromTheLayersValueAndTheModelKeepsTheEnd) {
    Page page = boxPage(Value::dictionary({{"opacity", 0.8}}));
    auto layer = layerOf(page, "a");
    // The target is given as text, as a script may do, and must arrive in the animation as the
    // number 0.2.
    call(page, "a", args(Value::dictionary({{"opacity", "0.2"}}), 300), "fade");
    settle();
    auto animation = std::dynamic_pointer_cast<const platform::BasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(number(animation->fromValue()), 0.8);
    EXPECT_DOUBLE_EQ(number(animation->toValue()), 0.2);
    EXPECT_DOUBLE_EQ(animation->duration(), 0.3);
    // The finished animation stays on the layer, holding its last value, until the delegate
    // removes it.
    EXPECT_FALSE(animation->isRemovedOnCompletion());
    EXPECT_EQ(animation->fillMode(), platform::FillMode::Forwards);
    advanceBy(0.15);
    const double middle = layer->presentation()->opacity();
    // Only the bounds are checked half way, so the test does not depend on the timing curve.
    EXPECT_LT(middle, 0.8);
    EXPECT_GT(middle, 0.2);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.2) << "the model holds the end from the start";
    // Brings the clock to 0.35 s, past the end at 0.3 s.
    advanceBy(0.2);
    EXPECT_EQ(outcome("fade"), "Success: Success");
    EXPECT_TRUE(layer->animationKeys().empty()) << "the delegate takes the animation off at its stop";
    EXPECT_DOUBLE_EQ(layer->presentation()->opacity(), 0.2);
}

TEST_F(AnimationModuleTest, AnAnimationRemovedEarlyDidNotComplete) {
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    // Two styles make two layer animations but one answer, which has to wait for both and reports
    // failure if either was cut short.
    call(page, "a", args(Value::dictionary({{"opacity", 0.5}, {"backgroundColor", "#ff0000"}}), 300), "cut");
    settle();
    advanceBy(0.1);
    layer->removeAnimation("opacity");
    settle();
    EXPECT_EQ(outcome("cut"), "") << "the background animation still runs";
    // The clock is now at 0.35 s: the background animation has ended normally, yet the opacity's
    // early removal decides the result.
    advanceBy(0.25);
    EXPECT_EQ(outcome("cut"), "Fail: Animation did not complete");
}

TEST_F(AnimationModuleTest, TwoCallsOnOnePageEachGetTheirOwnResult) {
    Page page = boxPage();
    call(page, "a", args(Value::dictionary({{"opacity", 0.5}}), 300), "first");
    call(page, "b", args(Value::dictionary({{"opacity", 0.5}}), 300), "second");
    settle();
    advanceBy(0.1);
    // The second call has this one animation, so removing it settles that call's answer at once,
    // while the first call runs on.
    layerOf(page, "b")->removeAnimation("opacity");
    settle();
    EXPECT_EQ(outcome("second"), "Fail: Animation did not complete");
    advanceBy(0.25);
    EXPECT_EQ(outcome("first"), "Success: Success") << "the other call's failure is not this call's";

    // A later call on the same key path replaces the earlier's animation: the earlier did not complete,
    // the later did, and its animation is not taken off by the earlier's stop.
    call(page, "a", args(Value::dictionary({{"opacity", 1}}), 300), "replaced");
    settle();
    advanceBy(0.1);
    // Replaces the animation under the same key 0.1 s into its run. The first call is then
    // answered as not completed, and the new animation must survive the handling of that stop.
    call(page, "a", args(Value::dictionary({{"opacity", 0.3}}), 300), "replacing");
    settle();
    EXPECT_EQ(outcome("replaced"), "Fail: Animation did not complete");
    EXPECT_TRUE(layerOf(page, "a")->animationForKey("opacity"));
    // Counted from the second call, whose full 0.3 s begin anew.
    advanceBy(0.35);
    EXPECT_EQ(outcome("replacing"), "Success: Success");
}

TEST_F(AnimationModuleTest, DurationZeroAppliesTheFinalValuesAtOnce) {
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    call(page, "a",
         args(Value::dictionary({{"opacity", 0.3}, {"backgroundColor", "#00ff00"}, {"transform", "rotate(90deg)"}}), 0),
         "now");
    // No time is advanced: settling alone must apply the values and deliver the answer.
    settle();
    EXPECT_EQ(outcome("now"), "Success: Success");
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.3);
    EXPECT_EQ(layer->backgroundColor(), platform::Color::rgba(0, 1, 0, 1));
    // m12 holds the sine of the angle, which is 1 for 90 degrees.
    EXPECT_NEAR(layer->transform().m12, 1, 1e-6) << "a quarter turn";
}

TEST_F(AnimationModuleTest, TransformsAnimateThePartsThatDiffer) {
    constexpr double kQuarter = std::numbers::pi / 2;
    // One animation expected on the layer, with its end points: radians for rotations, points for
    // translations and plain factors for scales.
    struct Part {
        const char* keyPath;
        double from, to;
    };
    // A part missing from one side counts as its neutral value. From "scale(2)" to "scaleY(3)
    // rotateX(90deg)", the x scale therefore goes from 2 back to 1, the y scale from 2 to 3 and
    // the x rotation from 0 to a quarter turn. A part equal on both sides gets no animation.
    struct Case {
        const char* from;
        const char* to;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {"", "rotate(90deg)", {{"transform.rotation", 0, kQuarter}}},
        {"rotate(90deg)", "rotate(90deg)", {}},
        {"scale(2)", "scale(2) rotate(90deg)", {{"transform.rotation", 0, kQuarter}}},
        {"rotateZ(10deg)",
         "rotateZ(40deg)",
         {{"transform.rotation.z", std::numbers::pi / 18, std::numbers::pi * 2 / 9}}},
        {"scale(2)",
         "scaleY(3) rotateX(90deg)",
         {{"transform.rotation.x", 0, kQuarter}, {"transform.scale.x", 2, 1}, {"transform.scale.y", 2, 3}}},
        // Translations resolve against the bounds (100 × 50 points); an absent one counts as 0.
        {"translateX(0px)", "translateX(50%)", {{"transform.translation.x", 0, 50}}},
        {"translateY(20%)", "rotate(0deg)", {{"transform.translation.y", 10, 0}}},
        {"translateX(50%)", "translateX(50%)", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // Each case has a fresh page, so it starts from its own transform and not from the end of
        // the case before. An empty text means that the box has no transform style at all.
        Page page = boxPage(*c.from ? Value::dictionary({{"transform", c.from}}) : Value::dictionary());
        auto layer = layerOf(page, "a");
        const std::string id = "t" + std::to_string(++n);
        call(page, "a", args(Value::dictionary({{"transform", c.to}}), 300), id);
        settle();
        std::vector<std::string> keys = layer->animationKeys();
        std::vector<std::string> expected;
        for (const Part& part : c.parts) {
            expected.push_back(part.keyPath);
            auto animation =
                std::dynamic_pointer_cast<const platform::BasicAnimation>(layer->animationForKey(part.keyPath));
            ASSERT_TRUE(animation) << part.keyPath;
            EXPECT_NEAR(number(animation->fromValue()), part.from, 1e-5) << part.keyPath;
            EXPECT_NEAR(number(animation->toValue()), part.to, 1e-5) << part.keyPath;
        }
        // Comparing the whole list also catches animations that should not be there, and it fixes
        // their order: the rows list rotations before scales.
        EXPECT_EQ(keys, expected);
        if (c.parts.empty()) {
            EXPECT_EQ(outcome(id), "Success: Success") << "nothing to animate still answers";
        }
        advanceBy(0.35);
        EXPECT_EQ(outcome(id), "Success: Success");
        // The model layer shows the whole new transform.
        auto transform = std::dynamic_pointer_cast<VLTransform>(component(page, "a")->transform());
        ASSERT_TRUE(transform);
        // The expected matrix comes from the component's own transform, resolved against its view,
        // so percentages count with the real bounds. For "translateX(50%)" on a box 100 points
        // wide, m41 is 50.
        const platform::Transform3D expectedMatrix =
            transform->nativeTransformWithView(component(page, "a")->view().get());
        EXPECT_NEAR(layer->transform().m11, expectedMatrix.m11, 1e-6);
        EXPECT_NEAR(layer->transform().m12, expectedMatrix.m12, 1e-6);
        EXPECT_NEAR(layer->transform().m22, expectedMatrix.m22, 1e-6);
        EXPECT_NEAR(layer->transform().m41, expectedMatrix.m41, 1e-6);
    }
}

TEST_F(AnimationModuleTest, APerspectiveGivesTheLayerItsDepthBeforeTheAnimation) {
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    // The delay keeps the rotation from having begun when settle returns, so the depth found on
    // the layer was set ahead of it.
    call(page, "a",
         args(Value::dictionary({{"transform", "perspective(400px) rotateY(30deg)"}}), 300, {{"delay", 100}}), "depth");
    settle();
    auto transform = std::dynamic_pointer_cast<VLTransform>(component(page, "a")->transform());
    ASSERT_TRUE(transform);
    // Without this check an infinite perspective would make the expected m34 zero, and a layer
    // with no depth at all would pass.
    ASSERT_TRUE(std::isfinite(transform->perspective()));
    EXPECT_NEAR(layer->transform().m34, -1.0 / transform->perspective() * 3, 1e-9) << "the screen's scale is 3";
    EXPECT_TRUE(layer->animationForKey("transform.rotation.y"));
}

TEST_F(AnimationModuleTest, BackgroundsFollowTheSchemeRules) {
    // Inverts each colour channel and keeps the alpha, so red (1, 0, 0) becomes cyan (0, 1, 1), a
    // result that no other row expects.
    struct DarkHandler : vltest::FakeDarkScheme {
        DarkHandler() : FakeDarkScheme(false) {}
        Value getInvertedColorFor(const Value& color, int64_t, const Value&) override {
            const auto c = color.asHandle<platform::Color>()->rgba();
            return Value::handle(
                std::make_shared<platform::Color>(platform::Color::rgba(1 - c[0], 1 - c[1], 1 - c[2], c[3])),
                "UIColor");
        }
    };
    VLHandlerFactory::registerHandler<VLDarkSchemeProtocol>(std::make_shared<DarkHandler>());
    struct Case {
        const char* name;
        bool dark;
        bool invert;
        Value boxStyles;
        Value styles;
        // Empty when the call must make no background animation.
        std::optional<platform::Color> to;
    };
    const platform::Color red = platform::Color::rgba(1, 0, 0, 1);
    const platform::Color blue = platform::Color::rgba(0, 0, 1, 1);
    const Case cases[] = {
        {"plain", false, false, Value::dictionary(), Value::dictionary({{"backgroundColor", "#ff0000"}}), red},
        {"the light variant wins in the light scheme", false, false, Value::dictionary(),
         Value::dictionary({{"backgroundColor", "#ff0000"}, {"vellLightSchemeBackgroundColor", "#0000ff"}}), blue},
        {"the light variant is skipped in the dark scheme", true, false, Value::dictionary(),
         Value::dictionary({{"backgroundColor", "#ff0000"}, {"vellLightSchemeBackgroundColor", "#0000ff"}}), red},
        {"a dark variant in the component's styles holds the plain one back", true, false,
         Value::dictionary({{"vellDarkSchemeBackgroundColor", "#00ff00"}}),
         Value::dictionary({{"backgroundColor", "#ff0000"}}), std::nullopt},
        {"inverted in the dark scheme", true, true, Value::dictionary(),
         Value::dictionary({{"backgroundColor", "#ff0000"}}), platform::Color::rgba(0, 1, 1, 1)},
    };
    int n = 0;
    for (const Case& c : cases) {
        Page page = boxPage(c.boxStyles);
        // The scheme and the invert flag are set after rendering but before the call, because the
        // module has to look at them when it picks the target colour.
        page.instance->storeSchemeName(c.dark ? "dark" : "light");
        component(page, "a")->setInvertForDarkScheme(c.invert);
        auto layer = layerOf(page, "a");
        call(page, "a", args(c.styles, 300, {{"delay", 100}}), "bg" + std::to_string(++n));
        settle();
        auto animation =
            std::dynamic_pointer_cast<const platform::BasicAnimation>(layer->animationForKey("backgroundColor"));
        // The row without a target ends here, since there is no animation to read a colour from.
        if (!c.to) {
            EXPECT_FALSE(animation) << c.name;
            continue;
        }
        ASSERT_TRUE(animation) << c.name;
        const platform::Color* to = std::get_if<platform::Color>(&*animation->toValue());
        ASSERT_TRUE(to) << c.name;
        EXPECT_EQ(*to, *c.to) << c.name;
        // The plain colour and its light variant both aim at the same property, so one must win
        // rather than both being added.
        EXPECT_EQ(layer->animationKeys().size(), 1u) << c.name << ": one background animation";
    }
}

TEST_F(AnimationModuleTest, TheSizeGrowsFromTheTopLeftAndTheAnchorComesBack) {
    // The same growth is run animated and at once; both ways must end with the same frame, anchor
    // and layout.
    for (const double duration : {300.0, 0.0}) {
        SCOPED_TRACE("duration " + std::to_string(duration));
        const std::string id = duration > 0 ? "grow" : "grow at once";
        Page page = boxPage(Value::dictionary({{"backgroundColor", "#ff0000"}}));
        auto box = component(page, "a");
        auto view = box->view();
        auto layer = view->layer();
        const platform::Rect before = view->frame();
        // Kept to show that the module changes the view's size and leaves the layout's frame
        // alone.
        const platform::Rect layout = box->calculatedFrame();
        call(page, "a", args(Value::dictionary({{"width", units(160)}, {"height", units(80)}}), duration), id);
        settle();
        if (duration > 0) {
            // Bounds grow around the anchor point. With the usual centre, widening from 100 to 160
            // points would push the left edge out by 30, from 20 to -10; with the anchor at the
            // top left, the edge stays put.
            EXPECT_EQ(layer->anchorPoint(), platform::Point(0, 0));
            ASSERT_TRUE(layer->animationForKey("bounds.size.width"));
            ASSERT_TRUE(layer->animationForKey("bounds.size.height"));
            advanceBy(0.15);
            const platform::Rect middle = layer->presentation()->frame();
            EXPECT_NEAR(middle.origin.x, before.origin.x, 1e-6);
            EXPECT_NEAR(middle.origin.y, before.origin.y, 1e-6);
            EXPECT_GT(middle.size.width, before.size.width);
            // The margin of half a point makes sure that the width is still on its way and not
            // already at its end.
            EXPECT_LT(middle.size.width, 160 - 0.5);

            // On screen: the top left corner stays and the right edge has moved out.
            zevtest::TempDir dir("grow");
            const std::string path = (dir.path() / "grow.png").string();
            ASSERT_TRUE(platform::WindowSnapshot::png(window_, path));
            auto image = platform::Image::fromFile(path);
            ASSERT_TRUE(image);
            auto isRed = [&](double x, double y) {
                // The snapshot has three pixels to a point, so the point at x = 22 is read from
                // column 66. The limits leave room for small differences in the red that was
                // drawn.
                const platform::Pixel p = image->bitmap().pixel(static_cast<int>(x * 3), static_cast<int>(y * 3));
                return p.red > 200 && p.green < 60 && p.blue < 60;
            };
            EXPECT_TRUE(isRed(before.origin.x + 2, before.origin.y + 2));
            EXPECT_FALSE(isRed(before.origin.x - 4, before.origin.y + 2)) << "nothing grows to the left";
            EXPECT_FALSE(isRed(before.origin.x + 2, before.origin.y - 4)) << "nothing grows upwards";
            // 110 points from the left edge lies outside the old width of 100, so red here proves
            // that the box has grown on screen; the next check does the same 5 points below the
            // old height of 50.
            EXPECT_TRUE(isRed(before.origin.x + 100 + 10, before.origin.y + 2));
            EXPECT_TRUE(isRed(before.origin.x + 2, before.origin.y + 50 + 5));
            advanceBy(0.2);
        }
        EXPECT_EQ(outcome(id), "Success: Success");
        EXPECT_TRUE(layer->animationKeys().empty());
        EXPECT_EQ(layer->anchorPoint(), platform::Point(0.5, 0.5)) << "the anchor comes back";
        const platform::Rect after = view->frame();
        EXPECT_NEAR(after.origin.x, before.origin.x, 1e-6);
        EXPECT_NEAR(after.origin.y, before.origin.y, 1e-6);
        // The tolerance is just over a third of a point, one pixel at three pixels to a point.
        EXPECT_NEAR(after.size.width, 160, 0.34);
        EXPECT_NEAR(after.size.height, 80, 0.34);
        EXPECT_EQ(box->calculatedFrame(), layout) << "the layout is not changed";
    }

    // Two calls whose sizes end at different times: the anchor stays at the top left until the last ends.
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    const platform::Rect before = layer->frame();
    call(page, "a", args(Value::dictionary({{"width", units(160)}}), 300), "wide");
    call(page, "a", args(Value::dictionary({{"height", units(80)}}), 600), "tall");
    settle();
    // 0.45 s lies between the two ends: the width finished at 0.3 s and the height runs until 0.6
    // s. Restoring the anchor with the first would make the rest of the height grow from the
    // centre.
    advanceBy(0.45);
    EXPECT_EQ(outcome("wide"), "Success: Success");
    EXPECT_EQ(layer->anchorPoint(), platform::Point(0, 0)) << "the height still grows from the top";
    EXPECT_NEAR(layer->presentation()->frame().origin.y, before.origin.y, 1e-6);
    advanceBy(0.2);
    EXPECT_EQ(outcome("tall"), "Success: Success");
    EXPECT_EQ(layer->anchorPoint(), platform::Point(0.5, 0.5));
    // Moving the anchor back must also move the layer's position. Otherwise the left edge of a
    // layer now 160 points wide would jump by half its width, 80 points.
    EXPECT_NEAR(layer->frame().origin.x, before.origin.x, 1e-6);
    EXPECT_NEAR(layer->frame().origin.y, before.origin.y, 1e-6);
}

TEST_F(AnimationModuleTest, NeedLayoutMovesTheLayoutWidthOverTheTransitionsFrames) {
    Page page = boxPage();
    auto box = component(page, "a");
    // With "needLayout" the width is changed through the layout frame by frame, not by an
    // animation on the layer, so the answer comes without waiting for the 1000 ms.
    call(page, "a", args(Value::dictionary({{"width", units(200)}}), 1000, {{"needLayout", true}}), "layout");
    settle();
    EXPECT_EQ(outcome("layout"), "Success: Success") << "no layer animation to wait for";
    EXPECT_TRUE(box->layer()->animationKeys().empty()) << "no bounds animation";
    EXPECT_NEAR(box->styles()["width"].doubleValue(), units(200), 1e-9) << "the styles hold the target at once";

    std::vector<double> widths;
    // 70 frames cover the 60 of the transition and some more, in which the width must stay at its
    // target.
    for (int tick = 0; tick < 70; ++tick) {
        advanceBy(1.0 / 60);
        double width = 0;
        // The layout belongs to the component thread, so the frame is read there and copied out.
        onComponentThread([&] { width = box->calculatedFrame().size.width; });
        // Records a width only when it changes, so the list holds the distinct steps and idle
        // frames add nothing.
        if (widths.empty() || width != widths.back()) {
            widths.push_back(width);
        }
    }
    // Guards front() and back() below, and rules out a width that never moved.
    ASSERT_GE(widths.size(), 2u);
    EXPECT_NEAR(widths.front(), 100, 0.34);
    EXPECT_NEAR(widths.back(), 200, 0.34);
    // One step per frame of the linear default: 60 frames of a second, 100 / 60 points each.
    EXPECT_EQ(widths.size(), 61u);
    for (size_t k = 1; k < widths.size(); ++k) {
        // Entry 0 is the starting width, and entry k is k frames on: entry 30 should be 100 + 100
        // * 30 / 60, which is 150 points.
        EXPECT_NEAR(widths[k], 100 + 100.0 * static_cast<double>(k) / 60, 0.34) << "frame " << k;
    }
    settle();
    EXPECT_NEAR(box->view()->frame().size.width, 200, 0.34) << "the view follows the layout";
}

} // namespace
} // namespace comptest
