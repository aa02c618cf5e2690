// Pseudo-class styles: looking entries up by state, and the "active" state a finger on the component
// turns on and lifting it turns off, as the component sees the styles and as the window shows them.
#include "tests/engine-component/EventsTestSupport.h"

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/events/VLTouchGestureRecognizer.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/graphics/Image.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

namespace comptest {
namespace {

using platform::Point;
using platform::Value;

// Records the styles and resets each update hands the component on the main thread.
class PressProbe : public VLComponent {
public:
    // Runs the base first, so the component really takes the styles, then keeps the dictionary as
    // one entry per call.
    void updateStyles(const Value& styles) override {
        VLComponent::updateStyles(styles);
        updates.push_back(styles);
    }
    void resetStyles(const std::vector<std::string>& keys) override {
        VLComponent::resetStyles(keys);
        resets.insert(resets.end(), keys.begin(), keys.end());
    }
    std::vector<Value> updates;
    // Flat list of keys over all calls; which keys were reset together is lost, unlike in updates.
    std::vector<std::string> resets;
};

// Fixture whose pages hold one PressProbe with the ref "box" inside a root div; the tests press it
// through touches_ and read what it recorded.
class ComponentPseudoClassTest : public EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        VLClassObject::registerClass<PressProbe>("PressProbe", "VLComponent");
        VLComponentFactory::registerComponent("press", "PressProbe", Value::dictionary());
    }
    // A box 100 × 50 points at window (20, 40) with the given styles on top of its placement.
    Page pressPage(const Value& styles, std::vector<std::string> events = {}) {
        Value style = box(40, 60, 200, 100).mutableCopy();
        // Given styles are written after the placement, so a key that box also sets takes the
        // caller's value.
        for (const auto& [key, value] : styles.asDictionary()->allEntries()) {
            style.asDictionary()->setObject(value, key);
        }
        Page page = makeEventPage();
        render(page,
               node("div", "_root", box(0, 0, 750, 1604), {}, {node("press", "box", style.copy(), std::move(events))}));
        return page;
    }
    std::shared_ptr<PressProbe> probe(const Page& page) {
        // Gives null when the component is missing or of another class.
        return std::dynamic_pointer_cast<PressProbe>(component(page, "box"));
    }
    // The colours the updates set for a key, in order.
    static std::vector<std::string> values(const PressProbe& probe, const std::string& key) {
        std::vector<std::string> result;
        for (const auto& update : probe.updates) {
            // Updates without the key are skipped, so the result counts the times this key was
            // sent, not the number of updates.
            if (update[key]) {
                result.push_back(update[key].stringValue());
            }
        }
        return result;
    }
};

TEST_F(ComponentPseudoClassTest, TouchDownAppliesTheActiveColourAndTouchUpRestoresTheOrdinaryOne) {
    Page page = pressPage(Value::dictionary({{"color", "#000000"}, {"color:active", "#ff0000"}}));
    auto press = probe(page);
    // The "color:active" entry alone turns the listening on; the page is built without any events.
    ASSERT_TRUE(press->isListenPseudoTouch());
    EXPECT_EQ(press->styles()["color"], Value("#000000"));
    // Drops what the build itself sent, so the lists below start with the touch.
    press->updates.clear();
    touches_->down(0, Point(50, 60));
    flush(page);
    EXPECT_EQ(values(*press, "color"), std::vector<std::string>{"#ff0000"});
    touches_->up(0);
    flush(page);
    // The record was not cleared between the touches, so the red of the press is still first.
    EXPECT_EQ(values(*press, "color"), (std::vector<std::string>{"#ff0000", "#000000"}));
    EXPECT_EQ(press->styles()["color"], Value("#000000")) << "the state never becomes an ordinary style";
}

TEST_F(ComponentPseudoClassTest, APropertyOnlyTheStateSetGoesBackToItsDefault) {
    Page page = pressPage(Value::dictionary({{"backgroundColor:active", "#ff0000"}}));
    auto press = probe(page);
    touches_->tap(Point(50, 60));
    flush(page);
    // The lift adds no second value here: with no ordinary backgroundColor to send back, the
    // restore arrives as a reset, checked next.
    EXPECT_EQ(values(*press, "backgroundColor"), std::vector<std::string>{"#ff0000"});
    EXPECT_THAT(press->resets, ::testing::Contains("backgroundColor"));
    // The last applied state is still answered after the lift, with ":active" cut from its keys.
    EXPECT_EQ(press->updatedPseudoClassStyles(), Value::dictionary({{"backgroundColor", "#ff0000"}}));
}

TEST_F(ComponentPseudoClassTest, TheFirstLiftedOfTwoFingersRestores) {
    Page page = pressPage(Value::dictionary({{"color", "#000000"}, {"color:active", "#ff0000"}}));
    auto press = probe(page);
    press->updates.clear();
    touches_->down(0, Point(30, 50));
    touches_->down(1, Point(80, 50));
    touches_->up(0);
    flush(page);
    // Each finger going down sends the active colour again, giving two reds. The first lift sends
    // black although finger 1 is still down.
    EXPECT_EQ(values(*press, "color"), (std::vector<std::string>{"#ff0000", "#ff0000", "#000000"}));
    // Lifts the remaining finger once the check is done, so that no touch is left open.
    touches_->up(1);
}

TEST_F(ComponentPseudoClassTest, RemovingAnEventKeepsTheActiveStyleWorking) {
    Page page = pressPage(Value::dictionary({{"color", "#000000"}, {"color:active", "#ff0000"}}), {"click"});
    auto press = probe(page);
    removeEvent(page, "box", "click");
    // The click is gone, but the touch recogniser has to stay because the active style still
    // depends on it.
    ASSERT_TRUE(press->existingTouchGesture());
    EXPECT_TRUE(press->existingTouchGesture()->listenPseudoTouch());
    press->updates.clear();
    touches_->down(0, Point(50, 60));
    flush(page);
    EXPECT_EQ(values(*press, "color"), std::vector<std::string>{"#ff0000"});
    touches_->up(0);

    // Without active styles the pseudo-class listening goes, and with it the recogniser.
    Page plain = pressPage(Value::dictionary({{"color", "#000000"}}), {"touchstart"});
    removeEvent(plain, "box", "touchstart");
    EXPECT_FALSE(probe(plain)->existingTouchGesture());
}

TEST_F(ComponentPseudoClassTest, LookupsByStateAndLevel) {
    Page page = pressPage(Value::dictionary({{"color:active", "#f00"},
                                             {"color:active:focus", "#0f0"},
                                             {"width:focus:enabled", "10"},
                                             {"height:enabled:focus", "20"},
                                             {"top:focus", "30"},
                                             {"left:focus:disabled", "40"}}));
    auto press = probe(page);
    // Level 1 takes entries with exactly one state, so "color:active" counts and
    // "color:active:focus" does not.
    EXPECT_EQ(press->getPseudoClassStyles("active", 1), Value::dictionary({{"color", "#f00"}}));
    // Without a level both entries match and both shorten to "color"; the one with two states
    // overrides the one with a single state.
    EXPECT_EQ(press->getPseudoClassStyles("active"), Value::dictionary({{"color", "#0f0"}})) << "level 2 wins";
    const Value both = Value::dictionary({{"width", "10"}, {"height", "20"}});
    // The order of states matters neither in the style key nor in the query: "width:focus:enabled"
    // and "height:enabled:focus" are found both ways.
    EXPECT_EQ(press->getPseudoClassStylesByKeys({"focus", "enabled"}), both);
    EXPECT_EQ(press->getPseudoClassStylesByKeys({"enabled", "focus"}), both);
    // The set of states must match exactly. Width, height and left also name focus but carry a
    // second state, so top alone is left.
    EXPECT_EQ(press->getPseudoClassStylesByKeys({"focus"}), Value::dictionary({{"top", "30"}}));
    EXPECT_EQ(press->getPseudoClassStylesByKeys({}), Value::dictionary());
    // The property name is what stands before the first colon; a key without a colon comes back
    // unchanged.
    EXPECT_EQ(VLComponent::getPseudoKey("backgroundColor:focus:enabled"), "backgroundColor");
    EXPECT_EQ(VLComponent::getPseudoKey("color"), "color");

    // An empty state sends and records nothing.
    press->updatePseudoClassStyles(Value::dictionary());
    EXPECT_FALSE(press->updatedPseudoClassStyles());
}

TEST_F(ComponentPseudoClassTest, AWindowSnapshotShowsTheActiveColourAfterTheNextTick) {
    Page page = pressPage(Value::dictionary({{"backgroundColor", "#0000ff"}, {"backgroundColor:active", "#ff0000"}}));
    auto press = probe(page);
    zevtest::TempDir dir("pressed");
    auto pixelAt = [&](const std::string& name) {
        const std::string path = (dir.path() / name).string();
        EXPECT_TRUE(platform::WindowSnapshot::png(window_, path));
        auto image = platform::Image::fromFile(path);
        EXPECT_TRUE(image);
        // Pixels per point, from the window's width of 375 points and used for both axes. An image
        // 750 pixels wide gives 2, so a box centre at (70, 65) is read at pixel (140, 130).
        const double scale = image->pixelWidth() / 375.0;
        // Converting to a null view gives window coordinates, which is what the snapshot covers.
        const platform::Rect frame = press->view()->convertRectTo(press->view()->bounds(), nullptr);
        return image->bitmap().pixel(static_cast<int>((frame.origin.x + frame.size.width / 2) * scale),
                                     static_cast<int>((frame.origin.y + frame.size.height / 2) * scale));
    };
    touches_->down(0, Point(50, 60));
    // The flush has to come before the snapshot, since the touch changes the view through the
    // page's tick.
    flush(page);
    const platform::Pixel pressed = pixelAt("pressed.png");
    EXPECT_EQ(pressed.red, 255);
    EXPECT_EQ(pressed.blue, 0);
    touches_->up(0);
    flush(page);
    const platform::Pixel released = pixelAt("released.png");
    EXPECT_EQ(released.red, 0);
    EXPECT_EQ(released.blue, 255);
}

} // namespace
} // namespace comptest
