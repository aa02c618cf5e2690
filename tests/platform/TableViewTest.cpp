// Plain table views with a recording data source: geometry and hit rows, visible rows at offsets, cell
// reuse and the order of leaving and coming rows, reloads and inserts, batch updates and their count
// check, pinned headers, offsets kept by updates, a window snapshot of a scrolled table, and the
// activity indicator.

#include "tests/platform/UiTestSupport.h"

#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Joins section and row with a dash, so the path "0-12" can't be mistaken in a log for an item,
// which fill() names with a dot, as "0.12".
std::string text(const IndexPath& path) {
    return std::to_string(path.section()) + "-" + std::to_string(path.row());
}

// A cell that knows which item it shows and notes when the table takes it back.
class ItemCell : public TableViewCell {
public:
    // Every cell is made under the identifier "item", the same one the data source dequeues with.
    // The log is shared with Items, so calls on cells and calls on the data source land in one
    // list and their order can be compared.
    ItemCell(std::shared_ptr<Log> log) : TableViewCell("item"), log_(std::move(log)) {}
    void prepareForReuse() override {
        // The item is still the one last shown, because it is overwritten only after the cell has
        // been dequeued again. The suffix appears when the cell still has a superview. The
        // expected logs don't contain it, so a table that called this before removing the cell
        // would fail them.
        log_->push_back(std::string("prepareForReuse ") + item + (superview() ? " (still shown)" : ""));
    }
    std::string item;

private:
    std::shared_ptr<Log> log_;
};

// The rows are item names by section; every question the table asks is written to `asked` and every
// cell and display call to `log`.
class Items : public TableViewDataSource, public TableViewDelegate {
public:
    // With `header` false the section reports a header height of 0, so its rows start right at the
    // section's top.
    struct Section {
        bool header;
        std::vector<std::string> rows;
    };

    size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
    size_t tableViewNumberOfRowsInSection(TableView&, size_t section) override {
        // Questions about counts and heights go to `asked`, apart from `log`, so a test can check
        // what the geometry costs without the cell and display calls in between.
        asked.push_back("count " + std::to_string(section));
        return sections[section].rows.size();
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        // The static cast relies on each cell filed under "item" being an ItemCell, which holds
        // because the cells are made just below. A null result stays null through the cast and
        // leads to a new cell.
        auto cell = std::static_pointer_cast<ItemCell>(table.dequeueReusableCellWithIdentifier("item"));
        log->push_back("cell " + text(path) + (cell ? " reused" : " new"));
        if (!cell) {
            cell = std::make_shared<ItemCell>(log);
            ++created;
        }
        // A reused cell still carries its former item and colour, so both are set on each request
        // and not just for new cells.
        cell->item = sections[path.section()].rows[path.row()];
        // Even rows are red and odd rows blue, counted within the section, so the colours start
        // again at red in each section. The snapshot test tells the rows apart by this.
        cell->setBackgroundColor(path.row() % 2 ? Color::rgba(0, 0, 1, 1) : Color::rgba(1, 0, 0, 1));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& path) override {
        asked.push_back("height " + text(path));
        return rowHeight;
    }
    double tableViewHeightForHeaderInSection(TableView&, size_t section) override {
        asked.push_back("header height " + std::to_string(section));
        return sections[section].header ? 30 : 0;
    }
    std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, size_t section) override {
        log->push_back("header " + std::to_string(section));
        // Each request makes a fresh view, so the "header" lines in the log count the views made.
        // The tag, 100 plus the section, lets a test recognise a header among the table's
        // subviews.
        auto header = View::create();
        header->setBackgroundColor(Color::rgba(0, 1, 0, 1));
        header->setTag(static_cast<int>(100 + section));
        return header;
    }
    void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath& path) override {
        log->push_back("willDisplay " + text(path));
    }
    void tableViewDidEndDisplayingCell(TableView&, TableViewCell&, const IndexPath& path) override {
        log->push_back("didEnd " + text(path));
    }
    void scrollViewDidScroll(ScrollView&) override { log->push_back("didScroll"); }

    // Rows named "s.r" for the given counts.
    void fill(std::vector<size_t> counts, bool headers = true) {
        sections.clear();
        for (size_t s = 0; s < counts.size(); ++s) {
            Section section{headers, {}};
            for (size_t r = 0; r < counts[s]; ++r) {
                section.rows.push_back(std::to_string(s) + "." + std::to_string(r));
            }
            sections.push_back(section);
        }
    }
    // Hands over the entries so far and starts afresh. The vector itself stays in place, since the
    // cells hold a pointer to it, and is cleared explicitly because a moved-from vector has no
    // guaranteed content.
    Log take() {
        Log out = std::move(*log);
        log->clear();
        return out;
    }

    std::vector<Section> sections;
    double rowHeight = 50;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    Log asked;
    int created = 0;
};

class TableViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The handler is static and so outlives a single table. It is reset here and again in
        // TearDown, because tests install lambdas that refer to vectors on their own stack.
        TableView::setInconsistencyHandler(nullptr);
        root = controller("root");
        window = showWindow(root);
        // At 600 points high the table shows 12 rows of 50 when the offset is a multiple of 50,
        // and 13 when it lies between; the reuse counts below build on this.
        table = TableView::create(Rect(0, 0, 375, 600));
        root->view()->addSubview(table);
    }
    void TearDown() override {
        TableView::setInconsistencyHandler(nullptr);
        UiTest::TearDown();
    }
    // Connects the items and lets the first load and layout run, which fills both logs. Tests that
    // compare later calls empty them first. Those that examine the first load itself set the data
    // source and delegate by hand instead.
    void attach() {
        table->setDataSource(items);
        table->setDelegate(items);
        settle();
    }
    // Every row in view has a cell showing its item, framed at the row.
    void expectCellsMatchTheItems() {
        // The expected rows come from the table's geometry and the expected names from the items,
        // so the items must already agree with the table's last update or reload when this is
        // called.
        const std::vector<IndexPath> rows = table->indexPathsForVisibleRows();
        EXPECT_EQ(table->visibleCells().size(), rows.size());
        for (const IndexPath& path : rows) {
            auto cell = std::dynamic_pointer_cast<ItemCell>(table->cellForRowAtIndexPath(path));
            // Stops this helper at the first missing cell, as the checks below dereference it. The
            // calling test carries on after the failure.
            ASSERT_TRUE(cell) << text(path);
            EXPECT_EQ(cell->item, items->sections[path.section()].rows[path.row()]) << text(path);
            EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(path)) << text(path);
            EXPECT_EQ(cell->superview(), table);
        }
    }

    std::shared_ptr<uitest::LoggingController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Items> items = std::make_shared<Items>();
};

TEST_F(TableViewTest, GeometryGivesRowsAndHeadersAndAsksEveryHeightOnce) {
    items->fill({3, 2, 4});
    // Without its header, section 0 covers 3 × 50 = 150 points. Section 1 takes 30 + 2 × 50 = 130
    // and section 2 takes 30 + 4 × 50 = 230, so the sections start at 0, 150 and 280 and the
    // content ends at 510.
    items->sections[0].header = false;
    table->setDataSource(items);
    table->setDelegate(items);
    // The first read loads: every count and height once, in order.
    EXPECT_EQ(table->numberOfSections(), 3u);
    // The whole log is compared, so a question asked twice or out of order fails. Each section
    // gives its row count, then its header height, then its row heights.
    EXPECT_EQ(items->asked, (Log{"count 0", "header height 0", "height 0-0", "height 0-1", "height 0-2", "count 1",
                                 "header height 1", "height 1-0", "height 1-1", "count 2", "header height 2",
                                 "height 2-0", "height 2-1", "height 2-2", "height 2-3"}));
    EXPECT_EQ(table->contentSize(), Size(375, 150 + 130 + 230));
    EXPECT_EQ(table->rectForSection(1), Rect(0, 150, 375, 130));
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 150, 375, 30));
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{1, 0}), Rect(0, 180, 375, 50));
    EXPECT_EQ(table->numberOfRowsInSection(2), 4u);
    // Sections and rows that don't exist give zero rows or a null rectangle; a query out of range
    // is a valid question here.
    EXPECT_EQ(table->numberOfRowsInSection(7), 0u);
    EXPECT_TRUE(table->rectForRowAtIndexPath(IndexPath{1, 2}).isNull());
    EXPECT_TRUE(table->rectForSection(3).isNull());

    struct Case {
        Point point;
        std::optional<IndexPath> row;
    };
    // A row owns its top edge but not its bottom one: 49.99 is row 0 and 50 is row 1. From 150 up
    // to 180 lies the header of section 1, which is no row. The same rule holds across, so x = 375
    // is already outside a table 375 wide.
    const Case cases[] = {
        {{10, 0}, IndexPath{0, 0}},    {{10, 49.99}, IndexPath{0, 0}}, {{10, 50}, IndexPath{0, 1}},
        {{10, 150}, std::nullopt},     {{10, 179.9}, std::nullopt},    {{10, 180}, IndexPath{1, 0}},
        {{374, 509}, IndexPath{2, 3}}, {{10, 510}, std::nullopt},      {{10, -1}, std::nullopt},
        {{-1, 10}, std::nullopt},      {{375, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->indexPathForRowAtPoint(c.point), c.row) << c.point.x << "," << c.point.y;
    }
    settle();
    // 15 is 3 counts, 3 header heights and 9 row heights, all asked by the first load above.
    EXPECT_EQ(items->asked.size(), 15u) << "layout asks nothing more";
}

TEST_F(TableViewTest, VisibleRowsFollowTheOffsetFromTheGeometryAlone) {
    items->fill({3, 2, 4});
    items->sections[0].header = false;
    // A table of 200 points sees a small part of the 510 points of content, so each offset below
    // picks out a different set of rows.
    table->setFrame(Rect(0, 0, 375, 200));
    attach();
    struct Case {
        double offset;
        Log rows;
    };
    // At 100 the bounds run from 100 to 300: row 0-1 ends exactly at 100 and is not listed, while
    // 1-1 at 230–280 is. At 400, row 2-1 at 360–410 still shows its last 10 points. At 600 the
    // bounds lie past the content's end at 510, so nothing is listed.
    const Case cases[] = {
        {0, {"0-0", "0-1", "0-2", "1-0"}},
        {100, {"0-2", "1-0", "1-1"}},
        {-50, {"0-0", "0-1", "0-2"}},
        {400, {"2-1", "2-2", "2-3"}},
        {600, {}},
    };
    for (const Case& c : cases) {
        // There is no settle() after the move, so the list below has to come from the new offset
        // and the stored geometry and can't lean on cells a layout has placed.
        table->setContentOffset(Point(0, c.offset));
        Log rows;
        for (const IndexPath& path : table->indexPathsForVisibleRows()) {
            rows.push_back(text(path));
        }
        EXPECT_EQ(rows, c.rows) << "at " << c.offset;
        // Reading the cells brings them up to the bounds before any layout.
        EXPECT_EQ(table->visibleCells().size(), c.rows.size());
        expectCellsMatchTheItems();
    }
}

// The one-row question gives what finding the row in the list would, at edges too: rows touching the
// bounds only at an edge, rows of no height, empty sections, headers at the top, fractional offsets,
// paths out of range and a table with no height.
TEST_F(TableViewTest, OneRowsVisibilityAgreesWithTheListOfVisibleRows) {
    class Heights : public Items {
    public:
        double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& path) override {
            const double heights[] = {50, 0, 33.3, 0.1, 17.25};
            // The index runs on through the five heights, starting 3 further for each section.
            // Section 0 gets 50, 0, 33.3 and 0.1, so its rows start at 0, 50, 50 and 83.3 and it
            // ends at 83.4.
            return heights[(path.section() * 3 + path.row()) % 5];
        }
    };
    auto heights = std::make_shared<Heights>();
    heights->fill({4, 0, 7, 1, 0, 9});
    heights->sections[0].header = false;
    heights->sections[4].header = false;
    // attach() and the checks work on `items`, so the subclass has to take its place before
    // attach() is called.
    items = heights;
    table->setFrame(Rect(0, 0, 375, 120));
    attach();
    const double content = table->contentSize().height;
    ASSERT_GT(content, 300);
    // These offsets sit on the edges. With a height of 120, an offset of −120 makes the bounds end
    // exactly at 0 and `content` makes them start exactly at the end, so both touch the rows
    // without overlapping them. 83.3 and 83.4 are the two ends of the 0.1 point row in section 0.
    std::vector<double> offsets = {-200, -120, -0.5, 0, 0.05, 50, 83.3, 83.4, content - 120, content, content + 5};
    // A step of 7.7 spreads fractional offsets over the whole content, so rows are cut at many
    // different places.
    for (double y = 1; y < content; y += 7.7) {
        offsets.push_back(y);
    }
    for (const Rect frame : {Rect(0, 0, 375, 120), Rect(0, 0, 375, 0.5), Rect(0, 0, 375, 0)}) {
        table->setFrame(frame);
        for (double offset : offsets) {
            table->setContentOffset(Point(0, offset));
            const std::vector<IndexPath> visible = table->indexPathsForVisibleRows();
            // Both loops run one past the end on purpose. The list can't contain a path to a
            // missing section or row, so the one-row question must answer false for it.
            for (size_t s = 0; s <= heights->sections.size(); ++s) {
                const size_t rows = s < heights->sections.size() ? heights->sections[s].rows.size() : 0;
                for (size_t r = 0; r <= rows; ++r) {
                    const IndexPath path{s, r};
                    const bool listed = std::find(visible.begin(), visible.end(), path) != visible.end();
                    EXPECT_EQ(table->isRowVisibleAtIndexPath(path), listed)
                        << text(path) << " at " << offset << " in a height of " << frame.size.height;
                }
            }
            // A path with a section and no row must not be taken for row 0.
            EXPECT_FALSE(table->isRowVisibleAtIndexPath(IndexPath{0}));
        }
    }
}

TEST_F(TableViewTest, CellsAreReusedOverTenScreensLeavingRowsFirst) {
    items->fill({500}, false);
    attach();
    // Twelve rows of 50 fill the 600 points exactly, and row 12, which starts at 600, gets no cell
    // yet.
    EXPECT_EQ(items->created, 12);
    items->take();
    table->setContentOffset(Point(0, 60));
    settle();
    // At 60 the bounds are 60–660. Row 0 ended at 50 and leaves, while rows 12 and 13 come.
    // Because the leaving row is handled first, its cell serves row 12 and just row 13 needs a new
    // one. Handling the coming rows first would make two new cells.
    EXPECT_EQ(items->take(), (Log{"didScroll", "prepareForReuse 0.0", "didEnd 0-0", "cell 0-12 reused",
                                  "willDisplay 0-12", "cell 0-13 new", "willDisplay 0-13"}));
    // The offsets 60, 85, 110 and so on never hit a multiple of 50, so 13 rows are in view at each
    // stop and the 13 cells made so far are enough for all of them.
    for (double y = 60; y <= 6000; y += 25) {
        table->setContentOffset(Point(0, y));
        settle();
    }
    EXPECT_EQ(items->created, 13) << "a screen shows at most 13 rows; none is made after the first screen plus one";
    expectCellsMatchTheItems();
    // With headers off, the subviews are the cells in use. A cell that left but stayed attached
    // would raise this number.
    EXPECT_EQ(table->subviews().size(), 13u);
}

TEST_F(TableViewTest, AReloadedRowIsAskedAgainAndAnInsertMovesTheOthersWithoutDisplayCalls) {
    items->fill({40}, false);
    attach();
    items->take();
    items->asked.clear();
    // The reloaded row gives up its cell before it asks for a new one, so it gets the same cell
    // back. The table asks for the section's count again to check the update, and for the height
    // of this row alone.
    table->reloadRowsAtIndexPaths({IndexPath{0, 3}}, TableViewRowAnimation::Fade);
    settle();
    EXPECT_EQ(items->take(), (Log{"prepareForReuse 0.3", "didEnd 0-3", "cell 0-3 reused", "willDisplay 0-3"}));
    EXPECT_EQ(items->asked, (Log{"count 0", "height 0-3"}));
    expectCellsMatchTheItems();

    auto first = table->cellForRowAtIndexPath(IndexPath{0, 0});
    // The items change before the table is told. The table compares the new count with its old one
    // plus the insert, here 41 = 40 + 1, and the opposite order would be refused.
    items->sections[0].rows.insert(items->sections[0].rows.begin(), "new");
    items->asked.clear();
    // The insert moves item 0.11 from path 0-11 to 0-12, which starts at 600 and is out of view.
    // Its cell therefore reports the item 0.11 while didEnd reports the new path 0-12.
    table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::None);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 1}), first) << "the shown cells keep their rows";
    settle();
    // The row pushed out at the bottom leaves; the new one comes; the others hear nothing.
    EXPECT_EQ(items->take(), (Log{"prepareForReuse 0.11", "didEnd 0-12", "cell 0-0 reused", "willDisplay 0-0"}));
    // The other 40 rows keep the heights they had; a known height is not asked for again just
    // because its row moved.
    EXPECT_EQ(items->asked, (Log{"count 0", "height 0-0"}));
    EXPECT_EQ(first->frame(), Rect(0, 50, 375, 50));
    expectCellsMatchTheItems();
    EXPECT_EQ(table->recordedUpdates(), (Log{"reloadRows 0-3 fade", "insertRows 0-0 none"}));
}

TEST_F(TableViewTest, BatchesApplyTheirChangesAtTheOutermostEnd) {
    items->fill({4, 3, 2});
    attach();
    auto& s = items->sections;

    // Rows: deletes name old paths, inserts new ones, moves old to new.
    s[0].rows = {"new", "0.0", "0.2"};
    // Item 0.3 moves to the front of section 1. Section 0 then has 4 + 1 inserted − 1 deleted − 1
    // moved out = 3 rows, and section 1 has 3 + 1 moved in = 4.
    s[1].rows.insert(s[1].rows.begin(), "0.3");
    table->beginUpdates();
    // Nested calls count up, and the changes from both levels are applied together by the
    // endUpdates() that matches the first beginUpdates().
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::Fade);
    table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(0), 4u) << "nothing applies before the outermost end";
    // Row 3 of section 0 still means item 0.3 here, although a delete and an insert were noted
    // earlier: old paths refer to the table before the whole batch.
    table->moveRowAtIndexPath(IndexPath{0, 3}, IndexPath{1, 0});
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3u);
    EXPECT_EQ(table->numberOfRowsInSection(1), 4u);
    settle();
    expectCellsMatchTheItems();

    // Sections, with a completion in the next turn.
    std::vector<bool> completions;
    s.erase(s.begin() + 2);
    // The sections go from 0, 1, 2 to 0, x, 1. In the update, the insert at 1 is a new index and
    // the delete at 2 an old one, so the order of the two calls in the block makes no difference.
    s.insert(s.begin() + 1, Items::Section{true, {"x.0", "x.1"}});
    table->performBatchUpdates(
        [&] {
            table->insertSections(IndexSet{1}, TableViewRowAnimation::Automatic);
            table->deleteSections(IndexSet{2}, TableViewRowAnimation::None);
        },
        [&](bool finished) { completions.push_back(finished); });
    // The changes are applied when performBatchUpdates() returns, but its completion has not run
    // yet; it needs the turn that settle() gives it.
    EXPECT_TRUE(completions.empty());
    settle();
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_EQ(table->numberOfSections(), 3u);
    // Section 0 has three rows after the first batch, 30 + 150 points, so the inserted section
    // with its two rows starts at 180.
    EXPECT_EQ(table->rectForSection(1), Rect(0, 30 + 150, 375, 30 + 100));
    expectCellsMatchTheItems();

    // A moved section keeps its rows; a reloaded one is asked again.
    std::swap(s[0], s[2]);
    // The two swaps together turn A, X, B into X, B, A, which is what moving section 0 to index 2
    // does.
    std::swap(s[0], s[1]);
    table->moveSection(0, 2);
    settle();
    expectCellsMatchTheItems();
    items->asked.clear();
    s[0].rows.push_back("x.2");
    table->reloadSections(IndexSet{0}, TableViewRowAnimation::Fade);
    // Counts are asked for every section, since the update has to be checked against all of them,
    // but heights come from the reloaded section alone. The log is read before settle(), so the
    // questions fall within the reload call itself.
    EXPECT_EQ(items->asked,
              (Log{"count 0", "count 1", "count 2", "header height 0", "height 0-0", "height 0-1", "height 0-2"}));
    settle();
    expectCellsMatchTheItems();
    // The record keeps the calls as they were made: the nested pair shows up in full, and
    // performBatchUpdates() appears as a beginUpdates and endUpdates pair around its changes.
    EXPECT_EQ(table->recordedUpdates(),
              (Log{"beginUpdates", "beginUpdates", "deleteRows 0-1 fade", "insertRows 0-0 fade", "endUpdates",
                   "moveRow 0-3 to 1-0", "endUpdates", "beginUpdates", "insertSections 1 automatic",
                   "deleteSections 2 none", "endUpdates", "moveSection 0 to 2", "reloadSections 0 fade"}));
}

TEST_F(TableViewTest, AnUpdateThatDisagreesWithTheDataSourceIsRefused) {
    items->fill({3, 2});
    attach();
    std::vector<std::string> messages;
    // Installing a handler takes the place of the default one, which would reload the table. So
    // the checks below can see that a refused update leaves the table as it was.
    TableView::setInconsistencyHandler([&](TableView&, const std::string& message) { messages.push_back(message); });
    struct Case {
        const char* name;
        // Run apart from the update so that the items have changed by the time the table asks for
        // the new counts. It is empty where the update alone is wrong.
        std::function<void()> change; // to the items, before the update
        std::function<void()> update;
        std::string message;
    };
    auto& s = items->sections;
    // The row rule is after = before + inserted − deleted + moved in − moved out. In the first
    // case 3 + 1 gives 4 where the data has 3, and in the second 2 − 1 gives 1 where it has 3.
    // Sections follow the same rule with inserts and deletes: 2 − 1 gives 1, the data has 3.
    const Case cases[] = {
        {"an insert the data source does not have", [] {},
         [&] {
             table->insertRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::Fade);
         },
         "invalid number of rows in section 0. The section has 3 rows after the update and 3 before; the update "
         "inserted 1, deleted 0, moved in 0 and moved out 0"},
        {"a delete the data source did not make", [&] { s[1].rows.push_back("extra"); },
         [&] {
             table->deleteRowsAtIndexPaths({IndexPath{1, 0}}, TableViewRowAnimation::Fade);
         },
         "invalid number of rows in section 1. The section has 3 rows after the update and 2 before; the update "
         "inserted 0, deleted 1, moved in 0 and moved out 0"},
        {"sections",
         [&] {
             s.push_back(Items::Section{true, {}});
         },
         [&] { table->deleteSections(IndexSet{0}, TableViewRowAnimation::None); },
         "invalid number of sections. The table has 3 sections after the update and 2 before; the update "
         "inserted 0 and deleted 1"},
        {"a row out of range", [] {},
         [&] {
             // The counts disagree here as well, 3 − 1 against 3, yet the message names the row,
             // so paths are checked before counts.
             table->deleteRowsAtIndexPaths({IndexPath{0, 9}}, TableViewRowAnimation::None);
         },
         "attempt to delete row 9 of section 0, which has only 3 rows before the update"},
        {"a section out of range",
         [&] {
             // The extra section makes the totals agree, 2 + 1 = 3, so the bad index 7 is the one
             // thing left to refuse.
             s.push_back(Items::Section{true, {}});
         },
         [&] { table->insertSections(IndexSet{7}, TableViewRowAnimation::None); },
         "attempt to insert section 7, but there are only 3 sections after the update"},
        {"a row deleted twice", [] {},
         [&] {
             table->beginUpdates();
             table->deleteRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::None);
             // A reload takes the old row away just as a delete does, so it clashes with the
             // delete of the same path. The same goes for the section that is deleted and then
             // moved in the next case.
             table->reloadRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::None);
             table->endUpdates();
         },
         "attempt to delete, reload or move row 1 of section 0 twice"},
        {"a section deleted twice", [] {},
         [&] {
             table->beginUpdates();
             table->deleteSections(IndexSet{1}, TableViewRowAnimation::None);
             table->moveSection(1, 0);
             table->endUpdates();
         },
         "attempt to delete, reload or move section 1 twice"},
        {"a row into a section the update inserts",
         [&] {
             s.insert(s.begin(), Items::Section{true, {"n"}});
         },
         [&] {
             table->beginUpdates();
             table->insertSections(IndexSet{0}, TableViewRowAnimation::None);
             // An inserted section brings all its rows with it, read from the data source. An
             // insert into it would count the row twice.
             table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::None);
             table->endUpdates();
         },
         "attempt to insert row 0 into section 0, which the update inserts or reloads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items->fill({3, 2});
        // Brings the table back in line with the refilled items, because the case before left the
        // items changed and the table unchanged.
        table->reloadData();
        settle();
        const size_t sections = table->numberOfSections();
        const Rect lastRow = table->rectForRowAtIndexPath(IndexPath{1, 1});
        messages.clear();
        c.change();
        c.update();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Invalid update: " + c.message);
        EXPECT_EQ(table->numberOfSections(), sections) << "a refused update changes nothing";
        EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{1, 1}), lastRow);
    }
    // A refused batch completes unfinished.
    std::vector<bool> completions;
    items->fill({3, 2});
    table->reloadData();
    // The items keep both sections, so 2 − 1 = 1 disagrees with 2 and the batch is refused. Its
    // completion still runs, with false, so code waiting for it is not left hanging.
    table->performBatchUpdates([&] { table->deleteSections(IndexSet{0}, TableViewRowAnimation::None); },
                               [&](bool finished) { completions.push_back(finished); });
    settle();
    EXPECT_EQ(completions, (std::vector<bool>{false}));

    // The default handler logs the message and reloads everything, so the table shows the data as it is.
    TableView::setInconsistencyHandler(nullptr);
    uiLog.clear();
    // `s` still refers to the items' vector after the refills, since fill() empties and refills
    // that same vector. Section 0 drops to one row while the update promises 3 + 1 = 4.
    s[0].rows.resize(1);
    table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Fade);
    ASSERT_EQ(uiLog.size(), 1u);
    EXPECT_EQ(uiLog[0], "TableView: Invalid update: invalid number of rows in section 0. The section has 1 rows after "
                        "the update and 3 before; the update inserted 1, deleted 0, moved in 0 and moved out 0; "
                        "reloading all data");
    // The record ends with the handler's own reload, after the insert that was refused.
    EXPECT_EQ(table->recordedUpdates().back(), "reloadData");
    EXPECT_EQ(table->numberOfRowsInSection(0), 1u);
    settle();
    expectCellsMatchTheItems();
}

TEST_F(TableViewTest, AnUpdateBeforeTheFirstLoadOnlyLoads) {
    items->fill({3});
    table->setDataSource(items);
    table->setDelegate(items);
    std::vector<std::string> messages;
    TableView::setInconsistencyHandler([&](TableView&, const std::string& message) { messages.push_back(message); });
    items->sections[0].rows.resize(5);
    // Nothing has been read before this call, so there are no old counts to compare with and the
    // mismatch raises no message.
    table->insertRowsAtIndexPaths({IndexPath{0, 0}}, TableViewRowAnimation::Fade); // says one, the data has five
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(table->numberOfRowsInSection(0), 5u);
    // One load asks everything once, and it finds five rows: the insert is not added on top of
    // what the data source reports.
    EXPECT_EQ(items->asked, (Log{"count 0", "header height 0", "height 0-0", "height 0-1", "height 0-2", "height 0-3",
                                 "height 0-4"}));
}

TEST_F(TableViewTest, TheHeaderAtTheVisibleTopIsPinnedAndPushedUpByTheNextSection) {
    items->fill({4, 4, 4}); // sections of 30 + 200 points
    table->setContentInset(EdgeInsets(20, 0, 0, 0));
    attach();
    struct Case {
        double offset;
        size_t section;
        double y; // of its header view
    };
    // The visible top is the offset plus the inset of 20, and a header lies at the larger of its
    // own place and that top, but no lower than its section's end less 30. At 200 the top is 220,
    // and 230 − 30 = 200 wins. At 230 section 0 ends exactly where the bounds begin, so its header
    // is gone; NaN marks that case.
    const Case cases[] = {
        {-20, 0, 0},            // at the top: every header at its place
        {100, 0, 120},          // pinned at the visible top (offset + inset)
        {200, 0, 200},          // pushed up: 230 (the section's end) − 30
        {230, 1, 250},          // the next one pinned
        {230, 0, std::nan("")}, // the first has left
        {-20, 1, 230},          // below the top, at its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset(Point(0, c.offset));
        settle();
        auto header = table->headerViewForSection(c.section);
        if (std::isnan(c.y)) {
            EXPECT_FALSE(header);
            continue;
        }
        ASSERT_TRUE(header);
        EXPECT_EQ(header->frame(), Rect(0, c.y, 375, 30));
        EXPECT_EQ(header->superview(), table);
        // Cells that come in while scrolling must be placed below the headers, or a pinned header
        // would be covered by the rows passing under it.
        EXPECT_EQ(table->subviews().back()->tag() >= 100, true) << "headers lie above the cells";
    }
    // A header is asked for again when its area shows again.
    Log headers;
    for (const auto& line : items->take()) {
        if (line.rfind("header", 0) == 0) {
            headers.push_back(line);
        }
    }
    // All three headers are in view at first. The first one leaves at offset 230 and is asked for
    // again on the way back to −20; the other two stay in view throughout.
    EXPECT_EQ(headers, (Log{"header 0", "header 1", "header 2", "header 0"}));
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 230, 375, 30)) << "the geometry is not pinned";
}

TEST_F(TableViewTest, DeletingTheLastRowsAtTheEndKeepsTheOffset) {
    items->fill({30}, false);
    attach();
    // This is the last full screen: 1500 points of content less the table's 600.
    table->setContentOffset(Point(0, 1500 - 600));
    settle();
    items->take();
    items->sections[0].rows.resize(26);
    table->deleteRowsAtIndexPaths({IndexPath{0, 26}, IndexPath{0, 27}, IndexPath{0, 28}, IndexPath{0, 29}},
                                  TableViewRowAnimation::Fade);
    settle();
    // After the delete the content ends at 1300, so the largest normal offset would be 700. The
    // table leaves 900 as it is, shows rows 18 to 25 in the upper 400 points, and moves nothing.
    EXPECT_EQ(table->contentOffset(), Point(0, 900));
    EXPECT_EQ(table->contentSize(), Size(375, 1300));
    EXPECT_EQ(items->take(), (Log{"prepareForReuse 0.26", "didEnd 0-26", "prepareForReuse 0.27", "didEnd 0-27",
                                  "prepareForReuse 0.28", "didEnd 0-28", "prepareForReuse 0.29", "didEnd 0-29"}))
        << "no did-scroll: nothing moved the offset";
    expectCellsMatchTheItems();
}

TEST_F(TableViewTest, ASnapshotShowsTheRowsAtTheOffsetUnderThePinnedHeader) {
    items->fill({10, 10});
    attach();
    table->setContentOffset(Point(0, 75)); // section 0: header 0–30, rows from 30
    settle();
    auto image = WindowSnapshot::image(window);
    ASSERT_TRUE(image);
    const Bitmap& bitmap = image->bitmap();
    // The image has 3 pixels to a point, so positions are given in points and scaled here.
    auto at = [&](double x, double y) { return bitmap.pixel(int(x * 3), int(y * 3)); };
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
    // In the window, row r of section 0 lies at 30 + 50 r − 75: row 0 ends at 5, under the header.
    EXPECT_EQ(at(100, 10), green) << "the first header pinned at the top";
    // Row 1 starts at 5 but the pinned header covers it down to 30, so the point is taken just
    // below that.
    EXPECT_EQ(at(100, 32), blue) << "row 1 at 5–55";
    EXPECT_EQ(at(100, 60), red) << "row 2 at 55–105";
    EXPECT_EQ(at(100, 470), green) << "the second header at its place, 530 − 75";
    // Rows of section 1 start at 530 + 30 − 75 = 485, so row 0 covers 485–535 and is red, and row
    // 1 covers 535–585 and is blue.
    EXPECT_EQ(at(100, 500), red);
    EXPECT_EQ(at(100, 560), blue);
}

TEST_F(TableViewTest, AnActivityIndicatorShowsOnlyWhileItAnimates) {
    auto indicator = ActivityIndicatorView::create();
    EXPECT_EQ(indicator->frame().size, Size(20, 20));
    indicator->setFrame(Rect(100, 100, 40, 40));
    indicator->setColor(Color::rgba(1, 0, 0, 1));
    root->view()->setBackgroundColor(Color::rgba(1, 1, 1, 1));
    // The indicator is added after the table and so lies above it. Its frame puts the centre at
    // (120, 120), the point the pixel checks start from.
    root->view()->addSubview(indicator);
    EXPECT_TRUE(indicator->isHidden()) << "stopped, and hiding when stopped";
    indicator->startAnimating();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isHidden());
    settle();
    auto image = WindowSnapshot::image(window);
    ASSERT_TRUE(image);
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    // 14 points right of the centre is inside the frame's half width of 20, on the horizontal
    // spoke.
    EXPECT_EQ(at(120 + 14, 120), (Pixel{255, 0, 0, 255})) << "the spoke pointing right";
    EXPECT_EQ(at(120, 120), (Pixel{255, 255, 255, 255})) << "the centre stays empty";
    indicator->stopAnimating();
    EXPECT_TRUE(indicator->isHidden());
    // Taking the hiding away from a stopped indicator shows it at once, without starting it.
    indicator->setHidesWhenStopped(false);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_FALSE(indicator->isAnimating());
}

} // namespace
} // namespace platform
