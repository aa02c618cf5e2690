// The "dom" and "meta" modules on the real engine: a page that mounts nothing builds its tree through
// "dom" from its script, measures it and asks for directions; the create-finish roads, an invalid
// component manager, rules, data updates for components that keep virtual components, and the
// viewport settings of "meta".
#include "engine/component/base/VLComponent.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/component/rules/VLRuleManager.h"
#include "engine/modules/dom/VLDomModule.h"
#include "engine/modules/dom/VLMetaModule.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "engine/runtime/instance/VLFerrulRender.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Json.h"
#include "platform/ui/View.h"
#include "tests/support/engine-modules/DomFakes.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

using emtest::DataHolderComponent;
using platform::Value;

// Sends module calls from a page's script, or straight to a module object where the thread or the
// timing matters, and checks the components, views and answers that result. The page fixture first
// builds a small tree through "dom"; later calls take effect after flushPage(), so tests flush
// before they look. Components are looked up on the component thread, and answers come back as
// notes or values compared as JSON text. This helper allows fragments, so that a bare string such
// as "ltr" can be written as well as a dictionary.
std::string json(const Value& value) {
    return platform::Json::write(value, {.allowFragments = true}).value_or("(not JSON)");
}

// JSON with the keys of every dictionary in order, so that answers compare as texts.
std::string sortedJSON(const Value& value) {
    // Dictionaries are sorted at each level by recursion; other values, arrays included, are
    // written as they stand. {"size":{"top":0,"left":1},"result":1} becomes
    // {"result":1,"size":{"left":1,"top":0}}.
    auto dictionary = value.asDictionary();
    if (!dictionary) {
        return json(value);
    }
    std::vector<std::string> keys = dictionary->allKeys();
    std::sort(keys.begin(), keys.end());
    std::string text = "{";
    for (const std::string& key : keys) {
        // Text longer than the opening brace means that an entry is already there, so a comma is
        // due.
        text += (text.size() > 1 ? "," : "") + json(Value(key)) + ":" + sortedJSON(dictionary->objectForKey(key));
    }
    return text + "}";
}

Value element(const char* ref, const char* type, Value style) {
    return Value::dictionary({{"ref", ref}, {"type", type}, {"style", std::move(style)}});
}

class DomModuleTest : public emtest::EngineModulesPageTest {
protected:
    void SetUp() override {
        EngineModulesPageTest::SetUp();
        // The fake component types must be in place before a test adds elements of those types.
        emtest::installDomFakeComponents();
        // The updates are kept statically and outlive a test, so a count taken in one test would
        // include those of another without this.
        DataHolderComponent::clearUpdates();
        openBarePage();
        // The page's body and two children, all through "dom".
        callModule("dom", "createBody",
                   {Value::dictionary({{"ref", "_root"},
                                       {"type", "div"},
                                       {"style", Value::dictionary({{"width", 750}, {"height", 1624}})}})});
        // Index -1 adds at the end, so c1 and then c2 end up in that order under the root.
        callModule("dom", "addElement",
                   {"_root", element("c1", "div", Value::dictionary({{"width", 300}, {"height", 100}})), -1});
        callModule("dom", "addElement",
                   {"_root", element("c2", "div", Value::dictionary({{"width", 200}, {"height", 50}})), -1});
        callModule("dom", "createFinish", {});
        // The tree is built away from the main thread, so the fixture waits until the root view is
        // really in a window; before that there are no frames on screen to measure.
        ASSERT_TRUE(pumpUntil([&] { return instance_->rootView() && instance_->rootView()->window(); }, 30))
            << "the page built by dom did not appear";
        flushPage();
    }

    // The lookup runs as a blocking call on the component thread, which owns the tree, so `found`
    // is set by the time the call returns. It stays null for an unknown ref.
    std::shared_ptr<VLComponent> component(const std::string& ref) {
        std::shared_ptr<VLComponent> found;
        VLPerformBlockSyncOnComponentThread(
            [&] { found = std::dynamic_pointer_cast<VLComponent>(instance_->componentForRef(ref)); });
        return found;
    }
    // The refs are copied out inside the block, so the list of children is not read from the
    // test's thread. An unknown ref gives an empty list, the same as a component without children.
    std::vector<std::string> childRefs(const std::string& ref) {
        std::vector<std::string> refs;
        VLPerformBlockSyncOnComponentThread([&] {
            if (auto parent = std::dynamic_pointer_cast<VLComponent>(instance_->componentForRef(ref))) {
                for (const auto& child : parent->subcomponents()) {
                    refs.push_back(child->ref());
                }
            }
        });
        return refs;
    }
    Value ask(const std::string& method, std::vector<Value> args) { return askModule("dom", method, std::move(args)); }
};

TEST_F(DomModuleTest, TreeOperationsFromThePageBecomeComponents) {
    EXPECT_EQ(childRefs("_root"), (std::vector<std::string>{"c1", "c2"}));
    auto c1 = component("c1");
    ASSERT_TRUE(c1);
    EXPECT_DOUBLE_EQ(c1->calculatedFrame().size.width, 150); // 300 page units at 0.5 points each

    // Index 0 puts c2 in front of c1, turning c1, c2 into c2, c1.
    callModule("dom", "moveElement", {"c2", "_root", 0});
    callModule("dom", "updateStyle", {"c1", Value::dictionary({{"width", 500}})});
    callModule("dom", "updateAttrs", {"c1", Value::dictionary({{"title", "first"}})});
    callModule("dom", "addEvent", {"c1", "click"});
    callModule("dom", "updateFinish", {});
    flushPage();
    EXPECT_EQ(childRefs("_root"), (std::vector<std::string>{"c2", "c1"}));
    EXPECT_DOUBLE_EQ(c1->calculatedFrame().size.width, 250);
    EXPECT_EQ(c1->attributes()["title"].stringValue(), "first");
    // The calculated frame and the view's frame are checked separately, since layout and view
    // changes happen on different threads: 500 page units × 0.5 give 250 points in both.
    EXPECT_EQ(c1->view()->frame().size.width, 250);

    callModule("dom", "removeElement", {"c2"});
    flushPage();
    EXPECT_EQ(childRefs("_root"), (std::vector<std::string>{"c1"}));
    EXPECT_FALSE(component("c2"));
}

TEST_F(DomModuleTest, RectsAreAnsweredInPageUnits) {
    callModule("dom", "addElement",
               {"_root", element("shelf", "shelf", Value::dictionary({{"width", 400}, {"height", 300}})), -1});
    // The margins place this child at left 20 and top 10, so its right edge is 20 + 100 = 120 and
    // its bottom 10 + 60 = 70. Without a view the answer is relative to the parent: the top stays
    // 10, although the shelf itself lies below c1 and c2.
    callModule("dom", "addElement",
               {"shelf",
                element("hidden", "div",
                        Value::dictionary({{"width", 100}, {"height", 60}, {"marginLeft", 20}, {"marginTop", 10}})),
                -1});
    flushPage();
    ASSERT_TRUE(component("hidden"));
    // A precondition of the calculated-frame case: if the view were loaded, the answer would come
    // from the view's frame instead.
    ASSERT_FALSE(component("hidden")->isViewLoaded());

    struct Case {
        const char* name;
        Value ref;
        const char* expected;
    };
    // c2 follows c1 in the column, so its top is c1's height, 100, and its bottom 100 + 50 = 150.
    // The sizes are page units again, not the halved points of the views. The two errors differ in
    // their result: false for a ref of the wrong type, 0 for a ref that is not found.
    const std::vector<Case> cases = {
        {"the viewport is the root view's size", Value("viewport"),
         R"({"result":1,"size":{"bottom":1624,"height":1624,"left":0,"right":750,"top":0,"width":750}})"},
        {"a shown element: its frame in the root view", Value("c2"),
         R"({"result":1,"size":{"bottom":150,"height":50,"left":0,"right":200,"top":100,"width":200}})"},
        {"an element without a view: its calculated frame", Value("hidden"),
         R"({"result":1,"size":{"bottom":70,"height":60,"left":20,"right":120,"top":10,"width":100}})"},
        {"a number is no ref", Value(5), R"({"errMsg":"Illegal parameter, ref must be a string.","result":false})"},
        {"an unknown ref", Value("nope"),
         R"({"errMsg":"Illegal parameter, no ref about \"nope\" can be found","result":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Key order aside, the page's copy of the answer must be the expected one.
        EXPECT_EQ(sortedJSON(ask("getComponentRect", {c.ref})), c.expected);
    }
}

TEST_F(DomModuleTest, LayoutDirections) {
    EXPECT_EQ(json(ask("getLayoutDirection", {"viewport"})), "\"ltr\"");
    EXPECT_EQ(json(ask("getLayoutDirection", {"c1"})), "\"ltr\"");
    // The page receives exactly this spelling for a ref that is not found, so the text is part of
    // the contract with scripts.
    EXPECT_EQ(json(ask("getLayoutDirection", {"nope"})), "\"unknow\"");
    callModule(
        "dom", "addElement",
        {"_root", element("rtl", "div", Value::dictionary({{"width", 10}, {"height", 10}, {"direction", "rtl"}})), -1});
    flushPage();
    EXPECT_EQ(json(ask("getLayoutDirection", {"rtl"})), "\"rtl\"");
}

TEST_F(DomModuleTest, AnInvalidManagerAnswersNothing) {
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
    ASSERT_TRUE(manager);
    // Invalidated on its own thread, and blocking, so that both calls below already meet an
    // invalid manager.
    VLPerformBlockSyncOnComponentThread([&] { manager->invalidate(); });
    callModule("dom", "getComponentRect", {"viewport"}, "rect");
    callModule("dom", "getLayoutDirection", {"c1"}, "direction");
    flushPage();
    // An answer would show up as a note under the callback's name. Time is moved on as well, so
    // that a late answer would also be caught.
    advanceBy(1);
    EXPECT_TRUE(notesNamed("rect").empty());
    EXPECT_TRUE(notesNamed("direction").empty());
}

TEST_F(DomModuleTest, DataUpdatesReachOnlyComponentsThatKeepVirtualComponents) {
    callModule("dom", "addElement",
               {"_root", element("list", "data-holder", Value::dictionary({{"width", 10}, {"height", 10}})), -1});
    flushPage();
    // The text before "@" is the ref of the component that keeps the virtual one, here "list",
    // while the component is handed the whole id. Of the three calls only this one finds a holder:
    // c1 is a plain div, and "missing" has no component at all.
    callModule("dom", "updateComponentData", {"list@7", Value::dictionary({{"title", "new"}})}, "done");
    callModule("dom", "updateComponentData", {"c1@7", Value::dictionary({{"title", "ignored"}})}, "plain");
    callModule("dom", "updateComponentData", {"missing@1", Value::dictionary({})});
    flushPage();
    const auto updates = DataHolderComponent::updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].componentId, "list@7");
    EXPECT_EQ(json(updates[0].data), R"({"title":"new"})");
    // The script's callback arrives as its id, for the list to answer itself.
    EXPECT_TRUE(updates[0].callbackId.isString() && !updates[0].callbackId.string().empty());
    EXPECT_TRUE(notesNamed("plain").empty());
}

TEST_F(DomModuleTest, RulesNeedATypeAndEntries) {
    // The rule manager is shared by the whole process, so it is reset before the test and again
    // after it; fonts or a page left by another test would spoil the checks for an empty storage
    // and no instance.
    VLRuleManager::resetForTesting();
    auto rules = VLRuleManager::sharedInstance();
    std::vector<std::string> loaded;
    // This loader notes the URL and never calls the completion, so nothing is downloaded. It holds
    // `loaded` by reference and must not run once the test has returned.
    rules->setFontLoader(
        [&](const platform::URL& url, VLRuleManager::FontLoaderCompletion) { loaded.push_back(url.absoluteString()); });
    // Neither reaches the rule manager: it is not even told the page.
    callModule("dom", "addRule", {"fontFace", Value::dictionary({})});
    // The entries are valid here and only the type is blank, while the call before has a valid
    // type and no entries, so each condition is shown to be enough on its own.
    callModule("dom", "addRule",
               {"  ", Value::dictionary({{"fontFamily", "blank"}, {"src", "url('http://127.0.0.1:9/a.ttf')"}})});
    flushPage();
    EXPECT_FALSE(rules->instance());
    EXPECT_EQ(rules->fontStorage()->count(), 0u);

    callModule("dom", "addRule",
               {"fontFace", Value::dictionary({{"fontFamily", "icons"}, {"src", "url('http://127.0.0.1:9/i.ttf')"}})});
    flushPage();
    EXPECT_EQ(rules->instance(), instance_);
    // The font is stored under its family name as soon as the rule is added, as the loader has not
    // completed anything. The loader is given the bare address, without the url('...') around it.
    EXPECT_TRUE(rules->fontStorage()->objectForKey("icons"));
    EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:9/i.ttf"});
    VLRuleManager::resetForTesting();
}

TEST_F(DomModuleTest, CreateFinishOfACustomPageGoesOnlyToItsBridgeAtOnce) {
    auto recorder = std::make_shared<emtest::RecordingCustomPageBridge>();
    // The bridge is shared, so the former one is kept and put back at the end for the tests that
    // follow.
    auto previous = VLCustomPageBridgeInterface::shared();
    VLCustomPageBridgeInterface::setShared(recorder);
    auto custom = VLSDKInstance::create(emtest::RecordingCustomPageBridge::kRenderType);
    ASSERT_TRUE(VLCustomPageBridgeInterface::isCustomPage(custom->instanceId()));
    auto module = std::make_shared<VLDomModule>();
    module->setVellInstance(custom);
    // Called directly and checked without any pumping in between, so the bridge can only have been
    // reached within this call.
    module->createFinish();
    // At once, on the calling thread.
    EXPECT_EQ(recorder->createFinishes(), std::vector<std::string>{custom->instanceId()});
    EXPECT_EQ(recorder->threads(), std::vector<std::thread::id>{std::this_thread::get_id()});

    // A platform page's create-finish goes to the core, not to the custom-page bridge.
    auto plain = std::make_shared<VLDomModule>();
    plain->setVellInstance(instance_);
    plain->createFinish();
    flushPage();
    // Still the single entry of the custom page.
    EXPECT_EQ(recorder->createFinishes().size(), 1u);
    VLCustomPageBridgeInterface::setShared(previous);
    custom.reset();
}

// ---- "meta" ----

TEST_F(DomModuleTest, APluginPageFinishesOnTheMainThreadWhileTheModuleLives) {
    class Plugin : public VLFerrulRender {};
    // Registered just long enough for initFerrulRender() to make the page's plugin. The registry
    // is shared, so the class is taken out again at once; the page keeps the render object it
    // already has.
    VLFerrulRenderRegistry::shared().registerClass<Plugin>(VLFerrulRender::kClassName);
    auto page = VLSDKInstance::create();
    page->initFerrulRender();
    VLFerrulRenderRegistry::shared().registerClass(VLFerrulRender::kClassName, nullptr);
    ASSERT_TRUE(page->ferrulRender());
    std::vector<std::thread::id> finished;
    page->setRenderFinish(
        [&](const std::shared_ptr<platform::View>&) { finished.push_back(std::this_thread::get_id()); });

    auto module = std::make_shared<VLDomModule>();
    module->setVellInstance(page);
    VLPerformBlockSyncOnComponentThread([&] { module->createFinish(); });
    // The block has finished, but the main thread has not run its queue yet, so an entry here
    // could only have come from the component thread.
    EXPECT_TRUE(finished.empty()) << "not on the component thread";
    settle();
    EXPECT_EQ(finished, std::vector<std::thread::id>{std::this_thread::get_id()});

    // A module gone before the main thread gets there finishes nothing.
    VLPerformBlockSyncOnComponentThread([&] { module->createFinish(); });
    // The finish is already queued when the module goes, so the queued work must not keep the
    // module alive. The count stays at the 1 from the first call.
    module.reset();
    settle();
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(DomModuleTest, BatchMarksHoldViewChangesUntilTheBatchEnds) {
    callModule("dom", "beginBatchMark", {});
    callModule("dom", "updateStyle", {"c1", Value::dictionary({{"width", 600}})});
    flushPage();
    auto c1 = component("c1");
    ASSERT_TRUE(c1);
    // Layout gives 600 × 0.5 = 300 at once, while the view keeps the 300 × 0.5 = 150 from the
    // fixture until the batch is closed.
    EXPECT_DOUBLE_EQ(c1->calculatedFrame().size.width, 300) << "laid out at once";
    EXPECT_DOUBLE_EQ(c1->view()->frame().size.width, 150) << "the view waits for the batch's end";
    callModule("dom", "endBatchMark", {});
    flushPage();
    EXPECT_DOUBLE_EQ(c1->view()->frame().size.width, 300);
}

TEST_F(DomModuleTest, DestroyingTheInstanceInvalidatesItsManager) {
    // Held by the test, so that the manager can still be asked about its validity after the
    // instance is destroyed.
    auto manager = std::dynamic_pointer_cast<VLComponentManager>(instance_->componentManager());
    auto module = std::make_shared<VLDomModule>();
    module->setVellInstance(instance_);
    module->destroyInstance();
    flushPage();
    EXPECT_FALSE(manager->isValid());
    EXPECT_FALSE(component("c1"));
    callModule("dom", "getComponentRect", {"viewport"}, "rect");
    flushPage();
    EXPECT_TRUE(notesNamed("rect").empty());
}

// The page arguments reach the core's page when it is made, by the page's first "dom" body.
class MetaPageTest : public emtest::EngineModulesPageTest {
protected:
    // The order matters: the viewport is set before createBody, because the core's page is made
    // with the arguments known at that moment.
    bool keepsRawStylesAfter(const Value& viewport) {
        openBarePage();
        callModule("meta", "setViewport", {viewport});
        callModule(
            "dom", "createBody",
            {Value::dictionary(
                {{"ref", "_root"}, {"type", "div"}, {"style", Value::dictionary({{"width", 750}, {"height", 100}})}})});
        flushPage();
        // Optional, so that no answer at all can be told from the answer false; a plain bool
        // starting at false would let the default case pass without a reply.
        std::optional<bool> answer;
        instance_->isKeepingRawCssStyles([&](bool keeps) { answer = keeps; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 5));
        return answer.value_or(false);
    }
};

TEST_F(MetaPageTest, APageKeepsRawStylesWhenItAsks) {
    EXPECT_TRUE(keepsRawStylesAfter(Value::dictionary({{"reserveCssStyles", true}})));
}

TEST_F(MetaPageTest, APageKeepsNoRawStylesByDefault) {
    EXPECT_FALSE(keepsRawStylesAfter(Value::dictionary({{"reserveCssStyles", false}, {"width", 750}})));
}

// These tests open no page: each makes an instance and calls the module object directly, so
// results can be read without flushing.
class MetaModuleTest : public emtest::EngineModulesTest {};

TEST_F(MetaModuleTest, ViewportSettings) {
    struct Case {
        const char* name;
        Value options;
        double viewport;
    };
    const std::vector<Case> cases = {
        {"a number", Value::dictionary({{"width", 640}}), 640},
        {"a length text", Value::dictionary({{"width", "720px"}}), 720},
        {"device-width", Value::dictionary({{"width", "device-width"}}), 375},
        {"device-height is the portrait height", Value::dictionary({{"width", "device-height"}}), 812},
        {"0 is ignored", Value::dictionary({{"width", 0}}), 750},
        {"a negative width is ignored", Value::dictionary({{"width", -5}}), 750},
        {"no width", Value::dictionary({}), 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = VLSDKInstance::create();
        // A known starting width on a fresh instance for each case: an ignored setting shows as
        // 750 left unchanged, and no case sees the width set by the one before.
        instance->setViewportWidth(750);
        VLMetaModule meta;
        meta.setVellInstance(instance);
        meta.setViewport(c.options);
        EXPECT_DOUBLE_EQ(instance->viewportWidth(), c.viewport);
    }
}

// The stored size is observed through setPageRequiredWidth(), which returns true when the given
// size differs from the stored one.
TEST_F(MetaModuleTest, DeviceSize) {
    auto instance = VLSDKInstance::create();
    VLMetaModule meta;
    meta.setVellInstance(instance);
    meta.setViewport(Value::dictionary({{"deviceWidth", 375}}));
    // The size was stored as 375 × 0: the same again is no change, another height is.
    EXPECT_FALSE(instance->setPageRequiredWidth(375, 0));
    EXPECT_TRUE(instance->setPageRequiredWidth(375, 1));
    meta.setViewport(Value::dictionary({{"deviceWidth", 0}, {"deviceHeight", 900}}));
    EXPECT_TRUE(instance->setPageRequiredWidth(375, 0)) << "a device width of 0 stores nothing";
}

} // namespace
