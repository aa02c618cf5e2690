// Cells reaching the table: the first layout inserts a row and later ones reload it, a cell laid out past
// its section's end waits for the rows before it, insertions may reload the whole table, kept scroll
// positions, and deferred row moves meeting other changes.
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(ListTest, TheFirstLayoutInsertsARowAndTheNextReloadsIt) {
    Page p = makePage();
    render(p, page({}));
    markCalls(p);
    addElement(p, "list", cell("c0", 50));
    addElement(p, "list", cell("c1", 50));
    // The first cell opens a section without a header first.
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"beginUpdates", "insertSections 0 none", "endUpdates",
                                                           "insertRows 0-0 none", "insertRows 0-1 none"}));

    markCalls(p);
    updateStyle(p, "c1", Value::dictionary({{"height", 80}}));
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"reloadRows 0-1 none"}));
    auto l = list(p);
    EXPECT_EQ(completedShape(l), "-: c0 c1");
    expectInStep(l);
    EXPECT_EQ(table(p)->rectForRowAtIndexPath(platform::IndexPath{0, 1}), platform::Rect(0, 50, 375, 80));
    EXPECT_THAT(inconsistencies, IsEmpty());
}

TEST_F(ListTest, ACellLaidOutPastItsSectionsEndIsInsertedOnceTheRowsBeforeItArrive) {
    Page p = makePage();
    // c0 has no size yet, so its first layout changes nothing and it is not reported: c1 arrives first,
    // one row past the end of its section.
    render(p, page({cell("c0", 0, Value::dictionary(), {}, Value::dictionary({{"width", 0}})), cell("c1", 50)}));
    auto l = list(p);
    EXPECT_EQ(completedShape(l), "-:");
    markCalls(p);
    updateStyle(p, "c0", Value::dictionary({{"height", 40}, {"width", 375}}));
    EXPECT_EQ(completedShape(l), "-: c0 c1");
    expectInStep(l);
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"insertRows 0-0 none", "insertRows 0-1 none"}));
    EXPECT_THAT(inconsistencies, IsEmpty());
}

TEST_F(ListTest, UpdataTypeReloadReloadsTheWholeTableForEveryInsertion) {
    Page p = makePage();
    render(p, page({cell("c0", 50)}, Value::dictionary({{"updataType", "reload"}})));
    markCalls(p);
    addElement(p, "list", cell("c1", 50));
    addElement(p, "list", cell("c2", 50));
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"reloadData", "reloadData"}));
    expectInStep(list(p));
    // Other attributes change it back.
    updateAttributes(p, "list", Value::dictionary({{"updataType", "insert"}}));
    markCalls(p);
    addElement(p, "list", cell("c3", 50));
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"insertRows 0-3 none"}));
}

// Thirty rows of 50 points scrolled to 500: row 10 is the first visible one.
TEST_F(ListTest, KeptScrollPositionsMoveTheOffsetByWhatArrivedOrLeftAboveTheFirstVisibleRow) {
    const Value keep = Value::dictionary({{"keepScrollPosition", true}});
    struct Case {
        const char* name;
        Value listAttr;
        double offset;
        std::function<void(const Page& page)> change;
        double expected;
    };
    auto insert = [this](int64_t index, double height, Value attr) {
        return [=, this](const Page& page) { insertElement(page, "list", cell("n", height, attr), index); };
    };
    auto remove = [this](const std::string& ref) { return [=, this](const Page& page) { removeElement(page, ref); }; };
    const Case cases[] = {
        {"a row inserted above", Value::dictionary(), 500, insert(5, 40, keep), 540},
        {"a row inserted at the first visible row", Value::dictionary(), 500, insert(10, 40, keep), 540},
        {"a row inserted below", Value::dictionary(), 500, insert(15, 40, keep), 500},
        {"a row inserted below with updataType reload", Value::dictionary({{"updataType", "reload"}}), 500,
         insert(15, 40, keep), 540},
        {"a row inserted above without keeping", Value::dictionary(), 500, insert(5, 40, Value::dictionary()), 500},
        // 40.25 points: narrowed to a float and rounded up.
        {"a fractional height rounds up", Value::dictionary(), 500, insert(5, 40.25, keep), 541},
        {"a row deleted above", Value::dictionary(), 500, remove("k5"), 450},
        {"a row deleted below", Value::dictionary(), 500, remove("k15"), 500},
        {"the first visible row deleted, 20 points of it above", Value::dictionary(), 520, remove("k10"), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> children = cells("c", 30, 50);
        for (const char* kept : {"5", "10", "15"}) {
            children[std::stoi(kept)] = cell(std::string("k") + kept, 50, keep);
        }
        Page p = makePage();
        render(p, page(children, c.listAttr));
        scrollTo(p, c.offset);
        ASSERT_EQ(table(p)->contentOffset().y, c.offset);
        c.change(p);
        EXPECT_EQ(table(p)->contentOffset().y, c.expected);
        expectInStep(list(p));
        EXPECT_THAT(inconsistencies, IsEmpty());
    }
}

// A header of 30 points and keepScrollPosition, inserted into thirty rows of 50 scrolled to 500.
TEST_F(ListTest, AKeptSectionInsertionMovesTheOffsetOnlyWhenItsHeaderLandsAboveTheFirstVisibleRow) {
    struct Case {
        const char* name;
        int64_t index;
        double expected;
    };
    const Case cases[] = {
        // Splitting after row 14: the first visible row stays in the section before.
        {"below the first visible row", 15, 500},
        // Splitting after row 4: the first visible row moves under the new header.
        {"above the first visible row", 5, 530},
        {"before every row", 0, 530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        render(p, page(cells("c", 30, 50)));
        scrollTo(p, 500);
        insertElement(p, "list", header("h", 30, Value::dictionary({{"keepScrollPosition", true}})), c.index);
        EXPECT_EQ(table(p)->contentOffset().y, c.expected);
        expectInStep(list(p));
        EXPECT_THAT(inconsistencies, IsEmpty());
    }
}

// The page names a move's place as it is before the move (the core shifts it for a later place).
TEST_F(ListTest, DeferredMovesWithinTheIntervalEndInOneReloadAndWithoutOneEachIsARowMove) {
    struct Case {
        const char* name;
        double interval;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"200 ms", 200, {"reloadData"}},
        {"none",
         0,
         {"beginUpdates", "moveRow 0-0 to 0-3", "endUpdates", "beginUpdates", "moveRow 0-0 to 0-3", "endUpdates",
          "beginUpdates", "moveRow 0-2 to 0-0", "endUpdates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        render(p, page(cells("c", 5, 50), Value::dictionary({{"reloadInterval", c.interval}})));
        auto l = list(p);
        markCalls(p);
        moveElement(p, "c0", "list", 4);
        advanceBy(0.05);
        moveElement(p, "c1", "list", 4);
        advanceBy(0.05);
        moveElement(p, "c0", "list", 0);
        EXPECT_EQ(componentShape(l), "-: c0 c2 c3 c1 c4");
        if (c.interval > 0) {
            // Nothing reached the main thread's model or the table yet.
            EXPECT_EQ(completedShape(l), "-: c0 c1 c2 c3 c4");
            EXPECT_THAT(callsSinceMark(p), IsEmpty());
        }
        // Past the first move's check.
        advanceBy(0.15);
        EXPECT_EQ(callsSinceMark(p), c.calls);
        expectInStep(l);
        // The checks still due find nothing.
        markCalls(p);
        advanceBy(1);
        EXPECT_THAT(callsSinceMark(p), IsEmpty());
        EXPECT_THAT(inconsistencies, IsEmpty());
    }
}

TEST_F(ListTest, AnInsertionAndARemovalWhileMovesAreQueuedApplyTheMovesFirstAndReload) {
    Page p = makePage();
    render(p, page({cell("c0", 50), cell("c1", 50), cell("c2", 50), header("h1", 30), cell("c3", 50), cell("c4", 50)},
                   Value::dictionary({{"reloadInterval", 200}})));
    auto l = list(p);
    markCalls(p);
    // A move down across sections and one up across sections, both still queued on the main thread.
    moveElement(p, "c0", "list", 5);
    moveElement(p, "c4", "list", 0);
    EXPECT_EQ(componentShape(l), "-: c4 c1 c2 | h1: c3 c0");
    EXPECT_EQ(completedShape(l), "-: c0 c1 c2 | h1: c3 c4");
    EXPECT_THAT(callsSinceMark(p), IsEmpty());

    insertElement(p, "list", cell("n", 50), 5);
    EXPECT_EQ(completedShape(l), "-: c4 c1 c2 | h1: c3 n c0");
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"reloadData"}));
    expectInStep(l);

    markCalls(p);
    moveElement(p, "c1", "list", 7);
    removeElement(p, "c2");
    EXPECT_EQ(completedShape(l), "-: c4 | h1: c3 n c0 c1");
    EXPECT_EQ(callsSinceMark(p), (std::vector<std::string>{"reloadData"}));
    expectInStep(l);

    markCalls(p);
    advanceBy(1);
    EXPECT_THAT(callsSinceMark(p), IsEmpty());
    expectInStep(l);
    EXPECT_THAT(inconsistencies, IsEmpty());
}

} // namespace
} // namespace listtest
