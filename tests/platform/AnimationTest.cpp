#include "platform/ui/Animation.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/UILog.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/View.h"

#include "ThreadingSupport.h"
#include "platform/testing/MainLoopTest.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Records did-start and did-stop with the virtual seconds since the fixture's start.
class RecordingDelegate : public AnimationDelegate {
public:
    RecordingDelegate(Log* log, std::string name, double start) : log_(log), name_(std::move(name)), start_(start) {}
    void animationDidStart(Animation&) override { add("start"); }
    void animationDidStop(Animation&, bool finished) override { add(finished ? "stop finished" : "stop unfinished"); }

private:
    void add(const std::string& what) {
        char at[32];
        std::snprintf(at, sizeof at, "@%.3f", Clock::current()->mediaTime() - start_);
        log_->push_back(name_ + " " + what + at);
    }
    Log* log_;
    std::string name_;
    double start_;
};

// The layer of a view: the delegate answers "none" for every change.
class NoActions : public LayerDelegate {
public:
    std::optional<std::shared_ptr<Animation>> actionForLayer(Layer&, const std::string&) override {
        return std::shared_ptr<Animation>();
    }
};

// A layer that draws from a keyed property, as an inset-shadow layer does: its grey level is the "glow"
// number, a change of it redraws the layer and animates from the value on screen.
class GlowLayer : public Layer {
public:
    static std::shared_ptr<GlowLayer> create() {
        auto layer = std::make_shared<GlowLayer>();
        layer->setValue("glow", 0.0);
        return layer;
    }
    bool needsDisplayForKey(const std::string& key) const override { return key == "glow"; }
    std::shared_ptr<Animation> actionForKey(const std::string& key) override {
        if (key != "glow") {
            return Layer::actionForKey(key);
        }
        auto animation = BasicAnimation::create(key);
        animation->setFromValue(presentation()->valueAs<double>("glow").value_or(0));
        return animation;
    }
    void drawInContext(BitmapContext& context) override {
        const double glow = valueAs<double>("glow").value_or(0);
        context.setFillColor(Color::deviceRGB(glow, glow, glow, 1));
        context.fillRect(bounds());
    }

protected:
    std::shared_ptr<Layer> makeEmptyCopy() const override { return std::make_shared<GlowLayer>(); }
};

class AnimationTest : public MainLoopTest {
protected:
    AnimationTest() {
        // Layers changed by earlier tests that never ran the main loop leave their turn's transaction open.
        Transaction::flush();
        UILog::setSink([this](const std::string& line) { logged_.push_back(line); });
        start_ = now();
    }
    ~AnimationTest() override { UILog::setSink(nullptr); }

    std::shared_ptr<BasicAnimation> opacity(double from, double to, double duration) {
        auto animation = BasicAnimation::create("opacity");
        animation->setFromValue(from);
        animation->setToValue(to);
        animation->setDuration(duration);
        return animation;
    }
    std::shared_ptr<RecordingDelegate> recorder(const std::string& name) {
        return std::make_shared<RecordingDelegate>(&log_, name, start_);
    }
    // Adds inside an explicit transaction, so that the animation begins now.
    void add(Layer& layer, const std::shared_ptr<Animation>& animation, const std::string& key) {
        Transaction::begin();
        layer.addAnimation(animation, key);
        Transaction::commit();
    }
    double shownOpacity(const Layer& layer) { return layer.presentation()->opacity(); }

    Log log_;
    Log logged_;
    double start_ = 0;
};

TEST_F(AnimationTest, PresentationFollowsTheClockUnderEachFillMode) {
    struct Case {
        FillMode fill;
        bool removedOnCompletion;
        double before, atBegin, middle, after;
    };
    // Model opacity 0.2; the animation runs 0.4 → 0.8 from 1 s to 2 s.
    const std::vector<Case> cases = {
        {FillMode::Removed, false, 0.2, 0.4, 0.6, 0.2},   {FillMode::Forwards, false, 0.2, 0.4, 0.6, 0.8},
        {FillMode::Backwards, false, 0.4, 0.4, 0.6, 0.2}, {FillMode::Both, false, 0.4, 0.4, 0.6, 0.8},
        {FillMode::Forwards, true, 0.2, 0.4, 0.6, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fill) * 10 + c.removedOnCompletion);
        auto layer = Layer::create();
        Transaction::begin();
        Transaction::setDisableActions(true);
        layer->setOpacity(0.2);
        Transaction::commit();
        auto animation = opacity(0.4, 0.8, 1);
        animation->setBeginTime(now() + 1);
        animation->setFillMode(c.fill);
        animation->setRemovedOnCompletion(c.removedOnCompletion);
        add(*layer, animation, "fade");
        const double t0 = now();
        advanceBy(0.5);
        EXPECT_NEAR(shownOpacity(*layer), c.before, 1e-9);
        time_.advanceBy(t0 + 1 - now());
        EXPECT_NEAR(shownOpacity(*layer), c.atBegin, 1e-9);
        advanceBy(0.5);
        EXPECT_NEAR(shownOpacity(*layer), c.middle, 1e-9);
        advanceBy(1);
        EXPECT_NEAR(shownOpacity(*layer), c.after, 1e-9);
        EXPECT_DOUBLE_EQ(layer->opacity(), 0.2) << "the model never moves";
        EXPECT_EQ(layer->animationKeys().empty(), c.removedOnCompletion);
    }
}

TEST_F(AnimationTest, AStrokeEndAnimationKeptAtItsEndAndAStrokeEndSetWithoutAction) {
    auto ring = ShapeLayer::create();
    ring->setPath(Path::rect({0, 0, 10, 10}));
    Transaction::begin();
    Transaction::setDisableActions(true);
    ring->setStrokeEnd(0);
    Transaction::commit();
    settle();
    EXPECT_TRUE(ring->animationKeys().empty()) << "disabled actions: no implicit animation";
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<ShapeLayer>(ring->presentation())->strokeEnd(), 0);

    // The cover ring unwinds from 1 to 0 and stays at 0 once the animation completes.
    ring->setStrokeEnd(1);
    ring->removeAllAnimations();
    auto unwind = BasicAnimation::create("strokeEnd");
    unwind->setFromValue(1.0);
    unwind->setToValue(0.0);
    unwind->setDuration(2);
    unwind->setFillMode(FillMode::Forwards);
    unwind->setRemovedOnCompletion(false);
    add(*ring, unwind, "reveal");
    advanceBy(1);
    EXPECT_NEAR(std::dynamic_pointer_cast<ShapeLayer>(ring->presentation())->strokeEnd(), 0.5, 1e-9);
    advanceBy(5);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<ShapeLayer>(ring->presentation())->strokeEnd(), 0);
    EXPECT_DOUBLE_EQ(ring->strokeEnd(), 1);
}

TEST_F(AnimationTest, ARotationPartKeepsTheModelsScale) {
    auto layer = Layer::create();
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setTransform(Transform3D::scale(2, 2, 1));
    Transaction::commit();
    auto turn = BasicAnimation::create("transform.rotation.z");
    turn->setFromValue(0.0);
    turn->setToValue(M_PI / 2);
    turn->setDuration(1);
    add(*layer, turn, "turn");
    advanceBy(0.5);
    const Transform3D shown = layer->presentation()->transform();
    EXPECT_NEAR(shown.m11, 2 * std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(shown.m12, 2 * std::sin(M_PI / 4), 1e-9);
    EXPECT_NEAR(shown.m21, -2 * std::sin(M_PI / 4), 1e-9);
    EXPECT_NEAR(shown.m22, 2 * std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(std::hypot(shown.m11, shown.m12), 2, 1e-9) << "the scale stays";

    // A by value moves from the value beneath; a perspective set on the model stays through the turn.
    Transform3D perspective = Transform3D::identity();
    perspective.m34 = -1.0 / 500;
    layer->removeAllAnimations();
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setTransform(perspective);
    Transaction::commit();
    auto tilt = BasicAnimation::create("transform.rotation.y");
    tilt->setByValue(M_PI / 3);
    tilt->setDuration(1);
    add(*layer, tilt, "tilt");
    advanceBy(0.5);
    const Transform3D tilted = layer->presentation()->transform();
    EXPECT_NEAR(tilted.m34, -1.0 / 500, 1e-12);
    EXPECT_NEAR(tilted.m11, std::cos(M_PI / 6), 1e-9);
}

TEST_F(AnimationTest, DelegatesHearStartAndStopInVirtualTime) {
    auto layer = Layer::create();
    auto a = opacity(0, 1, 0.3);
    a->setDelegate(recorder("a"));
    add(*layer, a, "a");
    auto later = opacity(0, 1, 0.2);
    later->setBeginTime(now() + 0.5);
    later->setDelegate(recorder("later"));
    add(*layer, later, "later");
    advanceBy(0.2999);
    EXPECT_EQ(log_, (Log{"a start@0.000"}));
    advanceBy(0.0001);
    EXPECT_EQ(log_, (Log{"a start@0.000", "a stop finished@0.300"})) << "exactly at begin + duration";
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"later"})) << "removed on completion";
    advanceBy(1);
    EXPECT_EQ(log_, (Log{"a start@0.000", "a stop finished@0.300", "later start@0.500", "later stop finished@0.700"}));

    // Removal and replacement stop an animation unfinished, at once.
    log_.clear();
    auto removed = opacity(0, 1, 1);
    removed->setDelegate(recorder("removed"));
    auto replaced = opacity(0, 1, 1);
    replaced->setDelegate(recorder("replaced"));
    add(*layer, removed, "x");
    add(*layer, replaced, "y");
    advanceBy(0.1);
    layer->removeAnimation("x");
    add(*layer, opacity(1, 0, 1), "y");
    EXPECT_EQ(log_, (Log{"removed start@1.300", "replaced start@1.300", "removed stop unfinished@1.400",
                         "replaced stop unfinished@1.400"}));
    advanceBy(2);
    EXPECT_EQ(log_.size(), 4u) << "stopped animations say nothing more";
}

TEST_F(AnimationTest, TheAnimationHoldsItsDelegateUntilTheLayerLetsItGo) {
    auto layer = Layer::create();
    std::weak_ptr<RecordingDelegate> weak;
    {
        auto delegate = recorder("only");
        weak = delegate;
        auto animation = opacity(0, 1, 0.3);
        animation->setDelegate(delegate);
        add(*layer, animation, "fade");
    }
    advanceBy(0.1);
    ASSERT_FALSE(weak.expired()) << "the layer's copy holds the delegate";
    advanceBy(0.3);
    EXPECT_EQ(log_, (Log{"only start@0.000", "only stop finished@0.300"}));
    EXPECT_TRUE(weak.expired()) << "released with the animation at its stop";
}

TEST_F(AnimationTest, TransactionCompletionWaitsForTheLastStop) {
    auto layer = Layer::create();
    Transaction::begin();
    Transaction::setCompletionBlock([&] { log_.push_back("completion"); });
    auto shorter = opacity(0, 1, 0.3);
    shorter->setDelegate(recorder("short"));
    layer->addAnimation(shorter, "short");
    Transaction::begin();
    auto longer = BasicAnimation::create("position");
    longer->setToValue(Point(10, 10));
    longer->setDuration(0.5);
    longer->setDelegate(recorder("long"));
    layer->addAnimation(longer, "long");
    Transaction::commit();
    EXPECT_TRUE(log_.empty()) << "an inner commit applies nothing";
    Transaction::commit();
    advanceBy(1);
    EXPECT_EQ(log_, (Log{"short start@0.000", "long start@0.000", "short stop finished@0.300",
                         "long stop finished@0.500", "completion"}));

    // Without animations the completion runs right after the commit; removal counts as a stop.
    log_.clear();
    Transaction::begin();
    Transaction::setCompletionBlock([&] { log_.push_back("empty completion"); });
    Transaction::commit();
    EXPECT_EQ(log_, (Log{"empty completion"}));
    Transaction::begin();
    Transaction::setCompletionBlock([&] { log_.push_back("removed completion"); });
    layer->addAnimation(opacity(0, 1, 5), "fade");
    Transaction::commit();
    advanceBy(1);
    layer->removeAnimation("fade");
    EXPECT_EQ(log_, (Log{"empty completion", "removed completion"}));

    // Another thread's implicit transaction completes at that thread's next turn.
    LoopThread worker("test.transactions");
    std::atomic<bool> onWorker{false};
    worker.thread()->performSync(
        [&] { Transaction::setCompletionBlock([&] { onWorker = worker.thread()->isCurrent(); }); });
    settle();
    EXPECT_TRUE(onWorker);
}

TEST_F(AnimationTest, ImplicitActionsAnimateStandaloneLayersOnly) {
    auto standalone = Layer::create();
    auto backing = Layer::create();
    auto view = std::make_shared<NoActions>();
    backing->setDelegate(view);
    // A layer made in this turn has never been on screen: its first values come without animation.
    standalone->setOpacity(0.5);
    EXPECT_TRUE(standalone->animationKeys().empty());
    settle();
    standalone->setOpacity(1);
    settle();
    ASSERT_EQ(standalone->animationKeys(), (std::vector<std::string>{"opacity"}));
    advanceBy(1);
    Transaction::setCompletionBlock([&] { log_.push_back("turn completion"); });
    standalone->setOpacity(0);
    backing->setOpacity(0);
    EXPECT_TRUE(UpdateCycle::main().isUpdatePending()) << "the change opened the turn's transaction";
    settle();
    EXPECT_EQ(standalone->animationKeys(), (std::vector<std::string>{"opacity"}));
    EXPECT_TRUE(backing->animationKeys().empty()) << "a view's own layer answers none";
    EXPECT_DOUBLE_EQ(shownOpacity(*backing), 0);
    advanceBy(0.125);
    EXPECT_NEAR(shownOpacity(*standalone), 0.5, 1e-9) << "from the old value, linear, over 0.25 s";
    advanceBy(0.125);
    EXPECT_TRUE(standalone->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shownOpacity(*standalone), 0);
    EXPECT_EQ(log_, (Log{"turn completion"}));

    // A second change in mid-animation starts from the value on screen.
    standalone->setOpacity(1);
    settle();
    advanceBy(0.125);
    standalone->setOpacity(0);
    settle();
    EXPECT_NEAR(shownOpacity(*standalone), 0.5, 1e-9);

    // Disabled actions, and changes on another thread, take the value at once.
    auto quiet = Layer::create();
    settle();
    Transaction::begin();
    Transaction::setDisableActions(true);
    quiet->setBounds({0, 0, 5, 5});
    Transaction::commit();
    std::thread([quiet] { quiet->setOpacity(0.5); }).join();
    settle();
    EXPECT_TRUE(quiet->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shownOpacity(*quiet), 0.5);
}

// A layer that tells which actions it is asked for, animating keyed values as an inset-shadow layer
// does, and that can run the action step of a change on its own (what every set ran first).
class AskingLayer : public Layer {
public:
    Log* log = nullptr;
    std::shared_ptr<Animation> actionForKey(const std::string& key) override {
        if (log) {
            log->push_back("layer asked " + key);
        }
        if (auto keyed = valueAs<double>(key)) {
            auto animation = BasicAnimation::create(key);
            animation->setFromValue(*keyed);
            return animation;
        }
        return Layer::actionForKey(key);
    }
    void actionStep(const std::string& key) { willChangeValueForKey(key); }
};

class AskedDelegate : public LayerDelegate {
public:
    Log* log = nullptr;
    std::optional<std::shared_ptr<Animation>> actionForLayer(Layer&, const std::string& key) override {
        if (log) {
            log->push_back("delegate asked " + key);
        }
        return std::nullopt;
    }
};

// Properties no key path reads skip the action step unless a keyed value of their name stands in for
// them: what is asked, the animations made, the log lines and the values must be those of running the
// action step before the set, as every set did.
TEST_F(AnimationTest, PropertiesWithoutAReadableValueAskForActionsAsTheFullStepDid) {
    struct Setter {
        const char* key;
        std::function<void(Layer&)> set;
    };
    auto sublayer = Layer::create();
    const std::vector<Setter> setters = {
        {"hidden", [](Layer& l) { l.setHidden(true); }},
        {"masksToBounds", [](Layer& l) { l.setMasksToBounds(true); }},
        {"contents", [](Layer& l) { l.setContents(nullptr); }},
        {"contentsGravity", [](Layer& l) { l.setContentsGravity(ContentsGravity::Top); }},
        {"contentsScale", [](Layer& l) { l.setContentsScale(2); }},
        {"rasterizationScale", [](Layer& l) { l.setRasterizationScale(3); }},
        {"doubleSided", [](Layer& l) { l.setDoubleSided(false); }},
        {"mask", [&](Layer& l) { l.setMask(sublayer); }},
        {"shadowPath",
         [](Layer& l) {
             l.setShadowPath(Path::rect({0, 0, 4, 4}));
         }},
    };
    // What keyed value the layer holds: none, one under the property's own name (a number, which key
    // paths read, or a string, which they do not), or one under another name.
    enum class Keyed { None, SameNumber, SameText, Other };
    struct Run {
        Log asked;
        std::vector<std::string> animations;
        Log logged;
        bool hidden, masks, doubleSided, hasMask, hasShadowPath;
        ContentsGravity gravity;
        double contentsScale, rasterizationScale;
    };
    auto run = [&](const Setter& setter, Keyed keyed, bool disabled, bool fullStepFirst) {
        Run out;
        logged_.clear();
        auto layer = std::make_shared<AskingLayer>();
        auto delegate = std::make_shared<AskedDelegate>();
        layer->setDelegate(delegate);
        if (keyed == Keyed::SameNumber) {
            layer->setValue(setter.key, 0.25);
        } else if (keyed == Keyed::SameText) {
            layer->setValue(setter.key, std::string("text"));
        } else if (keyed == Keyed::Other) {
            layer->setValue("glow", 0.25);
        }
        settle();
        layer->log = delegate->log = &out.asked;
        Transaction::begin();
        Transaction::setDisableActions(disabled);
        if (fullStepFirst) {
            // The reference: the action step, then the value stored with no second step.
            layer->actionStep(setter.key);
            Transaction::setDisableActions(true);
        }
        setter.set(*layer);
        Transaction::commit();
        layer->log = delegate->log = nullptr;
        out.animations = layer->animationKeys();
        out.logged = logged_;
        out.hidden = layer->isHidden();
        out.masks = layer->masksToBounds();
        out.doubleSided = layer->isDoubleSided();
        out.hasMask = layer->mask() != nullptr;
        out.hasShadowPath = layer->shadowPath().has_value();
        out.gravity = layer->contentsGravity();
        out.contentsScale = layer->contentsScale();
        out.rasterizationScale = layer->rasterizationScale();
        return out;
    };
    for (const Setter& setter : setters) {
        for (Keyed keyed : {Keyed::None, Keyed::SameNumber, Keyed::SameText, Keyed::Other}) {
            for (bool disabled : {false, true}) {
                SCOPED_TRACE(std::string(setter.key) + " keyed " + std::to_string(static_cast<int>(keyed)) +
                             (disabled ? " actions disabled" : ""));
                const Run reference = run(setter, keyed, disabled, true);
                const Run now = run(setter, keyed, disabled, false);
                EXPECT_EQ(now.asked, reference.asked);
                EXPECT_EQ(now.animations, reference.animations);
                EXPECT_EQ(now.logged, reference.logged);
                EXPECT_EQ(now.hidden, reference.hidden);
                EXPECT_EQ(now.masks, reference.masks);
                EXPECT_EQ(now.doubleSided, reference.doubleSided);
                EXPECT_EQ(now.hasMask, reference.hasMask);
                EXPECT_EQ(now.hasShadowPath, reference.hasShadowPath);
                EXPECT_EQ(now.gravity, reference.gravity);
                EXPECT_EQ(now.contentsScale, reference.contentsScale);
                EXPECT_EQ(now.rasterizationScale, reference.rasterizationScale);
                // The cases the shortcut must not take: a number under the property's name is animated.
                if (keyed == Keyed::SameNumber && !disabled) {
                    EXPECT_EQ(now.asked, (Log{"layer asked " + std::string(setter.key)}));
                } else {
                    EXPECT_EQ(now.asked, Log{});
                }
            }
        }
    }
}

// A layer whose actions are the default ones, which can run the action step of a change on its own.
class StepLayer : public Layer {
public:
    StepLayer() { declareDefaultActions(); }
    void actionStep(const std::string& key) { willChangeValueForKey(key); }
};

// A set to the value a property has skips the action step only where that step makes no action and asks
// no one: what it asks, the animations, the block's completion and the values must be those of running
// the step before the set, as every set did, with no delegate, a view and another delegate, on layers
// new in the turn and older ones, in view animation blocks, in transactions with and without a duration
// and with actions disabled.
TEST_F(AnimationTest, SettingTheValueAPropertyHasMakesTheActionsTheFullStepMade) {
    struct Setter {
        const char* key;
        std::function<void(Layer&)> set;
    };
    // Each sets the value a new layer has.
    const std::vector<Setter> setters = {
        {"opacity", [](Layer& l) { l.setOpacity(1); }},
        {"cornerRadius", [](Layer& l) { l.setCornerRadius(0); }},
        {"borderWidth", [](Layer& l) { l.setBorderWidth(0); }},
        {"zPosition", [](Layer& l) { l.setZPosition(0); }},
        {"shadowOpacity", [](Layer& l) { l.setShadowOpacity(0); }},
        {"shadowRadius", [](Layer& l) { l.setShadowRadius(3); }},
        {"contentsScale", [](Layer& l) { l.setContentsScale(1); }},
        {"backgroundColor", [](Layer& l) { l.setBackgroundColor(Color()); }},
        {"borderColor", [](Layer& l) { l.setBorderColor(Color::deviceGrey(0, 1)); }},
        {"shadowColor", [](Layer& l) { l.setShadowColor(Color::deviceGrey(0, 1)); }},
    };
    enum class Owner { None, View, Other };
    // 0: a plain change; 1: in a view animation block; 2: in a transaction of no duration; 3: actions
    // disabled; 4: in a view animation block with animations switched off.
    struct Seen {
        Log asked;
        std::vector<std::string> animations;
        std::optional<bool> finished;
        double opacity, cornerRadius, borderWidth;
        Color background;
    };
    auto run = [&](const Setter& setter, Owner owner, bool settled, int context, bool fullStepFirst) {
        Seen seen;
        std::shared_ptr<View> view;
        std::shared_ptr<AskedDelegate> other;
        std::shared_ptr<StepLayer> layer;
        layer = std::make_shared<StepLayer>();
        if (owner == Owner::View) {
            view = View::create();
            layer->setDelegate(view);
        } else if (owner == Owner::Other) {
            other = std::make_shared<AskedDelegate>();
            layer->setDelegate(other);
        }
        if (settled) {
            settle();
        }
        if (other) {
            other->log = &seen.asked;
        }
        auto change = [&] {
            if (fullStepFirst) {
                layer->actionStep(setter.key);
                Transaction::begin();
                Transaction::setDisableActions(true);
                setter.set(*layer);
                Transaction::commit();
            } else {
                setter.set(*layer);
            }
        };
        auto done = [&seen](bool finished) { seen.finished = finished; };
        switch (context) {
        case 0:
            change();
            break;
        case 1:
            View::animate(0.25, change, done);
            break;
        case 2:
        case 3:
            Transaction::begin();
            if (context == 2) {
                Transaction::setAnimationDuration(0);
            } else {
                Transaction::setDisableActions(true);
            }
            change();
            Transaction::commit();
            break;
        default:
            View::performWithoutAnimation([&] { View::animate(0.25, change, done); });
        }
        if (other) {
            other->log = nullptr;
        }
        seen.animations = layer->animationKeys();
        settle();
        advanceBy(0.5);
        seen.opacity = layer->opacity();
        seen.cornerRadius = layer->cornerRadius();
        seen.borderWidth = layer->borderWidth();
        seen.background = layer->backgroundColor();
        return seen;
    };
    int animated = 0;
    for (const Setter& setter : setters) {
        for (Owner owner : {Owner::None, Owner::View, Owner::Other}) {
            for (bool settled : {false, true}) {
                for (int context = 0; context < 5; ++context) {
                    SCOPED_TRACE(std::string(setter.key) + " owner " + std::to_string(static_cast<int>(owner)) +
                                 (settled ? " settled" : " new") + " context " + std::to_string(context));
                    const Seen reference = run(setter, owner, settled, context, true);
                    const Seen now = run(setter, owner, settled, context, false);
                    EXPECT_EQ(now.asked, reference.asked);
                    EXPECT_EQ(now.animations, reference.animations);
                    EXPECT_EQ(now.finished, reference.finished);
                    EXPECT_EQ(now.opacity, reference.opacity);
                    EXPECT_EQ(now.cornerRadius, reference.cornerRadius);
                    EXPECT_EQ(now.borderWidth, reference.borderWidth);
                    EXPECT_EQ(now.background, reference.background);
                    animated += now.animations.empty() ? 0 : 1;
                }
            }
        }
    }
    // The cases where an unchanged value still animates are among those checked.
    EXPECT_GT(animated, 0);
}

TEST_F(AnimationTest, KeyPathsWithoutAPropertyAreRefused) {
    auto layer = Layer::create();
    add(*layer, BasicAnimation::create("wobble"), "w");
    add(*layer, opacity(0, 1, 1), "");
    EXPECT_TRUE(layer->animationForKey("w") == nullptr);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("\"wobble\""), std::string::npos);

    // The parts and the keyed properties are accepted, with values of their kind.
    auto glow = GlowLayer::create();
    for (const char* path : {"position.x", "bounds.size.width", "transform.scale.y", "transform.translation.x",
                             "shadowOffset", "cornerRadius", "glow"}) {
        auto animation = BasicAnimation::create(path);
        animation->setDuration(1);
        add(*glow, animation, path);
        EXPECT_TRUE(glow->animationForKey(path)) << path;
    }
    EXPECT_EQ(logged_, (Log{logged_.front()}));
}

TEST_F(AnimationTest, TheCompositorDrawsThePresentationInMidAnimation) {
    auto root = Layer::create();
    auto fading = Layer::create();
    auto glow = GlowLayer::create();
    Transaction::begin();
    Transaction::setDisableActions(true);
    root->setFrame({0, 0, 20, 10});
    fading->setFrame({0, 0, 10, 10});
    fading->setBackgroundColor(Color::deviceRGB(1, 0, 0, 1));
    glow->setFrame({10, 0, 10, 10});
    root->addSublayer(fading);
    root->addSublayer(glow);
    Transaction::commit();
    glow->display();
    settle();

    auto toBlue = BasicAnimation::create("backgroundColor");
    toBlue->setToValue(Color::deviceRGB(0, 0, 1, 1));
    toBlue->setDuration(1);
    add(*fading, toBlue, "colour");
    glow->setValue("glow", 1.0); // its own action: from 0 on screen, over the default 0.25 s
    settle();
    advanceBy(0.125);
    Bitmap mid = Compositor::snapshot(*root, {20, 10}, 1)->bitmap();
    const Pixel colour = mid.pixel(5, 5);
    EXPECT_NEAR(colour.red, 223, 2) << "an eighth of the way from red to blue";
    EXPECT_NEAR(colour.blue, 32, 2);
    EXPECT_NEAR(mid.pixel(15, 5).red, 128, 2) << "the keyed property is redrawn at its value on screen";
    advanceBy(1);
    Bitmap end = Compositor::snapshot(*root, {20, 10}, 1)->bitmap();
    EXPECT_EQ(end.pixel(5, 5), (Pixel{255, 0, 0, 255})) << "the model again once the animation is gone";
    EXPECT_EQ(end.pixel(15, 5), (Pixel{255, 255, 255, 255}));
}

} // namespace
} // namespace platform
