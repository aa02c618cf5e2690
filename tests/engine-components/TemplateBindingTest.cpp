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
#include "tests/engine-component/ExactValueText.h"
#include "tests/engine-components/ScrollerTestSupport.h"
#include "tests/support/engine-component/EventFakes.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using platform::Value;

Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// What reached components through the manager: "<ref> styles|attrs <JSON>".
struct Recorded {
    // Guards the list because components append to it on the component thread while tests take it
    // from their own.
    std::mutex mutex;
    std::vector<std::pair<std::string, Value>> updates;
};
// One list serves the whole process, since the components are created by the factory and have no
// way to reach the fixture. Each test's SetUp therefore has to empty it.
Recorded& recorded() {
    static Recorded r;
    return r;
}

class RecordingBound : public VLComponent {
public:
    // The update is noted before the base class applies it. The lock ends with the inner block, so
    // the base call runs without it; the mutex is not recursive, and an update recorded from
    // inside that call would otherwise block on its own thread.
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
    // The types are registered before anything of them is built. "slot" and "bound" share one
    // recording class, so updates to the template root would show up as well as updates to its
    // children. The list has to be rendered here because the templates are added under "list" and
    // row() names it as the owner of the data.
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
        // With index -1 siblings keep the order in which they are added. The repeat test counts on
        // this when it expects "tail" behind the stamped copies of "item".
        onComponentThread(
            [&] { page_.manager->addComponent(ref, type, parent, styles, attributes, events, -1, nullptr); });
    }

    // Copies a template's subtree and enters the root and its collected descendants in the
    // manager's index under their own refs, so that the manager can find them when updates are
    // sent by ref. The template stays as it was, and a test can take several copies from it. The
    // work runs on the component thread and the result is handed back through the captured local.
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

    // Makes the data of one row in section 0. The parsed fields are copied to a mutable dictionary
    // first, as the list's ref and the index path are then written into it. Binding needs both
    // entries; without them the data is ignored, as DataWithoutListOrRowAndCopiesWithoutTemplate
    // shows.
    static Value row(size_t index, const std::string& fields) {
        Value data = json(fields).mutableCopy();
        data.asDictionary()->setObject("list", "recycleListComponentRef");
        data.asDictionary()->setObject(VLRecycleListIndexPathValue(platform::IndexPath{0, index}), "indexPath");
        return data;
    }

    // Binding runs on the component thread, and the flush afterwards carries its results through
    // before the caller reads styles, attributes or recorded updates.
    void bind(const std::shared_ptr<VLComponent>& copy, const Value& data) {
        onComponentThread([&] { copy->updateBindingData(data); });
        flush(page_);
    }

    // Each call returns what was recorded since the last one. A moved-from vector has no promised
    // content, so it is cleared before the lock is released.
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
    // The style reads the alias "it" and the attribute reads the index name "i", so the two values
    // together show which array entry a copy was bound to.
    add("item", "bound", "tpl", json(R"({"color": {"@binding": "it"}})"),
        json(R"({"[[repeat]]": {"@expression": "items", "@alias": "it", "@index": "i"},
                 "label": {"@binding": "i"}})"));
    add("tail", "bound", "tpl", Value::dictionary(), json(R"({"text": {"@binding": "title"}})"));
    auto copy = copyOf("tpl");

    bind(copy, row(0, R"({"items": ["a", "b", "c"], "title": "T"})"));
    // This list is kept for the rest of the test. Hidden components drop out of a later
    // subcomponents() call, so the checks on them below must go through these earlier pointers.
    auto children = copy->subcomponents();
    ASSERT_EQ(children.size(), 4u) << "the component took a, two copies b and c right after it";
    auto item = children[0];
    // Entry i must hold the letter 'a' + i and the label i: "a" with 0, "b" with 1 and "c" with 2.
    // All three point to the same template component, whether they are the original or a stamped
    // copy.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->templateComponent(), item->templateComponent());
        EXPECT_EQ(children[i]->styles()["color"], Value(std::string(1, static_cast<char>('a' + i))));
        EXPECT_EQ(children[i]->attributes()["label"], Value(static_cast<int64_t>(i)));
    }
    EXPECT_EQ(children[3]->attributes()["text"], Value("T")) << "the sibling after the copies still bound";

    // Going from three items to two must not build anything new: the original takes "x", the first
    // copy takes "y", and the second copy has no item left. "tail" must still receive its new
    // title after the loop over the items.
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
    // Both are reached through pointers taken earlier. The original is hidden along with its copy
    // here, as there is no item left for it to show.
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
    // The rule differs from script truthiness: an empty string and an empty array count as present
    // and show the component. False, zero and null hide it.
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
        // Each step gets a fresh copy, so neither a colour nor a hidden state can carry over from
        // the step before. The child is fetched before binding because a hidden one is no longer
        // listed afterwards.
        auto copy = copyOf("tpl");
        auto m = copy->subcomponents()[0];
        bind(copy, row(0, step.data));
        EXPECT_EQ(m->displayType(), step.display);
        // Compares two conditions, so it covers both directions: a shown component must have
        // received its colour and a hidden one must have none.
        EXPECT_EQ(m->styles()["color"].isNil(), step.display == VLComponent::kDisplayNone)
            << "a hidden component's bindings are left alone";
    }
}

// The first row has no "@phase" and binds red. The same row with a phase is held back, so blue
// never arrives; data without a phase binds again and gives green. The mark thus depends on the
// phase in the data and not on whether the component has been bound before.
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
    // Starts from a normal row and overwrites its list ref, so the data still has both entries
    // binding needs but the ref leads to no component.
    auto elsewhere = [](const char* fields) {
        Value data = row(0, fields);
        data.asDictionary()->setObject("no-such-list", "recycleListComponentRef");
        return data;
    };
    bind(copy, elsewhere(R"({"c": "red"})"));
    EXPECT_EQ(o->styles()["color"], Value("red"));
    bind(copy, elsewhere(R"({"c": "blue", "@phase": "update"})"));
    EXPECT_EQ(o->styles()["color"], Value("blue"));
    // The same kind of data with a phase, now for the real list, is held back and blue stays. The
    // two previous calls differ from this one in the list they name, which is what let blue
    // through.
    bind(copy, row(0, R"({"c": "green", "@phase": "update"})"));
    EXPECT_EQ(o->styles()["color"], Value("blue"));
}

TEST_F(TemplateBindingTest, FirstBindingOfARowSendsEverythingLaterOnlyWhatDependsOnData) {
    add("tpl", "slot", "list", Value::dictionary(), Value::dictionary());
    // "color" depends on the row while "borderColor" is an expression made of a literal alone,
    // which separates the two kinds of value the later checks count. The title is a list of texts
    // and bindings that must be joined into one string; the click arguments have the same form but
    // must stay a list.
    add("b", "bound", "tpl", json(R"({"color": {"@binding": "c"}, "borderColor": {"@binding": "'red'"}})"),
        json(R"({"title": ["Hello, ", {"@binding": "name"}, "! #", {"@binding": "n"}]})"),
        json(R"([{"type": "click", "params": ["Hello, ", {"@binding": "name"}]}])"));
    auto copy = copyOf("tpl");
    auto b = copy->subcomponents()[0];
    const std::string ref = b->ref();
    // Drops whatever was recorded while the template and its copy were built, so the counts below
    // cover the bindings alone.
    takeUpdates();

    bind(copy, row(0, R"({"c": "red", "name": "Ann", "n": 2.5})"));
    auto updates = takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].first, ref + " styles");
    EXPECT_EQ(updates[0].second, json(R"({"color": "red", "borderColor": "red"})")) << "the literal-only value too";
    EXPECT_EQ(updates[1].first, ref + " attrs");
    EXPECT_EQ(updates[1].second, json(R"({"title": "Hello, Ann! #2.5"})"));
    EXPECT_EQ(b->_paramsForEvent("click"), json(R"(["Hello, ", "Ann"])")) << "event arguments stay a list";

    // The same row with a phase: "borderColor" cannot have changed and is left out, while the
    // title is joined anew. Numbers are written in their short form, so 2.5 gave "#2.5" and 3
    // gives "#3".
    bind(copy, row(0, R"({"c": "blue", "name": "Bo", "n": 3, "@phase": "update"})"));
    updates = takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].second, json(R"({"color": "blue"})")) << "only values that depend on the data";
    EXPECT_EQ(updates[1].second, json(R"({"title": "Hello, Bo! #3"})"));

    // Another row is a first binding again.
    bind(copy, row(1, R"({"c": "blue", "name": "Bo", "n": 3})"));
    // Row 1 has the same field values as the last bind, yet both styles are sent. The choice
    // follows the row and its phase, with no comparison against the values sent before.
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
    // The list ref and index path are found inside "item", but the expression "c" is looked up in
    // the outer dictionary. The inner "x" would need "item.c", so the result is "green".
    bind(copy, aliased);
    EXPECT_EQ(copy->subcomponents()[0]->styles()["color"], Value("green"));

    // This component was made directly and not copied from a template, so it has neither a
    // template nor a ref. The log is emptied first so that the message can only come from this
    // call, and the missing ref is written as "(null)".
    auto plain = std::make_shared<VLComponent>();
    log().clear();
    onComponentThread([&] { plain->updateBindingData(row(0, "{}")); });
    EXPECT_TRUE(log().contains("No template fount for component:(null)"));
}

TEST_F(TemplateBindingTest, SlotEventsCarryRefsAndPosition) {
    // The "ref" attribute is the name the page script uses and becomes the key in the event's
    // "refs". It is separate from the component's own ref, which is sent inside the entry with the
    // row's position appended.
    add("tpl", "slot", "list", Value::dictionary(), json(R"({"ref": "cell"})"));
    add("outer", "bound", "tpl", Value::dictionary(), json(R"({"ref": "box"})"));
    add("inner", "bound", "outer", Value::dictionary(), json(R"({"ref": "label", "x": 1})"));
    auto copy = copyOf("tpl");
    onComponentThread([&] { copy->attachSlotEvent(row(7, "{}")); });
    const auto events = bridge_->events();
    ASSERT_FALSE(events.empty());
    // The last event is taken since building the page may have sent others before it.
    const Value event = events.back();
    EXPECT_EQ(event["ref"], Value("list"));
    EXPECT_EQ(event["type"], Value("_attach_slot"));
    const Value params = event["params"];
    EXPECT_EQ(params["position"], Value(7));
    const Value refs = params["refs"];
    // The slot itself, its child and its grandchild are all entered, so the walk covers the whole
    // copy and not just its direct children. Each key holds an array, which is why the entries are
    // read with [0].
    ASSERT_EQ(refs.count(), 3u);
    EXPECT_EQ(refs["cell"][0]["ref"], Value(copy->ref() + "@7"));
    const auto outer = copy->subcomponents()[0];
    const auto inner = outer->subcomponents()[0];
    // Compared as a whole to fix the exact set of keys. "attrs" is the complete attribute
    // dictionary, including "ref" itself.
    EXPECT_EQ(refs["label"][0], Value::dictionary({{"attrs", inner->attributes()},
                                                   {"type", "bound"},
                                                   {"ref", inner->ref() + "@7"},
                                                   {"[[VirtualElement]]", "true"}}));
    EXPECT_EQ(refs["box"][0]["ref"], Value(outer->ref() + "@7"));

    onComponentThread([&] { copy->detachSlotEvent(row(7, "{}")); });
    EXPECT_EQ(bridge_->events().back()["type"], Value("_detach_slot"));
}

// What a row's binding sends and leaves, over a table of templates and rows: every update the manager
// passed on, in order, then every component of the copy with its display, styles, attributes and click
// arguments, written exactly (number kinds, mutability, key order). The texts are those the binding gave
// before it sent its values as maps made in one step and looked the manager up only when sending.
TEST_F(TemplateBindingTest, RowsBindAsTheTranscriptsOfATableOfTemplates) {
    // One template element as the manager would be given it. Refs and parents are short names
    // here; the loop below puts the case's prefix in front of both, and a parent must be listed
    // before its children.
    struct Element {
        const char* ref;
        const char* parent;
        const char* styles;
        const char* attributes;
        const char* events;
    };
    // The binds of a case run in order on one copy, so each starts from the state the previous one
    // left. After each bind the transcript has the updates first and then one line per component,
    // with "d" for display, "s" for styles, "a" for attributes and "e" for click arguments. Inside
    // a value, "m" and "i" before a bracket tell mutable from immutable.
    struct Case {
        const char* name;
        std::vector<Element> elements;
        // Each bind: the row's index and its fields; "alias:" first puts the fields under "item" with
        // "aliasKey", as the recycle list does.
        std::vector<std::pair<size_t, std::string>> binds;
        std::string transcript;
    };
    // Marks rows whose fields belong under "item". The loop strips it before parsing, as it is not
    // part of the JSON.
    const std::string alias = "alias:";
    // In the first case the width is 5 + 10, then 1.5 + 10, then 10 alone since "w" is missing.
    // Values that come out nil are not sent, so the null colour leaves "blue" in place. Joined
    // texts and click arguments keep an empty string instead. In the later cases hidden components
    // vanish from the tree, and a match that has hidden one does not bring it back: "m" gets
    // nothing in bind 4 although "show" is "yes".
    const std::vector<Case> cases = {
        {"members, literals, operators and missing keys",
         {{"a", "tpl", R"({"color": {"@binding": "item.c"}, "width": {"@binding": "item.w + 10"}})",
           R"({"value": {"@binding": "item.missing"}, "title": {"@binding": "item.n > 2 ? 'big' : 'small'"},
               "deep": {"@binding": "item.x.y.z"}, "neg": {"@binding": "!item.flag"}})",
           "[]"},
          {"b", "a", R"({"opacity": {"@binding": "item.o"}})",
           R"({"label": ["#", {"@binding": "item.n"}, " of ", {"@binding": "item.missing"}, {"@binding": "item.x"}]})",
           "[]"}},
         {{0, alias + R"({"c": "red", "w": 5, "n": 3, "x": {"y": {"z": "deep"}}, "flag": false, "o": 0.5})"},
          {0, alias + R"({"c": "blue", "w": 1.5, "n": 1, "x": {"y": 2}, "o": 1, "@phase": "update"})"},
          {1, alias + R"({"c": null, "n": "7"})"}},
         R"(bind 0
a styles m{"color":s"red","width":d:402e000000000000}
a attrs i{"title":s"big","deep":s"deep","neg":b:true}
b styles m{"opacity":d:3fe0000000000000}
b attrs i{"label":s"#3 of "}
tpl d1 si{} ai{} enil:(null)
  a d1 si{"color":s"red","width":d:402e000000000000} ai{"title":s"big","deep":s"deep","neg":b:true} enil:(null)
    b d1 si{"opacity":d:3fe0000000000000} ai{"label":s"#3 of "} enil:(null)
bind 0
a styles m{"color":s"blue","width":d:4027000000000000}
a attrs i{"title":s"small","neg":b:true}
b styles m{"opacity":i:1}
b attrs i{"label":s"#1 of "}
tpl d1 si{} ai{} enil:(null)
  a d1 si{"color":s"blue","width":d:4027000000000000} ai{"title":s"small","deep":s"deep","neg":b:true} enil:(null)
    b d1 si{"opacity":i:1} ai{"label":s"#1 of "} enil:(null)
bind 1
a styles m{"width":d:4024000000000000}
a attrs i{"title":s"big","neg":b:true}
b attrs i{"label":s"#7 of "}
tpl d1 si{} ai{} enil:(null)
  a d1 si{"color":s"blue","width":d:4024000000000000} ai{"title":s"big","deep":s"deep","neg":b:true} enil:(null)
    b d1 si{"opacity":i:1} ai{"label":s"#7 of "} enil:(null)
)"},
        {"a repeat that grows, shrinks and empties, with a match inside",
         {{"box", "tpl", "{}", "{}", "[]"},
          {"tag", "box", R"({"color": {"@binding": "t.c"}})",
           R"({"[[repeat]]": {"@expression": "item.tags", "@alias": "t", "@index": "i"},
               "value": {"@binding": "t.v"}, "at": {"@binding": "i"}})",
           "[]"},
          {"mark", "tag", "{}", R"({"[[match]]": "t.hot", "value": {"@binding": "i"}})", "[]"},
          {"after", "box", "{}", R"({"value": {"@binding": "item.title"}})", "[]"}},
         {{0, alias + R"({"tags": [{"v": "a", "c": "red", "hot": 1}, {"v": "b"}], "title": "T"})"},
          {0, alias + R"({"tags": [{"v": "x"}, {"v": "y", "hot": true}, {"v": "z", "c": "blue"}], "title": "U"})"},
          {1, alias + R"({"tags": [{"v": "only"}], "title": "V"})"},
          {2, alias + R"({"tags": [], "title": "W"})"},
          {3, alias + R"({"title": "X"})"}},
         R"(bind 0
tag styles m{"color":s"red"}
tag attrs i{"value":s"a","at":i:0}
mark attrs i{"value":i:0}
tag attrs i{"value":s"b","at":i:1}
after attrs i{"value":s"T"}
tpl d1 si{} ai{} enil:(null)
  box d1 si{} ai{} enil:(null)
    tag d1 si{"color":s"red"} ai{"value":s"a","at":i:0} enil:(null)
      mark d1 si{} ai{"value":i:0} enil:(null)
    tag d1 si{} ai{"value":s"b","at":i:1} enil:(null)
    after d1 si{} ai{"value":s"T"} enil:(null)
bind 0
tag attrs i{"value":s"x","at":i:0}
tag attrs i{"value":s"y","at":i:1}
tag styles m{"color":s"blue"}
tag attrs i{"value":s"z","at":i:2}
after attrs i{"value":s"U"}
tpl d1 si{} ai{} enil:(null)
  box d1 si{} ai{} enil:(null)
    tag d1 si{"color":s"red"} ai{"value":s"x","at":i:0} enil:(null)
    tag d1 si{} ai{"value":s"y","at":i:1} enil:(null)
    tag d1 si{"color":s"blue"} ai{"value":s"z","at":i:2} enil:(null)
    after d1 si{} ai{"value":s"U"} enil:(null)
bind 1
tag attrs i{"value":s"only","at":i:0}
after attrs i{"value":s"V"}
tpl d1 si{} ai{} enil:(null)
  box d1 si{} ai{} enil:(null)
    tag d1 si{"color":s"red"} ai{"value":s"only","at":i:0} enil:(null)
    after d1 si{} ai{"value":s"V"} enil:(null)
bind 2
after attrs i{"value":s"W"}
tpl d1 si{} ai{} enil:(null)
  box d1 si{} ai{} enil:(null)
    after d1 si{} ai{"value":s"W"} enil:(null)
bind 3
after attrs i{"value":s"X"}
tpl d1 si{} ai{} enil:(null)
  box d1 si{} ai{} enil:(null)
    after d1 si{} ai{"value":s"X"} enil:(null)
)"},
        {"matches, once and event arguments on plain rows",
         {{"m", "tpl", R"({"color": {"@binding": "c"}})", R"({"[[match]]": "show"})", "[]"},
          {"o", "tpl", R"({"color": {"@binding": "c"}})", R"({"[[once]]": true, "value": {"@binding": "v"}})", "[]"},
          {"e", "tpl", "{}", R"({"value": ["v=", {"@binding": "v"}]})",
           R"([{"type": "click", "params": ["row", {"@binding": "v"}, {"@binding": "missing"}, 3]}])"}},
         {{0, R"({"show": 1, "c": "red", "v": 1})"},
          {0, R"({"show": 0, "c": "blue", "v": 2, "@phase": "update"})"},
          {4, R"({"show": "yes", "c": "green", "v": "three"})"}},
         R"(bind 0
m styles m{"color":s"red"}
o styles m{"color":s"red"}
o attrs i{"value":i:1}
e attrs i{"value":s"v=1"}
tpl d1 si{} ai{} enil:(null)
  m d1 si{"color":s"red"} ai{} enil:(null)
  o d1 si{"color":s"red"} ai{"value":i:1} enil:(null)
  e d1 si{} ai{"value":s"v=1"} em[s"row",i:1,s"",i:3]
bind 0
e attrs i{"value":s"v=2"}
tpl d1 si{} ai{} enil:(null)
  o d1 si{"color":s"red"} ai{"value":i:1} enil:(null)
  e d1 si{} ai{"value":s"v=2"} em[s"row",i:2,s"",i:3]
bind 4
o styles m{"color":s"green"}
o attrs i{"value":s"three"}
e attrs i{"value":s"v=three"}
tpl d1 si{} ai{} enil:(null)
  o d1 si{"color":s"green"} ai{"value":s"three"} enil:(null)
  e d1 si{} ai{"value":s"v=three"} em[s"row",s"three",s"",i:3]
)"},
    };

    // Refs of copies contain "copy_of" followed by the template's ref, and the 7 skips that
    // marker. Cutting there leaves a name the transcripts can spell out, whatever comes before it.
    // A text after the ref, such as " styles", is kept, and a ref without the marker is returned
    // unchanged.
    const auto templateRefOf = [](const std::string& ref) {
        const size_t at = ref.find("copy_of");
        return at == std::string::npos ? ref : ref.substr(at + 7);
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        // The cases share one page and their templates stay on it, so the case number keeps refs
        // such as "c0-a" and "c1-box" apart. The prefix is cut off again before a name goes into
        // the transcript.
        const std::string prefix = "c" + std::to_string(n) + "-";
        const std::string slot = prefix + "tpl";
        add(slot, "slot", "list", Value::dictionary(), Value::dictionary());
        for (const auto& element : c.elements) {
            add(prefix + element.ref, "bound", prefix + element.parent, json(element.styles), json(element.attributes),
                json(element.events));
        }
        auto copy = copyOf(slot);
        // Records from building the copy are dropped so that the transcript begins with the first
        // bind.
        takeUpdates();
        std::string transcript;
        for (const auto& [index, fields] : c.binds) {
            Value data;
            // Searching backwards from position 0 can match at the very start alone, which makes
            // this a starts-with test.
            if (fields.rfind(alias, 0) == 0) {
                data = Value::dictionary({{"aliasKey", "item"}, {"item", row(index, fields.substr(alias.size()))}});
            } else {
                data = row(index, fields);
            }
            bind(copy, data.copy());
            transcript += "bind " + std::to_string(index) + "\n";
            for (const auto& [what, value] : takeUpdates()) {
                transcript += templateRefOf(what).substr(prefix.size()) + " " + comptest::exactValueText(value) + "\n";
            }
            // Declared before it is assigned so that the lambda can capture the variable and call
            // itself through it. The walk goes parent first, children in order, with two spaces of
            // indent for each level; subcomponents() leaves out the hidden ones.
            std::function<void(const std::shared_ptr<VLComponent>&, int)> walk;
            walk = [&](const std::shared_ptr<VLComponent>& component, int depth) {
                std::string params;
                // The arguments are read on the component thread, where bindings are applied, and
                // turned into text there.
                onComponentThread([&] { params = comptest::exactValueText(component->_paramsForEvent("click")); });
                transcript += std::string(static_cast<size_t>(depth) * 2, ' ') +
                              templateRefOf(component->ref()).substr(prefix.size()) + " d" +
                              std::to_string(component->displayType()) + " s" +
                              comptest::exactValueText(component->styles()) + " a" +
                              comptest::exactValueText(component->attributes()) + " e" + params + "\n";
                for (const auto& child : component->subcomponents()) {
                    walk(child, depth + 1);
                }
            };
            walk(copy, 0);
        }
        // Compared once per case after all its binds. A mismatch does not end the loop, so the
        // remaining cases still run.
        EXPECT_EQ(transcript, c.transcript);
    }
}

// Virtual component roots ask the page script through the engine's bridge manager: a script stands in
// for the framework, answers "create" and records every hook.
class VirtualComponentTest : public TemplateBindingTest {
protected:
    void SetUp() override {
        TemplateBindingTest::SetUp();
        // The script keeps the first, third and fourth argument of each task: the target, the
        // hook's name and its arguments. It returns an answer for "create" alone, so other hooks
        // yield undefined. takeHooks empties the list as it reads it, so each call covers the
        // hooks since the last.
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
        // "fromScript" appears in none of the rows, so a colour on this component can only come
        // from the script's answer to "create". The row's "t" is passed on as the prop "title",
        // which the child added below reads; this covers the path from row to props to children.
        add("vc", "bound", "tpl", json(R"({"color": {"@binding": "fromScript"}})"),
            json(R"({"@isComponentRoot": true, "@templateId": "card", "ref": "r1",
                     "@componentProps": {"title": {"@binding": "t"}}})"));
        add("child", "bound", "vc", Value::dictionary(), json(R"({"text": {"@binding": "title"}})"));
    }

    Value takeHooks() {
        // The answer arrives in a callback that may outlive the wait. Sharing ownership of both
        // objects keeps a late callback from writing to locals that are gone. The value is stored
        // before the flag is set, so a reader that sees the flag also sees the value; if the wait
        // fails, the default value is returned.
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
    // The largest 21-bit number, 2097151, is set as the counter so that this test sees both the
    // last id before the wrap and the first one after it. An id is the list's ref, "@", the
    // counter, "*" and the template's id.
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
    // "create" goes to the template "card" and carries the new id with the props, since the script
    // does not know the component yet. "attach" must follow it and is addressed to the id itself.
    EXPECT_EQ(hooks[0], json(R"(["card", "create", ["list@2097151*card", {"title": "Title"}]])"));
    EXPECT_EQ(hooks[1][0], Value(id));
    EXPECT_EQ(hooks[1][1], Value("attach"));
    EXPECT_EQ(hooks[1][2][0]["position"], Value(3));
    EXPECT_EQ(hooks[1][2][0]["virtualComponentId"], Value(id));
    EXPECT_EQ(hooks[1][2][0]["refs"]["r1"][0]["ref"], Value(vc->ref() + "@3"));
    const auto records = dataManager()->records();
    // The script's answer is stored with the list's data manager under the id. The second binding
    // of row 3 below relies on this record.
    ASSERT_EQ(records.count(id), 1u);
    EXPECT_EQ(records.at(id)["fromScript"], Value("yes"));

    bind(copy, row(3, R"({"t": "Title"})"));
    EXPECT_EQ(takeHooks().count(), 0u) << "the record was found: no second create or attach";
    EXPECT_EQ(vc->styles()["color"], Value("yes"));
    // Getting 0 here also shows that the second binding took no number: had it made an id of its
    // own, 0 would be used up and this would be 1.
    EXPECT_EQ(VLComponentDataBinding::newVirtualComponentId("l", "t"), "l@0*t") << "the counter wraps at 21 bits";
}

TEST_F(VirtualComponentTest, AnUnansweredCreateEndsAfterTheBound) {
    auto copy = copyOf("tpl");
    // The script thread is busy until released: the question waits behind it.
    auto release = std::make_shared<platform::Semaphore>();
    // The block holds its own share of the semaphore, so it stays alive for as long as the bridge
    // thread waits on it.
    VLSDKManager::bridgeMgr()->performBlockOnBridgeThread([release] { release->wait(); });
    const double start = now();
    std::atomic<bool> bound{false};
    // Posted without waiting, unlike bind(), so that the test thread can keep pumping while the
    // component thread waits for the answer. The flag tells when the binding has given up and
    // returned.
    VLPerformBlockOnComponentThread([&] {
        copy->updateBindingData(row(0, R"({"t": "x"})"));
        bound = true;
    });
    // The limit of 5 has to stay above kCreateHookTimeout, or the wait here would end before the
    // binding does. The check after it makes sure the binding did not return early.
    EXPECT_TRUE(pumpUntil([&] { return bound.load(); }, 5));
    EXPECT_GE(now() - start, VLComponentDataBinding::kCreateHookTimeout);
    EXPECT_TRUE(log().contains("not answered within"));
    // Lets the bridge thread go on to the waiting question. takeHooks() is queued behind it, so
    // once that returns the late "create" has been handled and the records can be checked.
    release->signal();
    takeHooks();
    EXPECT_TRUE(dataManager()->records().empty()) << "the late answer changes nothing";
}

TEST_F(VirtualComponentTest, ChildrenOfAnotherComponentsDataAreNotUpdated) {
    auto copy = copyOf("tpl");
    auto vc = copy->subcomponents()[0];
    bind(copy, row(0, R"({"t": "first"})"));
    // The id is made during the first binding and cannot be written into the test, so it is read
    // here and used for the matching data below.
    const std::string id = bindingsOf(vc).virtualComponentId;
    ASSERT_FALSE(id.empty());
    takeUpdates();
    // "componentDataId" names the virtual component the data is meant for. It sits in the row
    // under "item", beside the list ref and index path. This one differs from the component's id,
    // so neither the component nor its child may receive an update.
    Value other = Value::dictionary({{"aliasKey", "item"}, {"item", row(0, R"({"componentDataId": "other"})")}});
    bind(copy, other);
    EXPECT_TRUE(takeUpdates().empty()) << "a virtual component of other data is skipped";
    Value same = Value::dictionary({{"aliasKey", "item"}, {"item", row(0, R"({"componentDataId": "x"})")}});
    // The "x" is a placeholder; the real id is written into the nested row in place before
    // binding. With a matching id the component is not skipped, and its colour must still be the
    // one from the script.
    same.asDictionary()->objectForKey("item").asDictionary()->setObject(id, "componentDataId");
    bind(copy, same);
    EXPECT_EQ(vc->styles()["color"], Value("yes"));
}

} // namespace
