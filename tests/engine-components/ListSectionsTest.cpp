// The list's two section models and the table calls that keep the table in step with them, as children
// arrive, headers split sections and headers go away.
#include "tests/engine-components/ListTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace listtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Children appended one by one to a list whose table has loaded: each arrival's table calls.
TEST_F(ListTest, ChildSequencesBecomeSectionsThroughMatchingTableCalls) {
    struct Case {
        const char* name;
        std::vector<Value> children;
        std::string shape;
        std::vector<std::string> calls;
    };
    // Rows are written as section-row, so "insertRows 0-1" is row 1 of section 0. In the first
    // case c0 finds no section and needs section 0 inserted before its row, then h1 opens section
    // 1 and c2 becomes its row 0. In the second case h0 has already opened section 0, so c0 needs
    // only its row.
    const Case cases[] = {
        {"cell, cell, header, cell",
         {cell("c0", 50), cell("c1", 50), header("h1", 30), cell("c2", 50)},
         "-: c0 c1 | h1: c2",
         {"beginUpdates", "insertSections 0 none", "endUpdates", "insertRows 0-0 none", "insertRows 0-1 none",
          "beginUpdates", "insertSections 1 none", "endUpdates", "beginUpdates", "reloadSections 1 none", "endUpdates",
          "insertRows 1-0 none"}},
        {"header first",
         {header("h0", 30), cell("c0", 50), header("h1", 30)},
         "h0: c0 | h1:",
         {"beginUpdates", "insertSections 0 none", "endUpdates", "beginUpdates", "reloadSections 0 none", "endUpdates",
          "insertRows 0-0 none", "beginUpdates", "insertSections 1 none", "endUpdates", "beginUpdates",
          "reloadSections 1 none", "endUpdates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        // The list starts empty so that the table stands at 0 sections when the mark is set.
        // Children rendered with the page would reach the table before the mark and be missing
        // from the compared calls.
        render(p, page({}));
        ASSERT_EQ(table(p)->numberOfSections(), 0u);
        markCalls(p);
        for (const Value& child : c.children) {
            addElement(p, "list", child);
        }
        auto l = list(p);
        EXPECT_EQ(completedShape(l), c.shape);
        expectInStep(l);
        EXPECT_EQ(callsSinceMark(p), c.calls);
        // Reports pile up over the whole test, so one from an earlier case fails the later cases
        // too; the first failing trace is the one to look at.
        EXPECT_THAT(inconsistencies, IsEmpty());
    }
}

TEST_F(ListTest, AHeaderBetweenTwoRowsSplitsTheirSectionInOneUpdate) {
    struct Case {
        const char* name;
        // The header's place among the children c0, c1 and c2: 1 puts it before c1, 3 behind c2.
        int64_t index;
        std::string shape;
        std::vector<std::string> calls;
    };
    // In the split, section 0 drops from three rows to one while section 1 arrives with two, so
    // the insertion and the reload of section 0 share one update. The reload of the new section
    // follows in an update of its own in both cases.
    const Case cases[] = {
        // Its predecessor c0 is not the last row: the rows after it move under the header.
        {"after the first row",
         1,
         "-: c0 | h: c1 c2",
         {"beginUpdates", "insertSections 1 none", "reloadSections 0 none", "endUpdates", "beginUpdates",
          "reloadSections 1 none", "endUpdates"}},
        // After the last row nothing moves.
        {"after the last row",
         3,
         "-: c0 c1 c2 | h:",
         {"beginUpdates", "insertSections 1 none", "endUpdates", "beginUpdates", "reloadSections 1 none",
          "endUpdates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        render(p, page({cell("c0", 50), cell("c1", 50), cell("c2", 50)}));
        markCalls(p);
        insertElement(p, "list", header("h", 30), c.index);
        auto l = list(p);
        EXPECT_EQ(completedShape(l), c.shape);
        expectInStep(l);
        EXPECT_EQ(callsSinceMark(p), c.calls);
        EXPECT_THAT(inconsistencies, IsEmpty());
    }
}

TEST_F(ListTest, RemovingAHeaderMergesClearsOrDeletesItsSection) {
    struct Case {
        const char* name;
        std::vector<Value> children;
        std::string removed;
        std::string shape;
        std::vector<std::string> calls;
    };
    // The outcome depends on whether the header has rows and whether a section precedes it. In the
    // merge, section 1 grows from one row to three, so its reload belongs to the same update as
    // the deletion of section 2.
    const Case cases[] = {
        {"section 2 with rows joins section 1",
         {cell("c0", 50), header("h1", 30), cell("c1", 50), header("h2", 30), cell("c2", 50), cell("c3", 50)},
         "h2",
         "-: c0 | h1: c1 c2 c3",
         {"beginUpdates", "deleteSections 2 none", "reloadSections 1 none", "endUpdates"}},
        {"section 0 with rows keeps them without a header",
         {header("h0", 30), cell("c0", 50), cell("c1", 50), header("h1", 30), cell("c2", 50)},
         "h0",
         "-: c0 c1 | h1: c2",
         {"beginUpdates", "reloadSections 0 none", "endUpdates"}},
        {"an empty section is deleted",
         {header("h0", 30), cell("c0", 50), header("h1", 30), header("h2", 30), cell("c1", 50)},
         "h1",
         "h0: c0 | h2: c1",
         {"beginUpdates", "deleteSections 1 none", "endUpdates"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p = makePage();
        render(p, page(c.children));
        auto l = list(p);
        expectInStep(l);
        // The component is held from before the removal so that its view can be examined
        // afterwards. A view that had never loaded would have no superview to lose, and the last
        // check would prove nothing.
        auto removedHeader = component(p, c.removed);
        ASSERT_TRUE(removedHeader && removedHeader->isViewLoaded());
        markCalls(p);
        removeElement(p, c.removed);
        EXPECT_EQ(completedShape(l), c.shape);
        expectInStep(l);
        EXPECT_EQ(callsSinceMark(p), c.calls);
        EXPECT_THAT(inconsistencies, IsEmpty());
        // The removed header's view is no longer in the table.
        EXPECT_FALSE(removedHeader->view()->superview());
    }
}

} // namespace
} // namespace listtest
