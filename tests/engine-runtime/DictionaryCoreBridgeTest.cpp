// The test core bridge turns element records into the real render core's pages: the action stream it
// produces is what end-to-end page tests compare, so its order and contents must be the core's own.

#include "tests/support/engine-runtime/DictionaryCoreBridge.h"
#include "engine/core/base/VLCoreEnvironment.h"
#include "engine/core/manager/RenderManager.h"
#include "engine/runtime/bridge/VLElementJSON.h"
#include "tests/support/engine-runtime/CorePlatformSides.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

// Feeds element records, given as dictionaries or as JSON text, through the test bridge into the
// real render manager and checks the actions that reach a recording platform side. A full page is
// built in a fixed order: viewport width, body, further elements, create-finish. The recorder
// keeps each action as text, such as "CreateBody(0, div, _root)", so tests compare strings. The
// render manager and the core environment are shared by the whole process, which is why the
// fixture resets them around the tests.
class DictionaryCoreBridgeTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        VellCore::RenderManager::GetInstance().resetForTesting();
        auto side = std::make_unique<vltest::RecordingCorePlatformSide>();
        // The pointer is taken before ownership moves to the bridge. It only observes, and must
        // not be used once bridge_ has been reset.
        side_ = side.get();
        bridge_ = std::make_shared<vltest::DictionaryCoreBridge>(std::move(side));
        bridge_->install();
        // A device 375 wide with scale 1 makes a 750-wide viewport come out at exactly half size,
        // which keeps the expected layout numbers whole.
        bridge_->setDeviceSize({375, 812});
        VellCore::VLCoreEnvironment::getInstance().PutOption("scale", "1");
    }
    void TearDown() override {
        // The render manager is emptied while the bridge and its recorder still exist, and the
        // base fixture goes last, mirroring the set-up.
        VellCore::RenderManager::GetInstance().resetForTesting();
        bridge_.reset();
        VellCore::VLCoreEnvironment::getInstance().resetForTesting();
        RuntimeTestBase::TearDown();
    }

    static Value element(const std::string& ref, const std::string& type, Value style, Value children = Value()) {
        auto record = Value::dictionary({{"ref", Value(ref)}, {"type", Value(type)}, {"style", std::move(style)}});
        // Without children the key is left out altogether, so the core sees a record with no such
        // member, not an empty list.
        if (!children.isNil()) {
            record.asDictionary()->setObject(children, "children");
        }
        return record;
    }

    vltest::RecordingCorePlatformSide* side_ = nullptr;
    std::shared_ptr<vltest::DictionaryCoreBridge> bridge_;
};

TEST_F(DictionaryCoreBridgeTest, ABodyWithChildrenThenAnElementAndFinishGiveTheCoresActionOrder) {
    bridge_->setViewportWidth("0", 750);
    Value body = element("_root", "div", Value::dictionary({{"width", Value(int64_t{750})}}),
                         Value::array({element("2", "div", Value::dictionary({{"height", Value(int64_t{100})}}))}));
    bridge_->callCreateBody("0", body);
    bridge_->callAddElement("0", "_root", element("3", "text", Value::dictionary({{"height", Value(50.5)}})), -1);
    bridge_->callCreateFinish("0");

    auto names = side_->actionNames();
    // Guards the fixed indexes used below.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "CreateBody");
    EXPECT_EQ(side_->calls()[0], "CreateBody(0, div, _root)");
    EXPECT_EQ(names[1], "AddElement");
    // Finding the text at position 0 is a "starts with" test. The rest of the action is left open,
    // and the full text is printed on failure.
    EXPECT_EQ(side_->calls()[1].rfind("AddElement(0, div, 2, ", 0), 0u) << side_->calls()[1];
    EXPECT_EQ(side_->calls()[2].rfind("AddElement(0, text, 3, ", 0), 0u) << side_->calls()[2];
    // Create-finish lays the page out: the vertical sync, the finish, the layouts (page units at 375 of
    // 750), then success.
    auto vsync = std::find(names.begin(), names.end(), "TriggerVSync");
    auto finish = std::find(names.begin(), names.end(), "CreateFinish");
    auto layout = std::find(names.begin(), names.end(), "Layout");
    ASSERT_NE(finish, names.end());
    ASSERT_NE(layout, names.end());
    // A missing vertical sync needs no check of its own: the search would give the end position,
    // which is not before the finish, so this line would fail.
    EXPECT_LT(vsync, finish);
    EXPECT_LT(finish, layout);
    EXPECT_EQ(names.back(), "RenderSuccess");
    // Element "2" has height 100 and no width. At 375 / 750 = 0.5 the height becomes 50, and the
    // width is the full 750 of the page, giving 375.
    EXPECT_TRUE(side_->calls().end() !=
                std::find(side_->calls().begin(), side_->calls().end(), "Layout(0, 2, 0, 0, 375, 50)"));
}

// The framework's element texts give the action stream their dictionaries give, whether read straight
// into render objects or, out of the framework's member order, through the dictionary.
TEST_F(DictionaryCoreBridgeTest, ElementTextsGiveTheActionsTheirDictionariesGive) {
    // Packs the awkward inputs into one body: null members, a padding shorthand beside
    // paddingLeft, an escaped NUL inside a string, mixed event entries, and children that are a
    // bare string or lack a type.
    const std::string body =
        R"({"type":"div","ref":"_root","attr":{"n":1,"l":[1,"a"],"z":null},"style":{"width":750,"padding":"4",
            "paddingLeft":"2"},"event":["click",{"type":"appear"},null],
            "children":[{"type":"div","ref":"2","attr":{},"style":{"height":100.5},"event":[],
                         "children":[{"type":"text","ref":"3","attr":{"value":"a\u0000b"},"style":{},"event":[],
                                      "children":[]}]},
                        "x",{"ref":"lost"},{"type":"image","ref":"4","attr":{},"style":{"margin":"1 2"},"event":[],
                                           "children":[]}]})";
    // The second text starts with its children, ends with its type and has no attr or event, so it
    // is the one out of the usual member order.
    const std::string elements[] = {
        R"({"type":"div","ref":"5","attr":{},"style":{"height":50},"event":["tap"],
            "children":[{"type":"text","ref":"6","attr":{"value":"x"},"style":{},"event":[],"children":[]}]})",
        R"({"children":[],"style":{"height":10},"ref":"7","type":"div"})",
    };
    auto run = [&](bool texts) {
        // Both runs use page "0", so the earlier page and its recorded actions have to go before
        // the next run starts.
        VellCore::RenderManager::GetInstance().resetForTesting();
        side_->clear();
        bridge_->setViewportWidth("0", 750);
        if (texts) {
            bridge_->callCreateBodyJSON("0", body);
        } else {
            bridge_->callCreateBody("0", VLElementJSON::toValue(body));
        }
        // The first element is added at index 0 and the later one at -1, so both kinds of index
        // pass through both routes.
        int64_t index = 0;
        for (const std::string& element : elements) {
            if (texts) {
                bridge_->callAddElementJSON("0", "_root", element, index);
            } else {
                bridge_->callAddElement("0", "_root", VLElementJSON::toValue(element), index);
            }
            index = -1;
        }
        bridge_->callCreateFinish("0");
        // The lambda's deduced return type is a value, so the list is a copy and the clear at the
        // start of the second run cannot empty the first result.
        return side_->calls();
    };
    std::vector<std::string> fromDictionaries = run(false);
    // Without a minimum, two empty streams would compare equal and the test would pass with
    // nothing checked.
    ASSERT_GE(fromDictionaries.size(), 8u);
    EXPECT_EQ(run(true), fromDictionaries);
}

TEST_F(DictionaryCoreBridgeTest, UpdatesTravelAsPairListsInTheRecordsOrder) {
    bridge_->callCreateBody("0", element("_root", "div", Value::dictionary()));
    bridge_->callCreateFinish("0");
    // Drops the actions of the page's creation, so the update is the first one recorded.
    side_->clear();
    bridge_->callUpdateAttrs("0", "_root", Value::dictionary({{"value", Value("a")}, {"checked", Value(true)}}));
    auto calls = side_->calls();
    ASSERT_FALSE(calls.empty());
    // The pairs keep the order of the record, "value" before "checked", and the boolean travels as
    // the text true.
    EXPECT_EQ(calls[0], "UpdateAttr(0, _root, [(value, a), (checked, true)])");
}

// Page "9" is never created. Changes to it are dropped without reaching the platform side, and the
// queries answer false and 0 instead of failing.
TEST_F(DictionaryCoreBridgeTest, OperationsOnAnUnknownPageSendNothing) {
    bridge_->callAddElement("9", "_root", element("2", "div", Value::dictionary()), 0);
    bridge_->callUpdateStyle("9", "2", Value::dictionary({{"width", Value(int64_t{1})}}));
    bridge_->callRemoveElement("9", "2");
    bridge_->callCreateFinish("9");
    EXPECT_TRUE(side_->calls().empty());
    EXPECT_FALSE(bridge_->isKeepingRawCssStyles("9"));
    EXPECT_EQ(bridge_->getLayoutTime("9"), 0);
}

} // namespace
