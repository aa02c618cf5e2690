// Template binding on copies of templates the component manager built: repeat, match, once, which bound
// values reach the manager, joined texts and event arguments, virtual component roots and their hooks
// through the engine's bridge manager and a script, the componentDataId filter and slot events.

#include "engine/component/base/VLComponentBindings.h"
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/components/recyclelist/VLComponentDataBinding.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLComponentFactory.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Semaphore.h"
#include "tests/engine-components/ScrollerTestSupport.h"
#include "tests/support/engine-component/EventFakes.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using platform::Value;

Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// What reached components through the manager: "<ref> styles|attrs <JSON>".
struct Recorded {
    std::mutex mutex;
    std::vector<std::pair<std::string, Value>> updates;
};
Recorded& recorded() {
    static Recorded r;
    return r;
}

class RecordingBound : public VLComponent {
public:
    void _updateStylesOnComponentThread(const Value& styles, const std::vector<std::string>& reset,
                                        bool isUpdateStyles) override {
        {
            std::lock_guard<std::mutex> lock(recorded().mutex);
            recorded().updates.emplace_back(ref() + " styles", styles);
        }
        VLComponent::_updateStylesOnComponentThread(styles, reset, isUpdateStyles);
    }
    void _updateAttributesOnComponentThread(const Value& attributes) override {
        {
            std::lock_guard<std::mutex> lock(recorded().mutex);
            recorded().updates.emplace_back(ref() + " attrs", attributes);
        }
        VLComponent::_updateAttributesOnComponentThread(attributes);
    }
};

class TemplateBindingTest : public scrolltest::ScrollerTest {
protected:
    void SetUp() override {
        ScrollerTest::SetUp();
        vltest::registerEventFakes();
        VLClassObject::registerClass<RecordingBound>("RecordingBound", "VLComponent");
        VLComponentFactory::registerComponent("slot", "RecordingBound", Value::dictionary({{"isTemplate", true}}));
        VLComponentFactory::registerComponent("bound", "RecordingBound", Value::dictionary());
        std::lock_guard<std::mutex> lock(recorded().mutex);
        recorded().updates.clear();
        page_ = makePage();
        render(page_, node("div", "root", Value::dictionary(), Value::dictionary(), {},
                           {node("fake-recycle-list", "list", json(R"({"height": 400})"))}));
    }

    // Adds a template element as the manager does for a core action.
    void add(const std::string& ref, const std::string& type, const std::string& parent, const Value& styles,
             const Value& attributes, const Value& events = Value::array()) {
        onComponentThread(
            [&] { page_.manager->addComponent(ref, type, parent, styles, attributes, events, -1, nullptr); });
    }

    std::shared_ptr<VLComponent> copyOf(const std::string& templateRef) {
        std::shared_ptr<VLComponent> copy;
        onComponentThread([&] {
            copy = page_.manager->vlComponentForRef(templateRef)->copyWithZone();
            page_.manager->addComponentToIndexDictForRef(copy, copy->ref());
            std::vector<std::shared_ptr<VLComponent>> all;
            copy->_collectSubcomponents(all);
            for (const auto& c : all) {
                page_.manager->addComponentToIndexDictForRef(c, c->ref());
            }
        });
        return copy;
    }

    static Value row(size_t index, const std::string& fields) {
        Value data = json(fields).mutableCopy();
        data.asDictionary()->setObject("list", "recycleListComponentRef");
        data.asDictionary()->setObject(VLRecycleListIndexPathValue(platform::IndexPath{0, index}), "indexPath");
        return data;
    }

    void bind(const std::shared_ptr<VLComponent>& copy, const Value& data) {
        onComponentThread([&] { copy->updateBindingData(data); });
        flush(page_);
    }

    std::vector<std::pair<std::string, Value>> takeUpdates() {
        std::lock_guard<std::mutex> lock(recorded().mutex);
        auto updates = std::move(recorded().updates);
        recorded().updates.clear();
        return updates;
    }

    static const VLComponentBindings& bindingsOf(const std::shared_ptr<VLComponent>& component) {
        return component->bindings();
    }

    Page page_;
};

TEST_F(TemplateBindingTest, RepeatStampsReusesAndHidesCopies) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("item", "bound", "tpl", json(R"({"color": {"@binding": "it"}})"),
        json(R"({"[[repeat]]": {"@expression": "items", "@alias": "it", "@index": "i"},
                 "label": {"@binding": "i"}})"));
    add("tail", "bound", "tpl", Value::dictionary(), json(R"({"text": {"@binding": "title"}})"));
    auto copy = copyOf("tpl");

    bind(copy, row(0, R"({"items": ["a", "b", "c"], "title": "T"})"));
    auto children = copy->subcomponents();
    ASSERT_EQ(children.size(), 4u) << "the component took a, two copies b and c right after it";
    auto item = children[0];
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->templateComponent(), item->templateComponent());
        EXPECT_EQ(children[i]->styles()["color"], Value(std::string(1, static_cast<char>('a' + i))));
        EXPECT_EQ(children[i]->attributes()["label"], Value(static_cast<int64_t>(i)));
    }
    EXPECT_EQ(children[3]->attributes()["text"], Value("T")) << "the sibling after the copies still bound";

    bind(copy, row(0, R"({"items": ["x", "y"], "title": "U"})"));
    auto after = copy->subcomponents();
    EXPECT_EQ(after[0], item);
    EXPECT_EQ(after[1], children[1]) << "the first copy reused";
    EXPECT_EQ(item->styles()["color"], Value("x"));
    EXPECT_EQ(children[1]->styles()["color"], Value("y")) << "the skip mark kept the parent's data off it";
    EXPECT_EQ(children[2]->displayType(), VLComponent::kDisplayNone) << "the second copy hidden";
    EXPECT_EQ(children[3]->attributes()["text"], Value("U"));

    // An empty repeat hides the component and its copies, but leaves no skip mark on the component, which
    // would swallow its next update.
    bind(copy, row(0, R"({"items": [], "title": "V"})"));
    EXPECT_EQ(item->displayType(), VLComponent::kDisplayNone);
    EXPECT_EQ(children[1]->displayType(), VLComponent::kDisplayNone);
    EXPECT_FALSE(bindingsOf(item).isSkipUpdate);
}

TEST_F(TemplateBindingTest, MatchShowsPresentValuesAndHidesFalseZeroAndAbsent) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("m", "bound", "tpl", json(R"({"color": {"@binding": "c"}})"), json(R"({"[[match]]": "v"})"));
    struct Step {
        const char* data;
        uint64_t display;
    };
    const std::vector<Step> steps = {
        {R"({"v": "", "c": "red"})", VLComponent::kDisplayShown},
        {R"({"v": "yes", "c": "red"})", VLComponent::kDisplayShown},
        {R"({"v": [], "c": "red"})", VLComponent::kDisplayShown},
        {R"({"v": false, "c": "red"})", VLComponent::kDisplayNone},
        {R"({"v": 0, "c": "red"})", VLComponent::kDisplayNone},
        {R"({"v": null, "c": "red"})", VLComponent::kDisplayNone},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.data);
        auto copy = copyOf("tpl");
        auto m = copy->subcomponents()[0];
        bind(copy, row(0, step.data));
        EXPECT_EQ(m->displayType(), step.display);
        EXPECT_EQ(m->styles()["color"].isNil(), step.display == VLComponent::kDisplayNone)
            << "a hidden component's bindings are left alone";
    }
}

TEST_F(TemplateBindingTest, OnceIgnoresDataWithAPhase) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("o", "bound", "tpl", json(R"({"color": {"@binding": "c"}})"), json(R"({"[[once]]": true})"));
    auto copy = copyOf("tpl");
    auto o = copy->subcomponents()[0];
    bind(copy, row(0, R"({"c": "red"})"));
    EXPECT_EQ(o->styles()["color"], Value("red"));
    bind(copy, row(0, R"({"c": "blue", "@phase": "update"})"));
    EXPECT_EQ(o->styles()["color"], Value("red"));
    bind(copy, row(0, R"({"c": "green"})"));
    EXPECT_EQ(o->styles()["color"], Value("green"));
}

// "[[once]]" holds data back only for a row of a list that is there: a row naming no list binds it.
TEST_F(TemplateBindingTest, OnceHoldsBackOnlyForARowOfAListThatIsThere) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("o", "bound", "tpl", json(R"({"color": {"@binding": "c"}})"), json(R"({"[[once]]": true})"));
    auto copy = copyOf("tpl");
    auto o = copy->subcomponents()[0];
    auto elsewhere = [](const char* fields) {
        Value data = row(0, fields);
        data.asDictionary()->setObject("no-such-list", "recycleListComponentRef");
        return data;
    };
    bind(copy, elsewhere(R"({"c": "red"})"));
    EXPECT_EQ(o->styles()["color"], Value("red"));
    bind(copy, elsewhere(R"({"c": "blue", "@phase": "update"})"));
    EXPECT_EQ(o->styles()["color"], Value("blue"));
    bind(copy, row(0, R"({"c": "green", "@phase": "update"})"));
    EXPECT_EQ(o->styles()["color"], Value("blue"));
}

TEST_F(TemplateBindingTest, FirstBindingOfARowSendsEverythingLaterOnlyWhatDependsOnData) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("b", "bound", "tpl", json(R"({"color": {"@binding": "c"}, "borderColor": {"@binding": "'red'"}})"),
        json(R"({"title": ["Hello, ", {"@binding": "name"}, "! #", {"@binding": "n"}]})"),
        json(R"([{"type": "click", "params": ["Hello, ", {"@binding": "name"}]}])"));
    auto copy = copyOf("tpl");
    auto b = copy->subcomponents()[0];
    const std::string ref = b->ref();
    takeUpdates();

    bind(copy, row(0, R"({"c": "red", "name": "Ann", "n": 2.5})"));
    auto updates = takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].first, ref + " styles");
    EXPECT_EQ(updates[0].second, json(R"({"color": "red", "borderColor": "red"})")) << "the literal-only value too";
    EXPECT_EQ(updates[1].first, ref + " attrs");
    EXPECT_EQ(updates[1].second, json(R"({"title": "Hello, Ann! #2.5"})"));
    EXPECT_EQ(b->_paramsForEvent("click"), json(R"(["Hello, ", "Ann"])")) << "event arguments stay a list";

    bind(copy, row(0, R"({"c": "blue", "name": "Bo", "n": 3, "@phase": "update"})"));
    updates = takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].second, json(R"({"color": "blue"})")) << "only values that depend on the data";
    EXPECT_EQ(updates[1].second, json(R"({"title": "Hello, Bo! #3"})"));

    // Another row is a first binding again.
    bind(copy, row(1, R"({"c": "blue", "name": "Bo", "n": 3})"));
    updates = takeUpdates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates[0].second, json(R"({"color": "blue", "borderColor": "red"})"));
}

TEST_F(TemplateBindingTest, DataWithoutListOrRowAndCopiesWithoutTemplate) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    add("b", "bound", "tpl", json(R"({"color": {"@binding": "c"}})"), Value::dictionary());
    auto copy = copyOf("tpl");
    takeUpdates();
    bind(copy, json(R"({"c": "red"})"));
    EXPECT_TRUE(takeUpdates().empty()) << "no list ref or index path: nothing happens";

    // The row's own keys under "aliasKey".
    Value aliased = Value::dictionary({{"aliasKey", "item"}, {"item", row(0, R"({"c": "x"})")}, {"c", "green"}});
    bind(copy, aliased);
    EXPECT_EQ(copy->subcomponents()[0]->styles()["color"], Value("green"));

    auto plain = std::make_shared<VLComponent>();
    log().clear();
    onComponentThread([&] { plain->updateBindingData(row(0, "{}")); });
    EXPECT_TRUE(log().contains("No template fount for component:(null)"));
}

TEST_F(TemplateBindingTest, SlotEventsCarryRefsAndPosition) {
    add("tpl", "slot", "list", Value::dictionary(), json(R"({"ref": "cell"})"));
    add("outer", "bound", "tpl", Value::dictionary(), json(R"({"ref": "box"})"));
    add("inner", "bound", "outer", Value::dictionary(), json(R"({"ref": "label", "x": 1})"));
    auto copy = copyOf("tpl");
    onComponentThread([&] { copy->attachSlotEvent(row(7, "{}")); });
    const auto events = bridge_->events();
    ASSERT_FALSE(events.empty());
    const Value event = events.back();
    EXPECT_EQ(event["ref"], Value("list"));
    EXPECT_EQ(event["type"], Value("_attach_slot"));
    const Value params = event["params"];
    EXPECT_EQ(params["position"], Value(7));
    const Value refs = params["refs"];
    ASSERT_EQ(refs.count(), 3u);
    EXPECT_EQ(refs["cell"][0]["ref"], Value(copy->ref() + "@7"));
    const auto outer = copy->subcomponents()[0];
    const auto inner = outer->subcomponents()[0];
    EXPECT_EQ(refs["label"][0], Value::dictionary({{"attrs", inner->attributes()},
                                                   {"type", "bound"},
                                                   {"ref", inner->ref() + "@7"},
                                                   {"[[VirtualElement]]", "true"}}));
    EXPECT_EQ(refs["box"][0]["ref"], Value(outer->ref() + "@7"));

    onComponentThread([&] { copy->detachSlotEvent(row(7, "{}")); });
    EXPECT_EQ(bridge_->events().back()["type"], Value("_detach_slot"));
}

// Virtual component roots ask the page script through the engine's bridge manager: a script stands in
// for the framework, answers "create" and records every hook.
class VirtualComponentTest : public TemplateBindingTest {
protected:
    void SetUp() override {
        TemplateBindingTest::SetUp();
        VLSDKManager::bridgeMgr()->executeJsFramework(R"(
            var hooks = [];
            function callJS(instanceId, tasks) {
                var answer;
                for (var i = 0; i < tasks.length; i++) {
                    var args = tasks[i].args;
                    hooks.push([args[0], args[2], args[3]]);
                    if (args[2] === 'create') answer = [{ fromScript: 'yes', count: hooks.length }];
                }
                return answer;
            }
            function takeHooks() { var taken = hooks; hooks = []; return taken; })");
        add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
        add("vc", "bound", "tpl", json(R"({"color": {"@binding": "fromScript"}})"),
            json(R"({"@isComponentRoot": true, "@templateId": "card", "ref": "r1",
                     "@componentProps": {"title": {"@binding": "t"}}})"));
        add("child", "bound", "vc", Value::dictionary(), json(R"({"text": {"@binding": "title"}})"));
    }

    Value takeHooks() {
        std::shared_ptr<Value> taken = std::make_shared<Value>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        VLSDKManager::bridgeMgr()->callJSMethod("takeHooks", Value::array({page_.id()}),
                                                [taken, done](JSContextRef context, JSValueRef value) {
                                                    *taken = VLJSValueConvert::toValue(context, value);
                                                    *done = true;
                                                });
        EXPECT_TRUE(pumpUntil([&] { return done->load(); }));
        return *taken;
    }

    std::shared_ptr<vltest::FakeRecycleDataManager> dataManager() {
        return std::dynamic_pointer_cast<vltest::FakeRecycleList>(component(page_, "list"))->fakeDataManager();
    }
};

TEST_F(VirtualComponentTest, CreateAndAttachOncePerRowAndTheSecondBindingFindsTheRecord) {
    VLComponentDataBinding::setVirtualComponentCounterForTesting(0x1FFFFF);
    auto copy = copyOf("tpl");
    auto vc = copy->subcomponents()[0];
    takeHooks();
    bind(copy, row(3, R"({"t": "Title"})"));
    const std::string id = "list@2097151*card";
    EXPECT_EQ(bindingsOf(vc).virtualComponentId, id);
    EXPECT_EQ(vc->styles()["color"], Value("yes")) << "the script's data is the data from here on";
    EXPECT_EQ(vc->subcomponents()[0]->attributes()["text"], Value("Title")) << "the props reach the children";
    const Value hooks = takeHooks();
    ASSERT_EQ(hooks.count(), 2u) << hooks.description();
    EXPECT_EQ(hooks[0], json(R"(["card", "create", ["list@2097151*card", {"title": "Title"}]])"));
    EXPECT_EQ(hooks[1][0], Value(id));
    EXPECT_EQ(hooks[1][1], Value("attach"));
    EXPECT_EQ(hooks[1][2][0]["position"], Value(3));
    EXPECT_EQ(hooks[1][2][0]["virtualComponentId"], Value(id));
    EXPECT_EQ(hooks[1][2][0]["refs"]["r1"][0]["ref"], Value(vc->ref() + "@3"));
    const auto records = dataManager()->records();
    ASSERT_EQ(records.count(id), 1u);
    EXPECT_EQ(records.at(id)["fromScript"], Value("yes"));

    bind(copy, row(3, R"({"t": "Title"})"));
    EXPECT_EQ(takeHooks().count(), 0u) << "the record was found: no second create or attach";
    EXPECT_EQ(vc->styles()["color"], Value("yes"));
    EXPECT_EQ(VLComponentDataBinding::newVirtualComponentId("l", "t"), "l@0*t") << "the counter wraps at 21 bits";
}

TEST_F(VirtualComponentTest, AnUnansweredCreateEndsAfterTheBound) {
    auto copy = copyOf("tpl");
    // The script thread is busy until released: the question waits behind it.
    auto release = std::make_shared<platform::Semaphore>();
    VLSDKManager::bridgeMgr()->performBlockOnBridgeThread([release] { release->wait(); });
    const double start = now();
    std::atomic<bool> bound{false};
    VLPerformBlockOnComponentThread([&] {
        copy->updateBindingData(row(0, R"({"t": "x"})"));
        bound = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return bound.load(); }, 5));
    EXPECT_GE(now() - start, VLComponentDataBinding::kCreateHookTimeout);
    EXPECT_TRUE(log().contains("not answered within"));
    release->signal();
    takeHooks();
    EXPECT_TRUE(dataManager()->records().empty()) << "the late answer changes nothing";
}

TEST_F(VirtualComponentTest, ChildrenOfAnotherComponentsDataAreNotUpdated) {
    auto copy = copyOf("tpl");
    auto vc = copy->subcomponents()[0];
    bind(copy, row(0, R"({"t": "first"})"));
    const std::string id = bindingsOf(vc).virtualComponentId;
    ASSERT_FALSE(id.empty());
    takeUpdates();
    Value other = Value::dictionary({{"aliasKey", "item"}, {"item", row(0, R"({"componentDataId": "other"})")}});
    bind(copy, other);
    EXPECT_TRUE(takeUpdates().empty()) << "a virtual component of other data is skipped";
    Value same = Value::dictionary({{"aliasKey", "item"}, {"item", row(0, R"({"componentDataId": "x"})")}});
    same.asDictionary()->objectForKey("item").asDictionary()->setObject(id, "componentDataId");
    bind(copy, same);
    EXPECT_EQ(vc->styles()["color"], Value("yes"));
}

} // namespace
