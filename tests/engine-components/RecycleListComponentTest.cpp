// "recycle-list" built from core actions with two templates, on a real collection view in a window:
// the template choice, the shapes rows are bound in, the data operations, copies kept by host cells
// across scrolling, answers to virtual component updates, the pan asking the page's stop-propagation
// listener, and a window snapshot of a sticky row pinned at the top.
#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/components/recyclelist/VLCellSlotComponent.h"
#include "engine/components/recyclelist/VLRecycleListComponent.h"
#include "engine/components/recyclelist/VLRecycleListDataManager.h"
#include "engine/components/recyclelist/VLRecycleListTemplateManager.h"
#include "platform/foundation/Json.h"
#include "platform/testing/TouchInjector.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/CollectionView.h"
#include "tests/engine-component/ExactValueText.h"
#include "tests/engine-components/ScrollerTestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::IndexPath;
using platform::Value;

Value json(const std::string& text) {
    return platform::Json::parse(text);
}

// Each test builds its own page through build(), then reads it in two ways: rows() gives the
// list's data at once, while slotAt() and labelAt() see only what the collection view shows, so
// they need layout() or settle() after a change.
class RecycleListComponentTest : public scrolltest::ScrollerTest {
protected:
    // Renders root div, list and slots, then lays them out once so that cells exist on return. The
    // ASSERT_TRUE checks leave only this helper when they fail, not the test that called it.
    // Calling it again within a test replaces page_, list_ and view_.
    void build(const Value& listAttributes, std::vector<Value> slots = {}, std::vector<std::string> events = {}) {
        page_ = makePage();
        Value attributes = listAttributes.mutableCopy();
        Value slotA =
            node("cell-slot", "slotA", json(R"({"height": 100})"), json(R"({"case": "a"})"), {},
                 {node("div", "labelA", json(R"({"height": 100})"),
                       json(R"({"text": {"@binding": "item.name"}, "pos": {"@binding": "i"}, "kind": "label"})"))});
        Value slotB =
            node("cell-slot", "slotB", json(R"({"height": 50})"), json(R"({"case": "b"})"), {},
                 {node("div", "labelB", json(R"({"height": 50})"), json(R"({"text": {"@binding": "item.name"}})"))});
        // An empty slots argument means the default pair, slotA of height 100 and slotB of height
        // 50. The root's zone attribute sits above the list on purpose: the closest() test looks
        // for it and must not find it.
        render(page_, node("div", "root", Value::dictionary(), json(R"({"zone": "top"})"), {},
                           {node("recycle-list", "list", json(R"({"height": 300, "width": 375})"), attributes, events,
                                 slots.empty() ? std::vector<Value>{slotA, slotB} : slots)}));
        list_ = std::dynamic_pointer_cast<VLRecycleListComponent>(component(page_, "list"));
        ASSERT_TRUE(list_);
        view_ = list_->collectionView();
        ASSERT_TRUE(view_);
        layout();
    }
    // The view's layout is what brings cells and their copies into being, so the page is flushed
    // before it, to bring in pending changes, and again after it, for work that binding the rows
    // leaves behind.
    void layout() {
        flush(page_);
        view_->layoutIfNeeded();
        flush(page_);
    }
    // The copy a visible row shows.
    std::shared_ptr<VLCellSlotComponent> slotAt(size_t row) {
        // Null for a row that is not on screen, so callers must pick rows inside the 300-point
        // view or scroll there first.
        auto host = view_->cellForItemAtIndexPath(IndexPath::forItem(row, 0));
        return host ? std::dynamic_pointer_cast<VLCellSlotComponent>(vl_componentOf(*host)) : nullptr;
    }
    // The bound attribute of the first child of the row's copy ("(no row)" when none is shown).
    Value labelAt(size_t row, const char* key = "text") {
        // A text stands for a missing row, so that it can't be mistaken for the nil an unset
        // attribute gives.
        auto slot = slotAt(row);
        if (!slot || slot->subcomponentCount() == 0) {
            return Value("(no row)");
        }
        return slot->subcomponents()[0]->attributes()[key];
    }
    static std::shared_ptr<VLComponentInterface> vl_componentOf(platform::CollectionViewCell& cell);
    // The data manager's rows, not the view's: they can be checked right after an operation,
    // without a layout.
    Value rows() const { return list_->recycleDataManager()->data(); }

    Page page_;
    std::shared_ptr<VLRecycleListComponent> list_;
    std::shared_ptr<platform::CollectionView> view_;
};

} // namespace

#include "engine/runtime/view/VLViewComponent.h"

namespace {

std::shared_ptr<VLComponentInterface> RecycleListComponentTest::vl_componentOf(platform::CollectionViewCell& cell) {
    return vl_component(cell);
}

TEST_F(RecycleListComponentTest, TemplateChoiceAndBoundRows) {
    // The five rows cover the ways to choose: a matching "type", the other matching one, neither
    // key, only a "default" key, and a "type" that is a number. Rows 0 to 2 take 100 + 50 + 100 =
    // 250 points, so all three are visible for the label checks below.
    build(json(R"({"switch": "type", "alias": "item", "index": "i",
                   "listData": [{"type": "a", "name": "A0"}, {"type": "b", "name": "B1"}, {"name": "N2"},
                                {"default": "b", "name": "D3"}, {"type": 7, "name": "X4"}]})"));
    struct Choice {
        size_t row;
        const char* type;
    };
    for (const Choice& choice : std::vector<Choice>{{0, "a"}, {1, "b"}, {2, "a"}, {3, "b"}}) {
        EXPECT_EQ(list_->templateType(IndexPath::forItem(choice.row, 0)), choice.type) << choice.row;
    }
    EXPECT_FALSE(list_->templateManager()->isTemplateRegistered(list_->templateType(IndexPath::forItem(4, 0))))
        << "a value that is not text names no registered type";

    auto first = slotAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->templateCaseType(), "a");
    EXPECT_EQ(labelAt(0), Value("A0"));
    EXPECT_EQ(labelAt(0, "pos"), Value(0));
    auto second = slotAt(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->templateCaseType(), "b");
    EXPECT_EQ(labelAt(1), Value("B1"));
    EXPECT_EQ(labelAt(2, "pos"), Value(2));
    // Row sizes come from the bound slots.
    EXPECT_DOUBLE_EQ(view_->layoutAttributesForItemAtIndexPath(IndexPath::forItem(1, 0))->frame().size.height, 50);
}

// A page framework may send a text's value after creating the element: on a template the bound value
// becomes a binding, as at creation, and never reaches the template's own attributes.
// The data a row is bound with, against the rule it was first made by (a mutable copy given the list's
// ref and index path, put under the alias, given the index, then copied immutable all the way down), for
// every alias and index shape over a table of rows; written exactly (kinds, mutability, key order).
TEST_F(RecycleListComponentTest, RowsAreBoundWithTheDataTheirFirstRuleMade) {
    // Written out here as a reference, apart from the list's own code. With alias "item", index
    // "i" and row 7, {"name": "a"} first gains the list's ref and path, then becomes {"item":
    // {...}, "aliasKey": "item"}, and last gets "i": 7 beside them.
    const auto oldRule = [](const Value& row, const IndexPath& indexPath, const std::optional<std::string>& alias,
                            const std::optional<std::string>& index) {
        Value data;
        if (row.isDictionary()) {
            data = row;
        } else if (!alias) {
            return Value();
        } else {
            // A row that is no dictionary goes under the alias first, so the ref and path land
            // beside it and not inside: 5 becomes {"item": 5, "recycleListComponentRef": "list",
            // "indexPath": ...}. It gets no "aliasKey", since the wrapping below is for
            // dictionaries only.
            data = Value::dictionary({{*alias, row}});
        }
        // If either key is missing, both are written. A row that brings its own "indexPath" but no
        // ref therefore loses that path; only a row with both keeps what it brought. The ref is
        // set before the path because key order is compared too.
        if (!data["indexPath"] || !data["recycleListComponentRef"]) {
            data = data.mutableCopy();
            data.asDictionary()->setObject("list", "recycleListComponentRef");
            data.asDictionary()->setObject(VLRecycleListIndexPathValue(indexPath), "indexPath");
        }
        // A row with a "phase" is not wrapped, even when there is an alias: its keys stay at the
        // top level.
        if (row.isDictionary() && alias && !data["phase"]) {
            // When the alias is itself "aliasKey", both entries share one key, and the list must
            // settle that clash the same way as this line.
            data = Value::dictionary({{*alias, data.copy()}, {"aliasKey", *alias}});
        }
        // The index goes in last and so replaces an equal key. Without an alias, a row's own "i":
        // -1 gives way to the row number; with alias "item" it survives inside the item. If index
        // and alias are both "item", the number takes the row's place. The cast to uint64_t
        // matters because the comparison also sees the kind of number.
        if (index) {
            data = data.mutableCopy();
            data.asDictionary()->setObject(static_cast<uint64_t>(indexPath.item()), *index);
        }
        return data.deepImmutableCopy();
    };
    // Beside ordinary and nested rows, the table holds rows that already carry one or both of the
    // added keys, a "phase", or keys equal to the tested alias and index names, as well as values
    // that are no dictionaries at all.
    const std::vector<Value> rows = {
        json(R"({"name": "a", "tags": ["x", {"k": [1, {"deep": true}]}], "n": 2.5})"),
        json(R"({})"),
        json(R"({"indexPath": "given", "name": "b"})"),
        json(R"({"name": "c", "recycleListComponentRef": "other"})"),
        json(R"({"recycleListComponentRef": "other", "indexPath": [9], "name": "d"})"),
        json(R"({"name": "e", "phase": "update"})"),
        json(R"({"aliasKey": "z", "item": "shadow", "i": -1, "name": "f"})"),
        json(R"({"indexPath": null, "name": "g"})"),
        json(R"({"name": "h", "tags": ["y"]})").copy(),
        Value(5),
        Value("text"),
        json(R"([1, {"a": [2]}])"),
        Value::null(),
    };
    // Index paths are handles: written as the path they hold.
    std::function<Value(const Value&)> pathsWritten = [&](const Value& value) -> Value {
        if (auto array = value.asArray()) {
            std::vector<Value> members;
            for (const auto& member : array->allObjects()) {
                members.push_back(pathsWritten(member));
            }
            return Value(platform::makeArray(std::move(members), array->isMutable()));
        }
        if (auto dictionary = value.asDictionary()) {
            std::vector<std::pair<std::string, Value>> entries;
            for (const auto& [key, member] : dictionary->allEntries()) {
                entries.emplace_back(key, pathsWritten(member));
            }
            return Value(platform::makeDictionary(std::move(entries), dictionary->isMutable()));
        }
        // Only handles are rewritten, so a plain value in the place of an index path still shows
        // up as a difference.
        if (const auto path = VLRecycleListIndexPathFromValue(value); path && value.isHandle()) {
            return Value("path " + std::to_string(path->section()) + "/" + std::to_string(path->row()));
        }
        return value;
    };
    const std::vector<std::optional<std::string>> aliases = {std::nullopt, "item", "aliasKey"};
    // "item" and "aliasKey" are here to clash with the alias and with the key the wrapping adds.
    // Three aliases, four indexes, 13 rows and two paths make 312 comparisons.
    const std::vector<std::optional<std::string>> indexes = {std::nullopt, "i", "item", "aliasKey"};
    for (const auto& alias : aliases) {
        for (const auto& index : indexes) {
            Value attributes = Value::dictionary();
            if (alias) {
                attributes.asDictionary()->setObject(*alias, "alias");
            }
            if (index) {
                attributes.asDictionary()->setObject(*index, "index");
            }
            // No listData is given: the rows go straight to _bindingDataForRow, so path 7 needs no
            // eighth row in the view. The list has to be rendered under the ref "list", the text
            // the reference rule writes.
            build(attributes);
            for (size_t r = 0; r < rows.size(); ++r) {
                for (const IndexPath& path : {IndexPath::forItem(0, 0), IndexPath::forItem(7, 0)}) {
                    SCOPED_TRACE("alias " + alias.value_or("-") + ", index " + index.value_or("-") + ", row " +
                                 std::to_string(r) + " at " + std::to_string(path.item()));
                    EXPECT_EQ(comptest::exactValueText(pathsWritten(list_->_bindingDataForRow(rows[r], path))),
                              comptest::exactValueText(pathsWritten(oldRule(rows[r], path, alias, index))));
                }
            }
        }
    }
}

TEST_F(RecycleListComponentTest, ABindingSentByAnUpdateBindsLikeOneSentAtCreation) {
    // The text starts without a value, so whatever value the rows show later can only come from
    // the update.
    Value slot = node("cell-slot", "slotT", json(R"({"height": 40})"), Value::dictionary(), {},
                      {node("text", "word", json(R"({"height": 40})"), Value::dictionary())});
    build(json(R"({"alias": "item", "listData": [{"name": "w0"}, {"name": "w1"}]})"), {slot});
    // Sent to the template's own ref, not to a row's copy, and before the new rows, so that
    // binding v0 to v2 has to use it. Three rows of 40 points fit the view, which keeps row 2
    // visible.
    updateAttributes(page_, "word", json(R"({"value": {"@binding": "item.name"}})"));
    updateAttributes(page_, "list", json(R"({"listData": [{"name": "v0"}, {"name": "v1"}, {"name": "v2"}]})"));
    layout();
    EXPECT_EQ(labelAt(0, "value"), Value("v0"));
    EXPECT_EQ(labelAt(2, "value"), Value("v2"));
    EXPECT_TRUE(component(page_, "word")->attributes()["value"].isNil()) << "the template keeps no bound value";
}

TEST_F(RecycleListComponentTest, DataOperations) {
    // The number of rows goes 3, 3 (insert at 4 refused), 4, 5, 5 (removal refused), 3. The rows
    // are read right after each call; the view is looked at only after a layout() or settle().
    build(json(R"({"switch": "type", "alias": "item",
                   "listData": [{"type": "b", "name": "r0"}, {"type": "b", "name": "r1"}, {"type": "b", "name": "r2"}]})"));
    const Value row = json(R"({"type": "b", "name": "new"})");
    list_->insertData(Value(4), row);
    EXPECT_EQ(rows().count(), 3u) << "beyond the count: nothing";
    list_->insertData(Value(3), row);
    EXPECT_EQ(rows().count(), 4u) << "at the count: appended";
    list_->appendData(row);
    EXPECT_EQ(rows().count(), 5u);
    // Asks for rows 4 and 5 when the last one is 4. The call is dropped whole and not cut down to
    // the one row that exists; from row 3 the same length fits.
    list_->removeData(Value(4), Value(2));
    EXPECT_EQ(rows().count(), 5u) << "a range outside the rows";
    list_->removeData(Value(3), Value(2));
    EXPECT_EQ(rows().count(), 3u);
    list_->updateData(Value(3), row);
    EXPECT_EQ(rows()[2]["name"], Value("r2")) << "updateData past the rows: nothing";
    // Lays the view out with the three remaining rows first, so that row 1 is on screen when the
    // update below has to refresh it.
    layout();
    list_->updateData(Value(1), json(R"({"type": "b", "name": "changed"})"));
    settle();
    EXPECT_EQ(rows()[1]["name"], Value("changed"));
    EXPECT_EQ(labelAt(1), Value("changed")) << "the visible row refreshed";

    // Cleared so that the message found next can only come from the move that follows.
    log().clear();
    list_->moveData(Value(0), Value(9));
    EXPECT_TRUE(log().contains("outside the 3 rows ignored"));
    list_->moveData(Value(0), Value(2));
    EXPECT_EQ(rows()[2]["name"], Value("r0"));
    // Consequence for callers: handing over an empty list is no way to clear the rows.
    list_->setListData(json("[]"));
    EXPECT_EQ(rows().count(), 3u) << "an empty list changes nothing";
    list_->setListData(json(R"([{"type": "a", "name": "only"}])"));
    layout();
    EXPECT_EQ(view_->numberOfItemsInSection(0), 1u) << "the view follows the new rows";
}

TEST_F(RecycleListComponentTest, AWholeListUpdateIsDiffedAndApplied) {
    // There is no switch here, and either default template binds its text to item.name, so the
    // checks don't depend on which one the rows get. Taking "b" out of the middle makes "c" move
    // up from row 2 to row 1.
    build(json(R"({"alias": "item", "listData": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})"));
    updateAttributes(page_, "list", json(R"({"listData": [{"name": "a"}, {"name": "c"}]})"));
    layout();
    EXPECT_EQ(rows().count(), 2u);
    EXPECT_EQ(view_->numberOfItemsInSection(0), 2u);
    EXPECT_EQ(labelAt(1), Value("c"));
}

TEST_F(RecycleListComponentTest, UpdateComponentDataAnswersEveryCallback) {
    build(json(R"({"alias": "item", "listData": [{"name": "a"}]})"));
    // No record is stored under this id, so the update fails, yet the callback is still answered.
    // The call is made on the component thread, and settle() lets the answer reach the bridge
    // before it is read.
    onComponentThread([&] { list_->updateComponentData("list@9*none", json(R"({"x": 1})"), Value("cb1")); });
    settle();
    auto answers = bridge_->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].funcId, "cb1");
    EXPECT_EQ(answers[0].params, json(R"({"result": "fail"})"));

    // Storing a record under the id, with the index path of row 0, is what makes the second update
    // succeed. The last check reads the new "x" back from that record.
    Value recordData =
        Value::dictionary({{"indexPath", VLRecycleListIndexPathValue(IndexPath::forItem(0, 0))}, {"name", "script"}});
    list_->recycleDataManager()->updateVirtualComponentData("list@1*t", recordData);
    onComponentThread([&] { list_->updateComponentData("list@1*t", json(R"({"x": 2})"), Value("cb2")); });
    settle();
    // The first result was a copy, so it is fetched anew; the bridge keeps earlier answers, which
    // puts this one at index 1.
    answers = bridge_->answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].params, json(R"({"result": "success"})"));
    EXPECT_EQ(list_->recycleDataManager()->virtualComponentDataWithId("list@1*t")["x"], Value(2));
}

TEST_F(RecycleListComponentTest, HostCellsKeepTheirCopiesWhileScrolling) {
    Value data = Value::array();
    for (int i = 0; i < 40; ++i) {
        data.asArray()->addObject(Value::dictionary({{"type", "a"}, {"name", "n" + std::to_string(i)}}));
    }
    build(Value::dictionary({{"switch", "type"}, {"alias", "item"}, {"listData", data}}));
    // Counted after the first layout, when the copies for the first screen already exist. The 40
    // rows are about 4000 points high, so each jump below shows rows that share nothing with the
    // ones before, and both returns to 0 need row 0 bound again.
    const size_t before = list_->subcomponentCount();
    for (double offset : {1500.0, 0.0, 2500.0, 0.0}) {
        view_->setContentOffset(platform::Point(0, offset));
        layout();
    }
    const size_t after = list_->subcomponentCount();
    EXPECT_LE(after, before + 8) << "copies stay bounded by the host cells";
    EXPECT_EQ(labelAt(0), Value("n0"));
}

TEST_F(RecycleListComponentTest, ThePanReceivesOnlyTouchesThePagesStopPropagationListenerLeaves) {
    Value data = Value::array();
    for (int i = 0; i < 40; ++i) {
        data.asArray()->addObject(Value::dictionary({{"type", "a"}, {"name", "n" + std::to_string(i)}}));
    }
    platform::TouchInjector touches(window_, time_);
    // What the page answers, whether it listens for stopPropagation, and whether the view should
    // then scroll. In the third case the answer would stop the pan, but without a listener it must
    // have no effect.
    struct Case {
        const char* answer;
        bool listens;
        bool scrolls;
    } cases[] = {{"true", true, false}, {"false", true, true}, {"true", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.listens ? " listening" : " not listening"));
        bridge_->setResultAnswerer([&](const Value&) { return Value(std::string(c.answer)); });
        // The list is built anew for each case, so it starts at offset 0. customEvent is set in
        // all three, which leaves the listener and the answer as the only differences.
        build(Value::dictionary({{"switch", "type"}, {"alias", "item"}, {"listData", data}, {"customEvent", true}}));
        if (c.listens) {
            addEvent(page_, "list", "stopPropagation");
        }
        // The finger moves up by 240 points within the 300-point list. The check asks only for
        // more than 50, so it doesn't depend on the exact distance the pan yields.
        touches.pan(platform::Point(100, 280), platform::Point(100, 40));
        advanceBy(2);
        EXPECT_EQ(view_->contentOffset().y > 50, c.scrolls) << view_->contentOffset().y;
    }
}

TEST_F(RecycleListComponentTest, ScrollToRows) {
    Value data = Value::array();
    for (int i = 0; i < 40; ++i) {
        data.asArray()->addObject(Value::dictionary({{"type", "a"}, {"name", "n" + std::to_string(i)}}));
    }
    build(Value::dictionary({{"switch", "type"}, {"alias", "item"}, {"listData", data}}));
    // A number is a row, and a text names its row after the "@": "x@7" goes to 700. Text without a
    // row, and row 99 of 40, end at the top. The order counts: "abc" starts from 700, so reaching
    // 0 takes a real move.
    struct Case {
        Value target;
        double offset;
    };
    // Without animation the offset is final after one layout; row 12 lies at 12 * 100.01 =
    // 1200.12, within the tolerance.
    const Value still = json(R"({"animated": false})");
    for (const Case& c :
         std::vector<Case>{{Value(12), 1200}, {Value("x@7"), 700}, {Value("abc"), 0}, {Value(""), 0}, {Value(99), 0}}) {
        SCOPED_TRACE(c.target.description());
        list_->scrollTo(c.target, still);
        layout();
        // Rows are 100 points apart plus the layout's 0.01 line spacing.
        EXPECT_NEAR(view_->contentOffset().y, c.offset, 0.2);
    }
    std::vector<std::string> starts;
    list_->setScrollEventListener([&starts](VLScrollerComponent&, const std::string& name, const Value&) {
        if (name == "scrollstart") {
            starts.push_back(name);
        }
    });
    // The loop above ended at 0, so going to row 5 is a real move of about 500 points. Empty
    // options leave the animation at its default.
    list_->scrollToElement(Value(5), Value::dictionary());
    EXPECT_EQ(starts, std::vector<std::string>{"scrollstart"}) << "an animated scroll that moves starts";
    EXPECT_LT(view_->contentOffset().y, 500) << "animated by default: not there at once";
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(view_->contentOffset().y - 500) < 0.2; }, 5));
    // Two moves that must stay silent: an animated one to where the view already is, and one of
    // about 300 points without animation.
    view_->setContentOffset(view_->contentOffset(), true);
    view_->setContentOffset(platform::Point(0, 800), false);
    EXPECT_EQ(starts.size(), 1u) << "no start for the current offset, nor without animation";
}

TEST_F(RecycleListComponentTest, SelectorsQueriesAndPositions) {
    auto probe = std::make_shared<VLComponent>();
    probe->initWithRef("p", "div", Value::dictionary(), json(R"({"size": "big"})"), Value::array(), nullptr);
    struct Selector {
        const char* text;
        bool matches;
    };
    // The brackets are required, the quotes are optional, and a second "=" spoils the selector. An
    // attribute the component lacks is compared as the text "(null)", which is why the last one
    // matches.
    for (const Selector& selector : std::vector<Selector>{{"[size=big]", true},
                                                          {R"(["size"="big"])", true},
                                                          {"size=big", false},
                                                          {"[size=big=x]", false},
                                                          {"[size=small]", false},
                                                          {"[missing=(null)]", true}}) {
        EXPECT_EQ(VLRecycleListComponent::_parseCssSelector(Value(selector.text), *probe), selector.matches)
            << selector.text;
    }

    build(json(
        R"({"switch": "type", "alias": "item", "listData": [{"type": "a", "name": "q0"}, {"type": "a", "name": "q1"}]})"));
    auto slot = slotAt(1);
    ASSERT_TRUE(slot);
    auto label = slot->subcomponents()[0];
    std::vector<Value> answers;
    auto record = [&answers](const Value& result, bool) { answers.push_back(result); };
    // Targets are written as a component's ref, "@" and the row. Without a match, queryElementAll
    // answers an empty array and queryElement an empty dictionary; an unknown ref gets the empty
    // dictionary too.
    list_->queryElementAll(Value(slot->ref() + "@1"), Value("[kind=label]"), record);
    list_->queryElement(Value(slot->ref() + "@1"), Value("[kind=label]"), record);
    list_->queryElementAll(Value(slot->ref() + "@1"), Value("[kind=none]"), record);
    list_->queryElement(Value("nobody@1"), Value("[kind=label]"), record);
    ASSERT_EQ(answers.size(), 4u) << "every callback answered at once";
    ASSERT_EQ(answers[0].count(), 1u);
    EXPECT_EQ(answers[0][0]["ref"], Value(label->ref()));
    EXPECT_EQ(answers[1]["type"], Value("div"));
    EXPECT_EQ(answers[2], Value::array());
    EXPECT_EQ(answers[3], Value::dictionary());

    answers.clear();
    // The walk goes up from the label: its slot carries case "a", while zone "top" is on the root
    // above the list. Unlike the queries, these answers may come later, hence the pumpUntil.
    list_->closest(Value(label->ref() + "@1"), Value("[case=a]"), record);
    list_->closest(Value(label->ref() + "@1"), Value("[zone=top]"), record);
    EXPECT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0]["ref"], Value(slot->ref()));
    EXPECT_TRUE(answers[1].isNil()) << "the walk ends at the list";

    // Row 1 starts at 100 + 0.01 and the label is at the top of its cell. A component that belongs
    // to no row gives 0.
    const platform::Point inCell = list_->absolutePositionForComponent(label);
    EXPECT_NEAR(inCell.y, 100, 0.02) << "the offset inside the cell plus the cell's layout origin";
    auto outside = std::make_shared<VLComponent>();
    EXPECT_DOUBLE_EQ(list_->absolutePositionForComponent(outside).y, 0);
}

TEST_F(RecycleListComponentTest, ARowWhoseSlotChangesHeightIsLaidOutAgain) {
    // The slot has no height of its own: it takes that of its child, which is bound to item.h, so
    // changing the data changes the row's size.
    Value slot = node("cell-slot", "tall", Value::dictionary(), Value::dictionary(), {},
                      {node("div", "box", json(R"({"height": {"@binding": "item.h"}})"), Value::dictionary())});
    build(json(R"({"alias": "item", "listData": [{"h": 40}, {"h": 60}]})"), {slot});
    auto height = [&](size_t row) {
        return view_->layoutAttributesForItemAtIndexPath(IndexPath::forItem(row, 0))->frame().size.height;
    };
    EXPECT_NEAR(height(0), 40, 0.01);
    EXPECT_NEAR(height(1), 60, 0.01);
    list_->updateData(Value(0), json(R"({"h": 90})"));
    layout();
    EXPECT_NEAR(height(0), 90, 0.01) << "the new size is cached and the layout invalidated";
    // The second row must move as well: 90 points plus the 0.01 line spacing.
    EXPECT_NEAR(view_->layoutAttributesForItemAtIndexPath(IndexPath::forItem(1, 0))->frame().origin.y, 90.01, 0.02);
}

TEST_F(RecycleListComponentTest, LoadMoreWaitsForTheNumberOfRowsToChange) {
    Value rows = Value::array().mutableCopy();
    for (int i = 0; i < 20; ++i) {
        rows.asArray()->addObject(Value::dictionary({{"h", 100}}));
    }
    // The event is due when fewer than 50 points remain below the view, that is, content height -
    // offset - 300. At 1600 that leaves about 100, at 1680 about 20.
    Value attributes = json(R"({"alias": "item", "loadmoreoffset": 50})").mutableCopy();
    attributes.asDictionary()->setObject(rows.copy(), "listData");
    Value slot = node("cell-slot", "tall", Value::dictionary(), Value::dictionary(), {},
                      {node("div", "box", json(R"({"height": {"@binding": "item.h"}})"), Value::dictionary())});
    build(attributes.copy(), {slot}, {"loadmore"});
    // 20 rows of 100 in a 300-point view: the content ends near 2000.
    auto moveTo = [&](double y) {
        view_->setContentOffset(platform::Point(0, y), false);
        layout();
        settle();
        return sent("loadmore").size();
    };
    EXPECT_EQ(moveTo(1600), 0u) << "100 points left";
    EXPECT_EQ(moveTo(1680), 1u) << "20 points left";
    EXPECT_EQ(moveTo(1690), 1u) << "the same number of rows: no second one";
    // A shorter last row changes the content but not the number of rows: still nothing.
    list_->updateData(Value(19), json(R"({"h": 50})"));
    layout();
    settle();
    ASSERT_NEAR(view_->contentSize().height, 1950, 0.5);
    // Moves well out of the 50-point zone first, so that coming back into it is shown not to be
    // enough while there are still 20 rows.
    moveTo(1500);
    EXPECT_EQ(moveTo(1645), 1u) << "scrolled down to 5 points left";

    list_->appendData(json(R"({"h": 100})"));
    layout();
    settle();
    ASSERT_EQ(view_->numberOfItemsInSection(0), 21u);
    // 21 rows are about 2050 points high, so 1730 leaves 20. The event fires because the number of
    // rows differs from the 20 it last fired for; 1735 adds nothing.
    EXPECT_EQ(moveTo(1730), 2u) << "one more row arms it again";
    EXPECT_EQ(moveTo(1735), 2u);

    // Arms the event with the rows unchanged. The next move is one point further, so that there is
    // a scroll to trigger it.
    list_->resetLoadmore();
    EXPECT_EQ(moveTo(1736), 3u) << "so does the page's reset";
}

TEST_F(RecycleListComponentTest, ASnapshotShowsTheStickyRowPinnedOverTheRowsAfterAScroll) {
    Value plain =
        node("cell-slot", "plain", json(R"({"height": 100, "backgroundColor": "#ff0000"})"), json(R"({"case": "a"})"));
    Value sticky =
        node("cell-slot", "pin", json(R"({"height": 50, "backgroundColor": "#0000ff", "position": "sticky"})"),
             json(R"({"case": "s"})"));
    // Row 3 is the only sticky one. Three rows of 100 points come before it, so it lies at about
    // 300 and the rows after it start at about 350.
    Value data = Value::array();
    for (int i = 0; i < 40; ++i) {
        data.asArray()->addObject(Value::dictionary({{"type", i == 3 ? "s" : "a"}}));
    }
    build(Value::dictionary({{"switch", "type"}, {"listData", data}}), {plain, sticky});
    const platform::Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Offset and y are in points, y counted from the top of the window. At offset 600, y 100 is
    // content position 700, inside a plain row, while y 10 and 40 both fall on the 50 points of
    // the pinned one.
    struct Case {
        double offset;
        double y;
        platform::Pixel colour;
        const char* what;
    } cases[] = {
        {100, 10, red, "row 1 above the sticky row, which is still in its place"},
        {100, 210, blue, "the sticky row where it lies (300 - 100)"},
        {600, 10, blue, "pinned at the top once scrolled past"},
        {600, 40, blue, "all of its 50 points"},
        {600, 100, red, "the rows below it"},
        {2000, 10, blue, "still pinned far down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_->setContentOffset(platform::Point(0, c.offset));
        layout();
        settle();
        auto image = platform::WindowSnapshot::image(window_);
        ASSERT_TRUE(image);
        // The bitmap is addressed in pixels, three to a point: y 10 is read at pixel row 30, and
        // each sample is taken at x 50, pixel column 150.
        EXPECT_EQ(image->bitmap().pixel(int(50 * 3), int(c.y * 3)), c.colour) << c.offset << " at " << c.y;
    }
}

} // namespace
