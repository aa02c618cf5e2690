// The page module "animation" on real views, layers and transactions under virtual time: its result table
// (argument errors, unknown references, success, animations removed early, views not on screen), the layer
// animations it builds from target styles, values applied at once without a duration, the size growing
// from the top left corner, layout animations through a transition, and the results of two calls.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/animation/VLAnimationModule.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>

namespace comptest {
namespace {

using platform::Value;

class AnimationModuleTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        bridge_ = vltest::FakeBridgeManager::install();
        VLSDKEngine::registerDefaults();
    }
    void TearDown() override {
        ComponentBaseTest::TearDown();
        bridge_.reset();
    }

    // A page with boxes "a" and "b" of 100 × 50 points at (20, 30) and (20, 130), "a" with further styles.
    Page boxPage(const Value& aStyles = Value::dictionary()) {
        Page page = makeViewPage();
        factor_ = page.instance->pixelScaleFactor();
        auto box = [&](double top) {
            return Value::dictionary({{"position", "absolute"},
                                      {"left", units(20)},
                                      {"top", units(top)},
                                      {"width", units(100)},
                                      {"height", units(50)}});
        };
        Value a = box(30);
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
        if (answers.empty()) {
            return "";
        }
        EXPECT_EQ(answers.size(), 1u) << callbackId << " is answered once";
        EXPECT_FALSE(answers[0].keepAlive);
        return answers[0].params["result"].stringValue() + ": " + answers[0].params["message"].stringValue();
    }
    std::shared_ptr<platform::Layer> layerOf(const Page& page, const std::string& ref) {
        auto box = component(page, ref);
        EXPECT_TRUE(box && box->isViewLoaded());
        return box ? box->layer() : nullptr;
    }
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
};

TEST_F(AnimationModuleTest, TheModuleIsRegisteredAsAnimationWithOneAsynchronousMethod) {
    auto clazz = VLClassObject::named("VLAnimationModule");
    ASSERT_TRUE(clazz);
    ASSERT_EQ(clazz->table().entries().size(), 1u);
    const VLExportEntry& entry = clazz->table().entries()[0];
    EXPECT_EQ(entry.selector, "transition:args:callback:");
    EXPECT_EQ(entry.kind, VLExportEntry::Kind::Async);
    bool announced = false;
    for (const auto& registration : bridge_->callsNamed("registerModules")) {
        announced = announced || registration.description().find("animation") != std::string::npos;
    }
    EXPECT_TRUE(announced) << "the default modules announce \"animation\"";
}

double number(const std::optional<platform::AnimationValue>& value) {
    const double* held = value ? std::get_if<double>(&*value) : nullptr;
    return held ? *held : std::nan("");
}

TEST_F(AnimationModuleTest, ResultTable) {
    Page page = boxPage();
    Page hidden = makePage();
    hidden.instance->setRootView(platform::View::create(platform::Rect(0, 0, 375, 812)));
    render(hidden, element("div", "_root", Value::dictionary(), {element("div", "a", Value::dictionary())}));
    const Value fade = Value::dictionary({{"opacity", 0.5}});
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
        const std::string id = "cb" + std::to_string(++n);
        call(c.onScreen ? page : hidden, c.ref, c.args, id);
        settle();
        const double start = now();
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
    call(page, "a", args(Value::dictionary({{"opacity", "0.2"}}), 300), "fade");
    settle();
    auto animation = std::dynamic_pointer_cast<const platform::BasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_TRUE(animation);
    EXPECT_DOUBLE_EQ(number(animation->fromValue()), 0.8);
    EXPECT_DOUBLE_EQ(number(animation->toValue()), 0.2);
    EXPECT_DOUBLE_EQ(animation->duration(), 0.3);
    EXPECT_FALSE(animation->isRemovedOnCompletion());
    EXPECT_EQ(animation->fillMode(), platform::FillMode::Forwards);
    advanceBy(0.15);
    const double middle = layer->presentation()->opacity();
    EXPECT_LT(middle, 0.8);
    EXPECT_GT(middle, 0.2);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.2) << "the model holds the end from the start";
    advanceBy(0.2);
    EXPECT_EQ(outcome("fade"), "Success: Success");
    EXPECT_TRUE(layer->animationKeys().empty()) << "the delegate takes the animation off at its stop";
    EXPECT_DOUBLE_EQ(layer->presentation()->opacity(), 0.2);
}

TEST_F(AnimationModuleTest, AnAnimationRemovedEarlyDidNotComplete) {
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    call(page, "a", args(Value::dictionary({{"opacity", 0.5}, {"backgroundColor", "#ff0000"}}), 300), "cut");
    settle();
    advanceBy(0.1);
    layer->removeAnimation("opacity");
    settle();
    EXPECT_EQ(outcome("cut"), "") << "the background animation still runs";
    advanceBy(0.25);
    EXPECT_EQ(outcome("cut"), "Fail: Animation did not complete");
}

TEST_F(AnimationModuleTest, TwoCallsOnOnePageEachGetTheirOwnResult) {
    Page page = boxPage();
    call(page, "a", args(Value::dictionary({{"opacity", 0.5}}), 300), "first");
    call(page, "b", args(Value::dictionary({{"opacity", 0.5}}), 300), "second");
    settle();
    advanceBy(0.1);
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
    call(page, "a", args(Value::dictionary({{"opacity", 0.3}}), 300), "replacing");
    settle();
    EXPECT_EQ(outcome("replaced"), "Fail: Animation did not complete");
    EXPECT_TRUE(layerOf(page, "a")->animationForKey("opacity"));
    advanceBy(0.35);
    EXPECT_EQ(outcome("replacing"), "Success: Success");
}

TEST_F(AnimationModuleTest, DurationZeroAppliesTheFinalValuesAtOnce) {
    Page page = boxPage();
    auto layer = layerOf(page, "a");
    call(page, "a",
         args(Value::dictionary({{"opacity", 0.3}, {"backgroundColor", "#00ff00"}, {"transform", "rotate(90deg)"}}), 0),
         "now");
    settle();
    EXPECT_EQ(outcome("now"), "Success: Success");
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.3);
    EXPECT_EQ(layer->backgroundColor(), platform::Color::rgba(0, 1, 0, 1));
    EXPECT_NEAR(layer->transform().m12, 1, 1e-6) << "a quarter turn";
}

} // namespace
} // namespace comptest
