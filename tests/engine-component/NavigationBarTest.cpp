// Navigation-bar items described by components: what the registered navigation handler hears (on the
// main thread), what the page keeps of the bar, and re-applying a kept bar.

#include "tests/engine-component/ComponentTestSupport.h"

#include "engine/component/base/VLDivComponent.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLNavigationProtocol.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include <mutex>

namespace comptest {
namespace {

using platform::Value;

// Notes down the show, hide, colour and item calls it hears as a navigation handler. The calls can
// come from the main thread or from the component thread while the test reads them, so the list is
// touched only under the mutex.
class RecordingNavigator : public VLNavigationProtocol {
public:
    // One handler call flattened for comparison. The position stays -1 for calls that carry none,
    // and the thread is noted while the call is being made, because it can't be found out
    // afterwards.
    struct Call {
        std::string what;
        Value value;
        int64_t position = -1;
        bool onMain = false;
        Container container;
    };
    std::shared_ptr<platform::NavigationController> navigationControllerOfContainer(const Container&) override {
        return nullptr;
    }
    // The hidden flag picks the name of the call, "hide" or "show", and the animated flag becomes
    // its value, so a check of both needs two fields.
    void setNavigationBarHidden(bool hidden, bool animated, const Container& container) override {
        record({hidden ? "hide" : "show", Value(animated), -1, platform::Thread::isMainThread(), container});
    }
    void setNavigationBackgroundColor(const Value& color, const Container& container) override {
        record({"colour", color, -1, platform::Thread::isMainThread(), container});
    }
    // A completion changes the recorded name. A test that expects plain "item" therefore also
    // proves that the handler was given no completion. The completion itself is not run here.
    void setNavigationItemWithParam(const Value& param, int64_t position, Completion completion,
                                    const Container& container) override {
        record({completion ? "item with completion" : "item", param, position, platform::Thread::isMainThread(),
                container});
    }
    // Clearing, pushing and popping leave no record, so the call counts in these tests say nothing
    // about them.
    void clearNavigationItemWithParam(const Value&, int64_t, Completion, const Container&) override {}
    void pushViewControllerWithParam(const Value&, Completion, const Container&) override {}
    void popViewControllerWithParam(const Value&, Completion, const Container&) override {}

    // Hands out a copy made under the lock, so a test can walk the result while another thread
    // goes on recording.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    void record(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

class NavigationBarTest : public ComponentTest {
protected:
    // The component types and the handler are registered before the page is made, and the root
    // body comes last because it needs the page's manager and the "box" type. "box" and "image"
    // share one class, so a difference between their items can't come from the component class.
    void SetUp() override {
        ComponentTest::SetUp();
        VLComponent::install();
        VLComponentFactory::registerComponent("box", "VLDivComponent", Value::dictionary());
        VLComponentFactory::registerComponent("image", "VLDivComponent", Value::dictionary());
        navigator_ = std::make_shared<RecordingNavigator>();
        VLHandlerFactory::registerHandler<VLNavigationProtocol>(navigator_);
        page_ = makePage();
        controller_ = std::make_shared<platform::ViewController>();
        page_.instance->setViewController(controller_);
        onComponentThread([&] { page_.manager->createBody("root", "box", {}, {}, {}, nullptr); });
    }
    // Adds under "root" on the component thread, then settles before looking the component up, so
    // that calls() read straight afterwards includes the work the addition passed to the main
    // thread.
    std::shared_ptr<VLComponent> add(const std::string& ref, const std::string& type, const Value& styles,
                                     const Value& attributes) {
        onComponentThread(
            [&] { page_.manager->addComponent(ref, type, "root", styles, attributes, Value::array(), -1, nullptr); });
        settle();
        return component(page_, ref);
    }
    // Builds the description expected for an item: the page id and the component's ref, plus the
    // given entries. For example, item("root", {{"title", "Done"}}) holds instanceId, nodeRef
    // "root" and title "Done".
    Value item(const std::string& ref, std::initializer_list<std::pair<std::string, Value>> extra) {
        Value expected = Value::dictionary({{"instanceId", page_.id()}, {"nodeRef", ref}});
        for (const auto& [key, value] : extra) {
            expected.asDictionary()->setObject(value, key);
        }
        return expected;
    }

    std::shared_ptr<RecordingNavigator> navigator_;
    Page page_;
    std::shared_ptr<platform::ViewController> controller_;
};

TEST_F(NavigationBarTest, ComponentsDescribeTheBarAndItsItems) {
    struct Case {
        const char* name;
        std::string type;
        Value styles;
        Value attributes;
        std::vector<std::string> calls; // what the handler heard, in order
        Value item;                     // the item, when one was set
        int64_t position;
        const char* keptUnder;
    };
    // The positions to expect are 0 for center, 1 for right and 2 for left. Text gives its value
    // and colour as title and titleColor, an image gives its src as icon, and the box gives
    // nothing of its own although it has a colour and a value.
    const Case cases[] = {
        {"text on the right",
         "text",
         Value::dictionary({{"color", "#ffffff"}}),
         Value::dictionary({{"naviItemPosition", "right"}, {"value", "Done"}}),
         {"item"},
         Value::dictionary({{"title", "Done"}, {"titleColor", "#ffffff"}}),
         1,
         "right"},
        {"image on the left",
         "image",
         Value::dictionary(),
         Value::dictionary({{"naviItemPosition", "left"}, {"src", "back.png"}}),
         {"item"},
         Value::dictionary({{"icon", "back.png"}}),
         2,
         "left"},
        {"box in the centre",
         "box",
         Value::dictionary({{"color", "red"}}),
         Value::dictionary({{"naviItemPosition", "center"}, {"value", "ignored"}}),
         {"item"},
         Value::dictionary(),
         0,
         "center"},
        {"more is not read at set-up",
         "text",
         Value::dictionary(),
         Value::dictionary({{"naviItemPosition", "more"}, {"value", "…"}}),
         {},
         Value(),
         -1,
         nullptr},
    };
    for (const Case& c : cases) {
        // All cases share one navigator and one page, so both the recorded calls and the kept bar
        // start empty each round. Otherwise an item from an earlier case could satisfy the checks.
        navigator_->clear();
        page_.instance->setNaviBarStyles(Value::dictionary());
        const std::string ref = std::string("item-") + c.name;
        add(ref, c.type, c.styles, c.attributes);
        const auto calls = navigator_->calls();
        ASSERT_EQ(calls.size(), c.calls.size()) << c.name;
        // The case without calls has a null item and no key to look under, so it must leave the
        // loop before the code below reads either of them.
        if (c.calls.empty()) {
            EXPECT_EQ(page_.instance->naviBarStyles().asDictionary()->count(), 0u) << c.name;
            continue;
        }
        // The common entries come first and the case's own are laid over them. For the first case
        // that gives instanceId, nodeRef "item-text on the right", title "Done" and titleColor
        // "#ffffff".
        Value expected = item(ref, {});
        for (const auto& [key, value] : c.item.asDictionary()->allEntries()) {
            expected.asDictionary()->setObject(value, key);
        }
        EXPECT_EQ(calls[0].what, "item") << c.name;
        EXPECT_TRUE(calls[0].onMain) << c.name;
        EXPECT_EQ(calls[0].container, controller_) << c.name;
        EXPECT_EQ(calls[0].position, c.position) << c.name;
        EXPECT_TRUE(calls[0].value == expected) << c.name << ": " << calls[0].value.description();
        EXPECT_TRUE(page_.instance->naviBarStyles()[c.keptUnder] == expected) << c.name;
    }
}

TEST_F(NavigationBarTest, TheBarComponentShowsAndColoursTheBarAndIsNotDrawn) {
    page_.instance->setNaviBarStyles(Value::dictionary({{"left", "from an earlier bar"}}));
    // Taken before the bar is added, so the checks further down can tell whether the page still
    // has this same dictionary or was given another.
    const Value kept = page_.instance->naviBarStyles();
    auto bar =
        add("bar", "box", Value::dictionary({{"backgroundColor", "red"}}), Value::dictionary({{"dataRole", "navbar"}}));
    const auto calls = navigator_->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "show");
    EXPECT_FALSE(calls[0].value.boolValue()) << "not animated";
    EXPECT_EQ(calls[1].what, "colour");
    // At set-up the colour reaches the handler as a Color object, not as the style text "red". The
    // assertion must come first because the next check dereferences the handle.
    ASSERT_TRUE(calls[1].value.asHandle<platform::Color>());
    EXPECT_EQ(*calls[1].value.asHandle<platform::Color>(), platform::Color::red());
    for (const auto& call : calls) {
        EXPECT_TRUE(call.onMain);
        EXPECT_EQ(call.container, controller_);
    }
    // The kept description was emptied, not replaced, and holds the colour.
    EXPECT_EQ(page_.instance->naviBarStyles().asDictionary(), kept.asDictionary());
    EXPECT_FALSE(kept["left"]);
    EXPECT_TRUE(kept["barTintColor"]);
    EXPECT_EQ(bar->styles()["visibility"].string(), "hidden");
    EXPECT_EQ(bar->styles()["position"].string(), "fixed");
    EXPECT_EQ(bar->positionType(), VLComponent::kPositionFixed);

    // A bar without a colour shows the bar only; an update shows it when it names the hyphenated key.
    navigator_->clear();
    add("plainBar", "box", Value::dictionary(), Value::dictionary({{"dataRole", "navbar"}}));
    EXPECT_EQ(navigator_->calls().size(), 1u);
    navigator_->clear();
    // The first update uses the spelling that works when a component is added, and it has no
    // effect. Only the second one counts, which leaves a single "show" and, although this bar has
    // a background colour, no colour call.
    bar->_updateNavBarAttributes(Value::dictionary({{"dataRole", "navbar"}}));
    bar->_updateNavBarAttributes(Value::dictionary({{"data-role", "navbar"}}));
    settle();
    ASSERT_EQ(navigator_->calls().size(), 1u);
    EXPECT_EQ(navigator_->calls()[0].what, "show");
}

TEST_F(NavigationBarTest, AKeptBarIsReappliedOnTheCallingThread) {
    auto root = component(page_, "root");
    const Value more = item("root", {{"title", "…"}});
    const Value right = item("root", {{"title", "Done"}});
    // Six calls follow from one description: show, then the colour, then one item call for each of
    // the four positions. Unlike at set-up, "more" is read here, and the colour is passed on as
    // the text it was kept as.
    root->setNavigationWithStyles(Value::dictionary({{"barTintColor", "blue"}, {"right", right}, {"more", more}}));
    auto calls = navigator_->calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].what, "show");
    EXPECT_EQ(calls[1].what, "colour");
    EXPECT_EQ(calls[1].value.string(), "blue");
    const int64_t positions[] = {0, 1, 2, 3};
    // Indexed by position: center, right, left, more. The description has no center or left entry,
    // yet the handler is still called for both, with a null value.
    const Value items[] = {Value(), right, Value(), more};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[2 + i].what, "item");
        EXPECT_EQ(calls[2 + i].position, positions[i]);
        EXPECT_TRUE(calls[2 + i].value == items[i]) << i;
        EXPECT_TRUE(calls[2 + i].onMain) << "the test calls on the main thread";
    }

    navigator_->clear();
    // A null description hides the bar and sends nothing else. Running it on the component thread
    // shows that the method doesn't hop to the main thread by itself.
    onComponentThread([&] { root->setNavigationWithStyles(Value()); });
    calls = navigator_->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "hide");
    EXPECT_FALSE(calls[0].onMain) << "made on the calling thread";
}

} // namespace
} // namespace comptest
