// The "embed" component made through the real core: it hands its embedded-page logic the calculated
// frame, attribute updates and its teardown.

#include "engine/component/core/VLCoreBridge.h"
#include "engine/component/core/VLCoreBridgeRuntime.h"
#include "engine/component/embed/VLEmbedComponent.h"
#include "engine/runtime/embed/VLEmbedComponentLogic.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "tests/engine-component/ComponentProbe.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"
#include "tests/support/engine-runtime/ScriptedResourceHandler.h"

#include <gtest/gtest.h>

namespace comptest {
namespace {

using platform::Value;

// Both addresses get a scripted answer in SetUp, so neither page is fetched from a network. The
// second one serves only as the replacement source.
constexpr const char* kFirst = "https://pages.test/first/index.js";
constexpr const char* kSecond = "https://pages.test/second/index.js";

class EmbedComponentTest : public ComponentBaseTest {
protected:
    void SetUp() override {
        ComponentBaseTest::SetUp();
        bridge_ = vltest::FakeBridgeManager::install();
        handler_ = vltest::ScriptedResourceHandler::install();
        // The answer for the second address is scripted up front too, because the component asks
        // for it on its own as soon as the attribute update arrives.
        for (const char* url : {kFirst, kSecond}) {
            vltest::ScriptedResourceHandler::Answer answer;
            answer.body = "page";
            handler_->answer(url, answer);
        }
        VLEmbedComponent::install();
        VLComponentFactory::registerComponent("embed", "VLEmbedComponent", Value::dictionary({{"append", "tree"}}));
    }
    // Reads the instance ids out of the recorded destroyInstance calls, in the order they were
    // made, so a test can compare the whole list or only its last entry.
    std::vector<std::string> destroyed() const {
        std::vector<std::string> ids;
        for (const Value& call : bridge_->callsNamed("destroyInstance")) {
            ids.push_back(call["instanceId"].stringValue());
        }
        return ids;
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<vltest::ScriptedResourceHandler> handler_;
};

TEST_F(EmbedComponentTest, TheLogicGetsTheFrameAttributeUpdatesAndTheTeardown) {
    Page page = makeViewPage();
    render(page, element("div", "root", Value::dictionary({{"width", 750}, {"height", 1000}}),
                         {element("embed", "embed", Value::dictionary({{"width", 600}, {"height", 400}}), {},
                                  Value::dictionary({{"src", kFirst}}))}));
    auto embed = std::dynamic_pointer_cast<VLEmbedComponent>(component(page, "embed"));
    ASSERT_TRUE(embed);
    ASSERT_TRUE(embed->logic());
    const platform::Rect frame = embed->calculatedFrame();
    ASSERT_GT(frame.size.width, 0);
    auto first = embed->logic()->embedInstance();
    ASSERT_TRUE(first) << "the loaded view with a laid-out frame renders the source";
    // Only the size is taken from the component's frame: the nested page starts at (0, 0) wherever
    // the component itself is placed.
    EXPECT_EQ(first->frame(), platform::Rect(0, 0, frame.size.width, frame.size.height));
    EXPECT_EQ(first->parentNodeRef(), "embed");

    // A new calculated frame reaches the nested page.
    onComponentThread([&] {
        VLCoreBridge::callUpdateStyle(page.id(), "embed", Value::dictionary({{"width", 500}, {"height", 300}}));
    });
    flush(page);
    // Shows that the layout really ran. With an unchanged frame the next comparison would hold
    // even if no update had reached the nested page.
    EXPECT_NE(embed->calculatedFrame(), frame);
    EXPECT_EQ(first->frame(), embed->calculatedFrame());

    // A new source replaces the nested page.
    onComponentThread([&] {
        VLCoreBridge::callUpdateAttrs(page.id(), "embed", Value::dictionary({{"src", kSecond}}));
    });
    flush(page);
    ASSERT_TRUE(embed->logic()->sourceURL());
    EXPECT_EQ(embed->logic()->sourceURL()->absoluteString(), kSecond);
    auto second = embed->logic()->embedInstance();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Comparing the whole list proves two things: the old page was destroyed exactly once, and the
    // new page has not been destroyed.
    EXPECT_EQ(destroyed(), std::vector<std::string>{first->instanceId()});

    // The component going away destroys the nested page.
    const std::string secondId = second->instanceId();
    // The test's own strong references have to go before the element is removed. While embed is
    // held, the weak pointer could not expire and the wait below would fail. The id is copied
    // first because second is null from here on.
    second.reset();
    first.reset();
    std::weak_ptr<VLEmbedComponent> weak = embed;
    embed.reset();
    onComponentThread([&] { VLCoreBridge::callRemoveElement(page.id(), "embed"); });
    flush(page);
    ASSERT_TRUE(pumpUntil([&] { return weak.expired(); }));
    EXPECT_EQ(destroyed().back(), secondId);
}

// Runs on the plain fixture rather than EmbedComponentTest, so the "embed" registration made in
// that SetUp cannot stand in for the one under test.
TEST_F(ComponentTest, TheEnginesDefaultTableFindsTheImageAndEmbedClasses) {
    // As start-up does: the components' classes are in before the engine's defaults are registered.
    VLCoreBridgeRuntime::installIntoRuntime();
    VLSDKEngine::registerDefaults();
    for (const auto& [type, className] : {std::pair{"image", "VLImageComponent"}, {"embed", "VLEmbedComponent"}}) {
        auto clazz = VLComponentFactory::classWithComponentName(type);
        ASSERT_TRUE(clazz) << type;
        EXPECT_EQ(clazz->name(), className);
    }
}

} // namespace
} // namespace comptest
