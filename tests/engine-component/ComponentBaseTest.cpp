// The component base on the component thread: what the initialiser keeps, the child tree with its fixed
// list and kept parent, the display type, template copies and their numbers, event names, readiness and
// the transition questions.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/base/VLComponentTransition.h"
#include "engine/component/core/VLCoreBridge.h"
#include "engine/core/render/RenderObject.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace comptest {
namespace {

using platform::Value;

// Sorted so that comparisons don't depend on the order allKeys gives. A Value that is not a
// dictionary yields an empty list, so here a missing dictionary and an empty one look alike.
std::vector<std::string> keysOf(const Value& dictionary) {
    auto keys = dictionary.asDictionary() ? dictionary.asDictionary()->allKeys() : std::vector<std::string>{};
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Each row gives the arguments of one initWithRef call and what the component must hold
// afterwards. Plain and pseudo-class style keys end up in separate dictionaries, and an indicator
// gains the position and side keys it was not given.
TEST_F(ComponentBaseTest, InitialiserKeepsPlainStylesCopiesAndPlacesIndicators) {
    struct Case {
        const char* name;
        std::string type;
        Value styles;
        Value attributes;
        Value events;
        std::vector<std::string> styleKeys;
        std::vector<std::string> pseudoKeys;
        // Value() here means the key must be absent from the styles, while Value(0) means the
        // initialiser filled it in. With right 4 given, left stays absent and only top becomes 0,
        // so a side is filled only where the opposite one doesn't already place the indicator.
        Value left, top;
        size_t attributeCount, eventCount;
    } cases[] = {
        {"nothing given", "div", Value(), Value(), Value(), {}, {}, Value(), Value(), 0, 0},
        {"a pseudo-class key",
         "div",
         Value::dictionary({{"color", "#000"}, {"color:active", "#f00"}}),
         Value::dictionary({{"a", 1}}),
         Value::array({"click"}),
         {"color"},
         {"color:active"},
         Value(),
         Value(),
         1,
         1},
        {"indicator without sides",
         "indicator",
         Value::dictionary(),
         Value(),
         Value(),
         {"left", "position", "top"},
         {},
         Value(0),
         Value(0),
         0,
         0},
        {"indicator with right only",
         "indicator",
         Value::dictionary({{"right", 4}}),
         Value(),
         Value(),
         {"position", "right", "top"},
         {},
         Value(),
         Value(0),
         0,
         0},
    };
    for (const auto& c : cases) {
        auto component = std::make_shared<VLComponent>();
        onComponentThread([&] { component->initWithRef("r", c.type, c.styles, c.attributes, c.events, nullptr); });
        // The reads below run on the test thread and rely on onComponentThread returning only
        // after its block has finished.
        const Value styles = component->styles();
        EXPECT_EQ(keysOf(styles), c.styleKeys) << c.name;
        EXPECT_EQ(keysOf(component->pseudoClassStyles()), c.pseudoKeys) << c.name;
        EXPECT_EQ(styles["left"], c.left) << c.name;
        EXPECT_EQ(styles["top"], c.top) << c.name;
        // The added style and the parsed position type must agree: placing "absolute" in the
        // styles alone would leave positionType at another value.
        if (c.type == "indicator") {
            EXPECT_EQ(styles["position"], Value("absolute")) << c.name;
            EXPECT_EQ(component->positionType(), VLComponent::kPositionAbsolute) << c.name;
        }
        // Null attributes must still become an empty dictionary, and null events an empty array,
        // so the kind is checked before the count, which is 0 in those rows.
        ASSERT_TRUE(component->attributes().isDictionary()) << c.name;
        EXPECT_EQ(component->attributes().count(), c.attributeCount) << c.name;
        ASSERT_TRUE(component->events().isArray()) << c.name;
        EXPECT_EQ(component->events().count(), c.eventCount) << c.name;
        EXPECT_EQ(component->displayType(), 1u) << c.name;
        // NaN marks a position not yet set. It compares unequal even to itself, so the check needs
        // isnan rather than EXPECT_EQ.
        EXPECT_TRUE(std::isnan(component->absolutePosition().x)) << c.name;
    }
}

TEST_F(ComponentBaseTest, AnInitialiserRunAgainReplacesEveryValueTheFirstLeft) {
    // A table of second runs over a component the first run gave styles, attributes, events and a child:
    // each run leaves exactly its own values, and snapshots taken before stay as they were.
    struct Case {
        const char* name;
        Value styles, attributes, events;
        std::vector<std::string> styleKeys, attributeKeys;
        // The last row passes a number, a string and a dictionary where styles, attributes and
        // events are expected. Each must turn into an empty collection of the right kind, and must
        // not leave the first run's values standing.
        size_t eventCount;
    } cases[] = {
        {"nothing", Value(), Value(), Value(), {}, {}, 0},
        {"other values",
         Value::dictionary({{"width", 10}, {"opacity", 0.5}}),
         Value::dictionary({{"value", "b"}, {"testId", "t"}}),
         Value::array({"click", "longpress"}),
         {"opacity", "width"},
         {"testId", "value"},
         2},
        {"kinds that are not collections", Value(3), Value("text"), Value::dictionary(), {}, {}, 0},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<VLComponent>();
        auto child = std::make_shared<VLComponent>();
        Value stylesBefore, attributesBefore, eventsBefore;
        VLComponent::SubcomponentList childrenBefore;
        uint64_t changesBefore = 0;
        onComponentThread([&] {
            parent->initWithRef("p", "div", Value::dictionary({{"color", "#000"}}), Value::dictionary({{"a", 1}}),
                                Value::array({"appear"}), nullptr);
            child->initWithRef("c", "div", Value(), Value(), Value(), nullptr);
            ASSERT_TRUE(parent->_insertSubcomponent(child, 0));
            // The snapshots are taken between the insertion and the second run, within the same
            // block, so they hold exactly what the first run and the insertion left: one style,
            // one attribute, one event and one child.
            stylesBefore = parent->styles();
            attributesBefore = parent->attributes();
            eventsBefore = parent->events();
            childrenBefore = parent->subcomponentList();
            changesBefore = parent->subcomponentChangeCount();
            parent->initWithRef("p2", "div", c.styles, c.attributes, c.events, nullptr);
        });
        EXPECT_EQ(parent->ref(), "p2") << c.name;
        EXPECT_EQ(keysOf(parent->styles()), c.styleKeys) << c.name;
        EXPECT_EQ(keysOf(parent->attributes()), c.attributeKeys) << c.name;
        ASSERT_TRUE(parent->events().isArray()) << c.name;
        EXPECT_EQ(parent->events().count(), c.eventCount) << c.name;
        // The second run empties the children list but the component still reports having one, so
        // callers can tell an emptied list from one that was never made.
        EXPECT_EQ(parent->subcomponentCount(), 0u) << c.name;
        EXPECT_TRUE(parent->hasSubcomponentList()) << c.name;
        // Only growth is required, not an exact step. Anything worked out from the old children is
        // keyed to this count and would be taken as current if the count stood still.
        EXPECT_GT(parent->subcomponentChangeCount(), changesBefore) << c.name;
        EXPECT_EQ(keysOf(stylesBefore), std::vector<std::string>{"color"}) << c.name;
        EXPECT_EQ(attributesBefore["a"], Value(1)) << c.name;
        EXPECT_EQ(eventsBefore, Value::array({"appear"})) << c.name;
        // The list held from before must still own the child after the parent has dropped it,
        // which shows that the second run did not clear the shared list in place.
        ASSERT_EQ(childrenBefore->size(), 1u) << c.name;
        EXPECT_EQ(childrenBefore->front(), child) << c.name;
    }
}

TEST_F(ComponentBaseTest, SnapshotsStayAsTheyWereWhenTheComponentChanges) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary({{"color", "#000"}})));
    auto root = component(page, "_root");
    // These three are held across the update, so the update has to build new collections instead
    // of writing into the ones handed out.
    const Value before = root->styles();
    const Value eventsBefore = root->events();
    const auto childrenBefore = root->subcomponentList();
    // One change for each held snapshot: a style update, an added event and an added child, where
    // index -1 appends to the list.
    onComponentThread([&] {
        VLCoreBridge::callUpdateStyle(page.id(), "_root",
                                      Value::dictionary({{"color", "#fff"}, {"color:active", "#f00"}}));
        VLCoreBridge::callAddEvent(page.id(), "_root", "click");
        VLCoreBridge::callAddElement(page.id(), "_root", element("div", "a"), -1);
    });
    EXPECT_EQ(before["color"], Value("#000"));
    EXPECT_EQ(eventsBefore.count(), 0u);
    EXPECT_TRUE(childrenBefore->empty());
    EXPECT_EQ(root->styles()["color"], Value("#fff"));
    EXPECT_FALSE(root->styles()["color:active"]) << "pseudo-class keys stay out of the styles";
    EXPECT_EQ(root->pseudoClassStyles()["color:active"], Value("#f00"));
    // The touch flag follows the pseudo-class dictionary: it is set once color:active has arrived
    // through an update, and must fall again when that dictionary becomes empty below.
    EXPECT_TRUE(root->isListenPseudoTouch());
    EXPECT_EQ(root->subcomponentCount(), 1u);
    // A snapshot cannot be changed by its holder either.
    EXPECT_FALSE(root->styles().asDictionary()->isMutable());
    // Resets one key of each sort in a single update, so the split between plain and pseudo-class
    // keys has to hold for removal as well as for setting.
    onComponentThread([&] {
        VLCoreBridge::callUpdateStyle(page.id(), "_root", Value::dictionary({{"color:active", ""}, {"color", ""}}));
    });
    EXPECT_EQ(root->pseudoClassStyles().count(), 0u);
    EXPECT_FALSE(root->isListenPseudoTouch()) << "the last pseudo-class key was reset";
    EXPECT_FALSE(root->styles()["color"]) << "a reset key leaves the styles";
}

// Children lists change in place while no snapshot of them is out; a snapshot taken keeps its members
// through later insertions and removals.
TEST_F(ComponentBaseTest, ChildrenSnapshotsKeepTheirMembersWhileTheListGrowsInPlace) {
    Page page = makeViewPage();
    std::vector<Value> children;
    // References run from c0 to c199, so a child's number is also its starting index and the
    // checks at both ends of the list can name what they expect.
    for (int i = 0; i < 200; ++i) {
        children.push_back(element("div", "c" + std::to_string(i)));
    }
    Value body = element("div", "_root");
    body.asDictionary()->setObject(Value::array(std::move(children)), "children");
    render(page, body);
    auto root = component(page, "_root");
    ASSERT_EQ(root->subcomponentCount(), 200u);
    const auto snapshot = root->subcomponentList();
    // The snapshot is already held when these edits begin, so the first one meets a shared list.
    // The edits touch the front, where a change made in place would shift every member of the
    // snapshot.
    onComponentThread([&] {
        VLCoreBridge::callAddElement(page.id(), "_root", element("div", "front"), 0);
        VLCoreBridge::callRemoveElement(page.id(), "c0");
        VLCoreBridge::callRemoveElement(page.id(), "c1");
    });
    ASSERT_EQ(snapshot->size(), 200u);
    EXPECT_EQ((*snapshot)[0]->ref(), "c0");
    EXPECT_EQ((*snapshot)[1]->ref(), "c1");
    const auto now = root->subcomponentList();
    // 200 children plus the one inserted in front, less c0 and c1, leaves 199. The new child moves
    // to index 0, c2 follows it, and the far end is unchanged.
    ASSERT_EQ(now->size(), 199u);
    EXPECT_EQ((*now)[0]->ref(), "front");
    EXPECT_EQ((*now)[1]->ref(), "c2");
    EXPECT_EQ(now->back()->ref(), "c199");
}

// What is worked out from the children (a list's index paths) is kept while the change count stays: the
// count moves with every change, whether the list changes in place or is copied for a snapshot held.
TEST_F(ComponentBaseTest, EveryChildListChangeMovesTheChangeCountAndARefusedOneDoesNot) {
    Page page = makeViewPage();
    render(page, element("div", "_root"));
    auto root = component(page, "_root");
    std::vector<std::shared_ptr<VLComponent>> made;
    onComponentThread([&] {
        for (int i = 0; i < 3; ++i) {
            made.push_back(std::make_shared<VLComponent>());
            // The components belong to the page's instance but have no parent yet, so the steps
            // below are the first to place them in a children list.
            made.back()->initWithRef("k" + std::to_string(i), "div", Value(), Value(), Value(), page.instance);
        }
    });
    struct Step {
        const char* name;
        std::function<void()> change;
        bool holdSnapshot;
        // How far the change count must move for this step: exactly 1 for an accepted change, 0
        // for a refused one.
        uint64_t moves;
    };
    const Step steps[] = {
        {"append", [&] { root->_insertSubcomponent(made[0], 0); }, false, 1},
        {"insert in front", [&] { root->_insertSubcomponent(made[1], 0); }, false, 1},
        {"insert with a snapshot held", [&] { root->_insertSubcomponent(made[2], 1); }, true, 1},
        {"insert past the end (refused)", [&] { root->_insertSubcomponent(made[0], 9); }, false, 0},
        {"remove", [&] { root->_removeSubcomponent(made[1], false); }, false, 1},
        {"remove with a snapshot held", [&] { root->_removeSubcomponent(made[2], false); }, true, 1},
    };
    // The steps build on each other, so their order matters. The list goes k0, then k1 k0, then k1
    // k2 k0; the insertion at 9 is refused with 3 children; the removals then leave k2 k0 and
    // finally k0.
    for (const Step& step : steps) {
        onComponentThread([&] {
            // Read on the component thread in the same block as the change, so the difference
            // below counts this step alone.
            const uint64_t before = root->subcomponentChangeCount();
            // The snapshot must stay alive across the change, since holding it is what makes the
            // list shared. Without the flag it is null and the list has no holder from this test.
            const auto held = step.holdSnapshot ? root->subcomponentList() : nullptr;
            const size_t heldSize = held ? held->size() : 0;
            step.change();
            EXPECT_EQ(root->subcomponentChangeCount() - before, step.moves) << step.name;
            if (held) {
                EXPECT_EQ(held->size(), heldSize) << step.name;
            }
        });
    }
    const auto now = root->subcomponentList();
    ASSERT_EQ(now->size(), 1u);
    EXPECT_EQ((*now)[0]->ref(), "k0");
}

// Style merges from two threads at once: each merge is kept, whichever way they interleave.
TEST_F(ComponentBaseTest, StyleMergesFromTwoThreadsLoseNothing) {
    auto component = std::make_shared<VLComponent>();
    onComponentThread([&] {
        component->initWithRef("m", "div", Value::dictionary({{"width", "10"}}), Value(), Value(), nullptr);
    });
    constexpr int kMerges = 200;
    auto writer = [&](const std::string& prefix) {
        // The prefix keeps the two threads' keys apart (a0 to a199 and b0 to b199), so no merge
        // may overwrite another and a missing key can only be a lost merge.
        for (int i = 0; i < kMerges; ++i) {
            component->_modifyStyles(Value::dictionary({{prefix + std::to_string(i), i}}));
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    // Both threads use the component through a reference captured by the writer, so they must be
    // joined before the styles are read and before the component goes out of scope.
    first.join();
    second.join();
    const Value styles = component->styles();
    // One starting key plus 200 from each thread makes 401. A merge based on outdated styles would
    // drop the other thread's key and lower this count.
    EXPECT_EQ(styles.count(), 1u + 2 * kMerges);
    EXPECT_EQ(styles["width"], Value("10"));
    for (int i = 0; i < kMerges; ++i) {
        EXPECT_EQ(styles["a" + std::to_string(i)], Value(i)) << i;
        EXPECT_EQ(styles["b" + std::to_string(i)], Value(i)) << i;
    }
    EXPECT_FALSE(styles.asDictionary()->isMutable());
}

TEST_F(ComponentBaseTest, InsertionRemovalAndTheFixedList) {
    Page page = makeViewPage();
    render(page, element("div", "_root"));
    auto root = component(page, "_root");
    auto child = std::make_shared<ProbeComponent>();
    auto pinned = std::make_shared<ProbeComponent>();
    onComponentThread([&] {
        child->initWithRef("c", "div", Value(), Value(), Value(), page.instance);
        // The fixed position is what makes the manager register this component on insertion; the
        // plain child serves as the ordinary case.
        pinned->initWithRef("p", "div", Value::dictionary({{"position", "fixed"}}), Value(), Value(), page.instance);
    });

    // Both flags start at the opposite of the expected result, so a block that never ran would
    // fail the checks.
    bool atOne = true, atZero = false;
    // An index may be at most the current number of children. The list is empty here, so 1 is
    // refused and 0 is accepted; with one child in place, 1 is accepted further down.
    onComponentThread([&] { atOne = root->_insertSubcomponent(child, 1); });
    EXPECT_FALSE(atOne);
    EXPECT_TRUE(log().contains("the index of inserted 1 is out of range as the current is 0"));
    EXPECT_EQ(child->supercomponent(), nullptr) << "a refused child keeps its parent reference";
    onComponentThread([&] { atZero = root->_insertSubcomponent(child, 0); });
    EXPECT_TRUE(atZero);
    EXPECT_EQ(child->supercomponent(), root);

    onComponentThread([&] { root->_insertSubcomponent(pinned, 1); });
    EXPECT_EQ(page.manager->fixedComponents().size(), 1u);
    onComponentThread([&] { pinned->_removeFromSupercomponent(); });
    EXPECT_TRUE(page.manager->fixedComponents().empty()) << "removal unregisters";
    // Keeping the parent reference after removal lets a detached component be placed again later,
    // as the display type test does.
    EXPECT_EQ(pinned->supercomponent(), root) << "the former parent is kept";
    onComponentThread([&] { root->_insertSubcomponent(pinned, 1); });
    EXPECT_EQ(page.manager->fixedComponents().size(), 1u);
    // The test gives up its own reference on the component thread right after the parent's list
    // lets go, so what unregisters the component is its teardown and not
    // _removeFromSupercomponent.
    onComponentThread([&] {
        root->_removeSubcomponent(pinned, false);
        pinned.reset();
    });
    settle();
    EXPECT_TRUE(page.manager->fixedComponents().empty()) << "teardown unregisters";
}

TEST_F(ComponentBaseTest, DisplayTypeDetachesAndReplacesTheView) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(), {element("div", "a"), element("div", "b")}));
    auto root = component(page, "_root");
    auto a = component(page, "a");
    // The view must exist and hang under the root's view before the detach; otherwise a missing
    // superview later would prove nothing.
    ASSERT_TRUE(a->isViewLoaded());
    ASSERT_EQ(a->view()->superview(), root->view());

    // Starts recording layout requests, so that setting the value the component already has can be
    // seen to ask for none.
    ProbeComponent::journalRequests() = true;
    onComponentThread([&] { a->setDisplayType(1); });
    EXPECT_TRUE(Journal::shared().linesStartingWith("layout:").empty()) << "the same value does nothing";

    // Display type 0 takes the component out of its parent's list (two children become one), out
    // of the layout and out of the view tree, while the reference to the parent stays.
    onComponentThread([&] { a->setDisplayType(0); });
    // The view checks wait for settle, because a view change follows the component-thread block
    // that asked for it.
    settle();
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(root->subcomponentCount(), 1u);
    EXPECT_EQ(a->flexCssNode(), nullptr) << "detached with its layout node";
    EXPECT_EQ(a->supercomponent(), root);

    // This works only because the previous step kept the parent reference: it is the one link left
    // that says where the component belongs.
    onComponentThread([&] { a->setDisplayType(1); });
    settle();
    EXPECT_EQ(a->view()->superview(), root->view()) << "placed again under the former parent";
}

// A copy's ref is its number, then "copy_of", then the template's ref. The numbers come from one
// counter shared by all components, so the test sets it to fixed values and makes the copies in a
// known order.
TEST_F(ComponentBaseTest, CopiesAreNumberedAfterTheirTemplate) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("tpl", "31"),
                          element("tpl", "50", Value::dictionary({{"color:active", "#f00"}, {"color", "#123"}}),
                                  {element("div", "50a"), element("div", "50b")})}));
    auto leaf = component(page, "31");
    auto tpl = component(page, "50");
    ASSERT_TRUE(tpl->isTemplate());
    // Taken from the template before copying, to check that a copy starts with the laid-out frame
    // without waiting for a layout of its own.
    const platform::Rect frame = tpl->calculatedFrame();

    // Each copy takes the next number, the copies of its children included.
    VLComponent::setCopyCounterForTesting(12);
    std::shared_ptr<VLComponent> first, second, wrapped, afterWrap, tree, copyOfCopy;
    onComponentThread([&] {
        first = leaf->copyWithZone();
        second = leaf->copyWithZone();
        // 1048575 is the last number, 2 to the power of 20 less 1, and the counter starts again at
        // 0 after it. The leaf copies take 1048575 and 0, the tree takes 1 with 2 and 3 for its
        // children, and the copy of the tree takes 4.
        VLComponent::setCopyCounterForTesting(1048575);
        wrapped = leaf->copyWithZone();
        afterWrap = leaf->copyWithZone();
        tree = tpl->copyWithZone();
        copyOfCopy = tree->copyWithZone();
    });
    EXPECT_EQ(first->ref(), "12copy_of31");
    EXPECT_EQ(second->ref(), "13copy_of31");
    EXPECT_EQ(wrapped->ref(), "1048575copy_of31");
    EXPECT_EQ(afterWrap->ref(), "0copy_of31");
    EXPECT_EQ(tree->ref(), "1copy_of50");
    EXPECT_EQ(copyOfCopy->ref(), "4copy_of50") << "a copy of a copy is named after the template";

    EXPECT_FALSE(tree->isTemplate());
    EXPECT_EQ(tree->templateComponent(), tpl);
    // A copy of a copy points straight at the original template, not at the copy it was made from,
    // which is why its name holds a single "copy_of".
    EXPECT_EQ(copyOfCopy->templateComponent(), tpl);
    // The template was given color:active and color; only the plain key reaches the copy.
    EXPECT_EQ(tree->pseudoClassStyles().count(), 0u);
    EXPECT_EQ(tree->styles()["color"], Value("#123"));
    EXPECT_TRUE(tree->calculatedFrame() == frame);
    ASSERT_EQ(tree->subcomponentCount(), 2u);
    EXPECT_EQ(tree->subcomponents()[0]->ref(), "2copy_of50a");
    EXPECT_EQ(tree->subcomponents()[1]->ref(), "3copy_of50b");
    // The copy's render object carries the copied children, and the manager finds the copy by its ref.
    auto* object = static_cast<VellCore::RenderObject*>(tree->flexCssNode());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ref, "1copy_of50");
    // Index 1 is the second child, so this also proves that the render children were added in the
    // order of the components.
    ASSERT_NE(object->GetChild(1), nullptr);
    EXPECT_EQ(object->GetChild(1)->ref, "3copy_of50b");
    EXPECT_EQ(component(page, "1copy_of50"), tree);
    EXPECT_EQ(component(page, "3copy_of50b"), tree->subcomponents()[1]);
}

TEST_F(ComponentBaseTest, EventNamesKeepDuplicatesAndRemovalTakesThemAll) {
    Page page = makeViewPage();
    render(page, element("div", "_root"));
    auto root = component(page, "_root");
    onComponentThread([&] {
        root->_addEventOnComponentThread("click");
        root->_addEventOnComponentThread("click");
        root->_addEventOnComponentThread("appear");
    });
    // Adding does not look for an existing name, so "click" counts twice. One removal must then
    // take both, or the component would go on listening after the page stopped.
    EXPECT_EQ(root->events().count(), 3u);
    onComponentThread([&] { root->_removeEventOnComponentThread("click"); });
    EXPECT_EQ(root->events(), Value::array({"appear"}));

    // Two separate calls: the second brings parameters for another event and must leave those of
    // "click" in place.
    root->_addEventParams(Value::dictionary({{"click", Value::dictionary({{"x", 1}})}}));
    root->_addEventParams(Value::dictionary({{"appear", Value::dictionary()}}));
    EXPECT_EQ(root->_paramsForEvent("click"), Value::dictionary({{"x", 1}}));
    // An event that was never given parameters yields an empty Value, which tests false.
    EXPECT_FALSE(root->_paramsForEvent("scroll"));
}

TEST_F(ComponentBaseTest, ReadinessClimbsToTheRootOnlyWhileTracking) {
    Page page = makeViewPage();
    render(page, element("div", "_root", Value::dictionary(),
                         {element("div", "a", Value::dictionary(), {element("div", "b")})}));
    auto b = component(page, "b");
    // With tracking on, the report passes from b to its parent a and on to the root, in that
    // order. With it off, only b itself reports.
    for (bool tracking : {true, false}) {
        page.instance->setTrackComponent(tracking);
        // Cleared on each pass, otherwise the second would still find the three lines of the
        // first.
        Journal::shared().clear();
        onComponentThread([&] { b->readyToRender(); });
        const auto expected = tracking ? std::vector<std::string>{"ready:b", "ready:a", "ready:_root"}
                                       : std::vector<std::string>{"ready:b"};
        EXPECT_EQ(Journal::shared().linesStartingWith("ready:"), expected) << tracking;
    }
}

// A transition stand-in with fixed options.
class FixedTransition : public VLComponentTransition {
public:
    explicit FixedTransition(uint64_t options) : options_(options) {}
    uint64_t options() const override { return options_; }
    // Answers by the width key alone, whatever the options are, so a test can tell whether the
    // component asked its transition at all.
    bool hasTransitionOptionInStyles(const Value& styles) const override { return static_cast<bool>(styles["width"]); }
    void _handleTransitionWithStyles(const Value& styles, const std::vector<std::string>&,
                                     const std::shared_ptr<VLComponent>& target) override {
        // Records the target's ref and the number of styles handed over, in place of running an
        // animation.
        Journal::shared().add("transition:" + target->ref() + " " + std::to_string(styles.count()));
    }

private:
    uint64_t options_;
};

// The main-thread question is true only if a style key in the update matches a bit in the options.
// Opacity options with a transform update give false; transform and width options with a transform
// update give true, since one match is enough.
TEST_F(ComponentBaseTest, TransitionQuestionsReadTheOptionBits) {
    struct Case {
        uint64_t options;
        Value styles;
        bool none, onMain;
    } cases[] = {
        {0, Value::dictionary({{"opacity", 1}}), true, false},
        {VLComponent::kTransitionOpacity, Value::dictionary({{"opacity", 1}}), false, true},
        {VLComponent::kTransitionOpacity, Value::dictionary({{"transform", "x"}}), false, false},
        {VLComponent::kTransitionTransform | VLComponent::kTransitionWidth, Value::dictionary({{"transform", "x"}}),
         false, true},
        {VLComponent::kTransitionBackgroundColor, Value::dictionary({{"backgroundColor", "red"}}), false, true},
        {VLComponent::kTransitionWidth, Value::dictionary({{"backgroundColor", "red"}}), false, false},
    };
    for (const auto& c : cases) {
        // Must be set before initWithRef, which makes the transition from the styles. The lambda
        // holds the row by reference, which is sound as each component is made within its own
        // pass.
        VLComponent::setTransitionFactory([&](const Value&) { return std::make_shared<FixedTransition>(c.options); });
        auto component = std::make_shared<ProbeComponent>();
        onComponentThread([&] {
            component->initWithRef("t", "div", Value::dictionary({{"transitionProperty", "all"}}), Value(), Value(),
                                   nullptr);
        });
        EXPECT_EQ(component->_isTransitionNone(), c.none) << c.options;
        EXPECT_EQ(component->_isTransitionOnMainThreadStyles(c.styles), c.onMain) << c.options;
        // This answer depends on there being any option at all, not on a match: it is true even in
        // the rows where the update's key has no bit.
        EXPECT_EQ(component->_isTransitionTag(c.styles), c.options != 0) << c.options;
    }
    auto plain = std::make_shared<VLComponent>();
    VLComponent::setTransitionFactory([](const Value&) { return std::make_shared<FixedTransition>(8); });
    onComponentThread([&] { plain->initWithRef("p", "div", Value(), Value(), Value(), nullptr); });
    EXPECT_TRUE(plain->_isTransitionNone()) << "no transitionProperty, no transition";
    EXPECT_FALSE(plain->_hasTransitionPropertyInStyles(Value::dictionary({{"width", 1}})));

    // A transition with options takes the component-thread half of an update over.
    auto moving = std::make_shared<ProbeComponent>();
    onComponentThread([&] {
        moving->initWithRef("m", "div", Value::dictionary({{"transitionProperty", "left"}}), Value(), Value(), nullptr);
        moving->_updateStylesOnComponentThread(Value::dictionary({{"left", 5}}), {}, true);
    });
    // The update carries one key, hence the 1. The line proves that the styles went to the
    // transition, and the next check that the component's own styles were still brought up to
    // date.
    EXPECT_EQ(Journal::shared().linesStartingWith("transition:"), std::vector<std::string>{"transition:m 1"});
    EXPECT_EQ(moving->styles()["left"], Value(5));
    VLComponent::setTransitionFactory(nullptr);
}

} // namespace
} // namespace comptest
