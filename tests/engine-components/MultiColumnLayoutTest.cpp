// The waterfall layout in real collection views: placement in the shortest column with level section ends,
// gaps, insets and single-precision steps; no columns; a throwing delegate; sticky headers pinned and pushed
// up at several offsets; when bounds changes prepare again; the single-element answers and debug lines; the
// measured collection view by system version; the setters; and, through the view, the shown cells, the
// pinned header views and a snapshot with the header drawn over the cells.

#include "engine/components/recycler/VLMultiColumnLayout.h"
#include "tests/platform/UiTestSupport.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include "platform/foundation/Device.h"
#include "platform/testing/WindowSnapshot.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>

using namespace platform;

namespace {

// Section 1, item 0 gives "1-0". The expected frames, the tiles' labels and the log all use this
// form, so they can be compared directly.
std::string text(const IndexPath& path) {
    return std::to_string(path.section()) + "-" + std::to_string(path.item());
}

struct Section {
    // No value means no header at all, which differs from a header of height 0.
    std::optional<double> header; // its height, when the section has one
    bool sticky = false;
    std::vector<double> cells; // heights
};

// A view that shows which element it stands for.
class Tile : public CollectionViewCell {
public:
    // Set on each dequeue, so a reused tile names the item it now shows and not its earlier one.
    std::string element;
};
class HeaderTile : public CollectionReusableView {
public:
    std::string element;
};

// The sections as both the data source and the layout's delegate; what the view asks goes to `log`.
class Waterfall : public CollectionViewDataSource, public VLMultiColumnLayoutDelegate {
public:
    // The answers come from `sections` as it stands at the time of the call, so a test can change
    // the model between a preparation and a query.
    size_t numberOfSectionsInCollectionView(CollectionView&) override { return sections.size(); }
    size_t collectionViewNumberOfItemsInSection(CollectionView&, size_t section) override {
        return sections[section].cells.size();
    }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& view,
                                                                             const IndexPath& path) override {
        log.push_back("cell " + text(path));
        // The cast result is used unchecked; it relies on make() having registered Tile under
        // "tile".
        auto tile = std::dynamic_pointer_cast<Tile>(view.dequeueReusableCell("tile", path));
        tile->element = text(path);
        tile->setBackgroundColor(Color::rgba(1, 0, 0, 1));
        return tile;
    }
    std::shared_ptr<CollectionReusableView>
    collectionViewViewForSupplementaryElementOfKind(CollectionView& view, const std::string& kind,
                                                    const IndexPath& path) override {
        // One line for each header view the collection view asks for, which lets a test count how
        // often a section's header was requested.
        log.push_back("header " + std::to_string(path.section()));
        auto tile = std::dynamic_pointer_cast<HeaderTile>(view.dequeueReusableSupplementaryView(kind, "header", path));
        tile->element = "header " + std::to_string(path.section());
        // Even sections are blue and odd ones green, so the snapshot test can tell which header
        // covers a point.
        tile->setBackgroundColor(path.section() % 2 == 0 ? Color::rgba(0, 0, 1, 1) : Color::rgba(0, 1, 0, 1));
        return tile;
    }

    EdgeInsets collectionViewInsetForLayout(CollectionView&, VLMultiColumnLayout&) override { return insets; }
    double collectionViewContentWidthForLayout(CollectionView&, VLMultiColumnLayout&) override { return width; }
    double collectionViewLayoutHeightForItemAtIndexPath(CollectionView&, VLMultiColumnLayout&,
                                                        const IndexPath& path) override {
        // Throws before the height is read, and only for the one path chosen; while throwAt is
        // empty nothing throws.
        if (throwAt && *throwAt == path) {
            throw std::runtime_error("no height for " + text(path));
        }
        return sections[path.section()].cells[path.item()];
    }
    double collectionViewLayoutHeightForHeaderInSection(CollectionView&, VLMultiColumnLayout&,
                                                        size_t section) override {
        return sections[section].header.value_or(0);
    }
    bool collectionViewLayoutHasHeaderInSection(CollectionView&, VLMultiColumnLayout&, size_t section) override {
        // Goes by the presence of the value, so a header of height 0 would still be reported.
        return sections[section].header.has_value();
    }
    double collectionViewLayoutIsNeedStickyForHeaderInSection(CollectionView&, VLMultiColumnLayout&,
                                                              size_t section) override {
        // The answer is a double and any nonzero value is meant as yes; 0.5 would turn into 0 if
        // it were cut to an integer on the way.
        return sections[section].sticky ? 0.5 : 0;
    }

    std::vector<Section> sections;
    EdgeInsets insets;
    double width = 375;
    std::optional<IndexPath> throwAt;
    std::vector<std::string> log;
};

class CountingLayout : public VLMultiColumnLayout {
public:
    // Being an override, it also counts the preparations the layout starts by itself, such as the
    // one behind a question asked before anything is stored.
    void prepareLayout() override {
        ++prepared;
        VLMultiColumnLayout::prepareLayout();
    }
    int prepared = 0;
};

std::optional<VLLength> fixed(int count) {
    return VLLength::lengthWithInt(count, VLLength::kFixed);
}
std::optional<VLLength> width(float points) {
    return VLLength::lengthWithFloat(points, VLLength::kFixed);
}

class MultiColumnLayoutTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The debug lines are written only at this level, so it has to be set before a test asks
        // the layout anything.
        VLLog::setLogLevel(VLLogLevelDebug);
        capture = std::make_unique<vltest::LogCapture>();
    }
    void TearDown() override {
        // The capture ends before the log is reset. The log settings and the device's version
        // outlive the fixture, so both are put back for the tests that follow.
        capture.reset();
        VLLog::resetForTesting();
        Device::current().setSystemVersion("16.0");
        UiTest::TearDown();
    }

    // A fresh layout of `columns` columns of `columnWidth` points, `gap` apart, in a new collection view of
    // the frame over the model.
    void make(int columns, float columnWidth, float gap, const Rect& frame = Rect(0, 0, 375, 812)) {
        // Uses the model held at the time of the call, so a test that wants another one must
        // replace it first. Nothing is prepared here: the layout's count is still 0 on return, and
        // tests call prepareLayout() or show() next.
        layout = std::make_shared<CountingLayout>();
        layout->setColumnCount(fixed(columns));
        layout->setColumnWidth(width(columnWidth));
        layout->setColumnGap(gap);
        layout->setDelegate(model);
        view = CollectionView::create(frame, layout);
        view->registerCell("tile", [] { return std::make_shared<Tile>(); });
        view->registerSupplementaryView(kCollectionSupplementaryViewKindHeader, "header",
                                        [] { return std::make_shared<HeaderTile>(); });
        view->setDataSource(model);
    }
    // The view in a window, after its first layout pass.
    void show() {
        root = controller("root");
        window = showWindow(root);
        root->view()->setBackgroundColor(Color::rgba(1, 1, 1, 1));
        root->view()->addSubview(view);
        // Runs the pending layout pass; without it the view would have no cells yet.
        settle();
    }
    Rect cellFrame(size_t section, size_t item) {
        auto attributes = layout->layoutAttributesForItemAtIndexPath(IndexPath{section, item});
        // A null rectangle stands for no attributes, which keeps an unplaced item apart from one
        // with a zero frame.
        return attributes ? attributes->frame() : Rect::null();
    }
    std::shared_ptr<CollectionViewLayoutAttributes> header(size_t section) {
        // For the header kind the layout answers even when the section has no header, with hidden
        // attributes, so callers check isHidden() and not only the pointer.
        return layout->layoutAttributesForSupplementaryViewOfKind(kCollectionSupplementaryViewKindHeader,
                                                                  IndexPath{section, 0});
    }
    // The headers among the elements in the view's bounds, by section.
    std::map<size_t, std::shared_ptr<VLMultiColumnLayoutHeaderAttributes>> headersInBounds() {
        std::map<size_t, std::shared_ptr<VLMultiColumnLayoutHeaderAttributes>> out;
        // The bounds' origin is the content offset, so the rectangle follows the scroll position.
        // The cast below drops the cells.
        for (const auto& element : layout->layoutAttributesForElementsInRect(view->bounds())) {
            if (auto found = std::dynamic_pointer_cast<VLMultiColumnLayoutHeaderAttributes>(element)) {
                out[found->indexPath().section()] = found;
            }
        }
        return out;
    }

    std::shared_ptr<Waterfall> model = std::make_shared<Waterfall>();
    std::shared_ptr<CountingLayout> layout;
    std::shared_ptr<CollectionView> view;
    std::shared_ptr<uitest::LoggingController> root;
    std::shared_ptr<Window> window;
    std::unique_ptr<vltest::LogCapture> capture;
};

TEST_F(MultiColumnLayoutTest, CellsGoToTheShortestColumnAndEverySectionEndsLevel) {
    // Single precision: the x step of column 2 and the width, and the running height read back.
    const float odd = 100.1f;
    const float oddGap = 10.3f;
    const double step2 = static_cast<float>((odd + oddGap) * 2.0f);
    // Guards the single-precision case: if float and double arithmetic gave the same step, that
    // case could not tell which one the layout uses.
    ASSERT_NE(step2, (100.1 + 10.3) * 2);
    struct Case {
        const char* name;
        int columns;
        float columnWidth;
        float gap;
        // Null when the case needs nothing beyond its sections.
        std::function<void(VLMultiColumnLayout&, Waterfall&)> setUp;
        std::vector<Section> sections;
        std::map<std::string, Rect> cells; // by "section-item"; every other item has none
        std::map<size_t, Rect> headers;    // every other section answers hidden attributes
        Size contentSize;
    };
    // In the first case the columns start at x = 0, 110 and 220 and reach 100, 50 and 80, so the
    // fourth item goes to the middle one at y = 50; the section ends at its tallest column, 100.
    // With insets, the header starts at 20 and is 375 - 8 - 12 = 355 wide, the cells run from 45
    // to 105, the next section ends at 110, and the bottom inset of 30 makes 140.
    const Case cases[] = {
        {"heights 100, 50, 80, 10 in three columns",
         3,
         100,
         10,
         nullptr,
         {{std::nullopt, false, {100, 50, 80, 10}}},
         {{"0-0", Rect(0, 0, 100, 100)},
          {"0-1", Rect(110, 0, 100, 50)},
          {"0-2", Rect(220, 0, 100, 80)},
          {"0-3", Rect(110, 50, 100, 10)}},
         {},
         Size(375, 100)},
        {"ties go to the left column",
         2,
         100,
         0,
         nullptr,
         {{std::nullopt, false, {50, 50, 50}}},
         {{"0-0", Rect(0, 0, 100, 50)}, {"0-1", Rect(100, 0, 100, 50)}, {"0-2", Rect(0, 50, 100, 50)}},
         {},
         Size(375, 100)},
        {"a section ending at 300 and 120 puts the next header at 300",
         2,
         100,
         0,
         nullptr,
         {{std::nullopt, false, {300, 120}}, {40.0, false, {10, 20}}},
         {{"0-0", Rect(0, 0, 100, 300)},
          {"0-1", Rect(100, 0, 100, 120)},
          {"1-0", Rect(0, 340, 100, 10)},
          {"1-1", Rect(100, 340, 100, 20)}},
         {{1, Rect(0, 300, 375, 40)}},
         Size(375, 360)},
        {"insets: headers between the side insets, cells from the left one, the bottom inset last",
         2,
         100,
         10,
         [](VLMultiColumnLayout&, Waterfall& model) { model.insets = EdgeInsets(20, 8, 30, 12); },
         {{25.0, true, {60}}, {std::nullopt, false, {5}}},
         {{"0-0", Rect(8, 45, 100, 60)}, {"1-0", Rect(8, 105, 100, 5)}},
         {{0, Rect(8, 20, 355, 25)}},
         Size(375, 140)},
        {"the left gap moves the cells but not the headers",
         2,
         100,
         10,
         [](VLMultiColumnLayout& layout, Waterfall&) { layout.setLeftGap(7); },
         {{30.0, false, {60, 70}}},
         {{"0-0", Rect(7, 30, 100, 60)}, {"0-1", Rect(117, 30, 100, 70)}},
         {{0, Rect(0, 0, 375, 30)}},
         Size(375, 100)},
        {"the right gap moves nothing",
         2,
         100,
         10,
         [](VLMultiColumnLayout& layout, Waterfall&) { layout.setRightGap(9); },
         {{30.0, false, {60, 70}}},
         {{"0-0", Rect(0, 30, 100, 60)}, {"0-1", Rect(110, 30, 100, 70)}},
         {{0, Rect(0, 0, 375, 30)}},
         Size(375, 100)},
        {"single-precision steps, widths and running heights",
         3,
         odd,
         oddGap,
         nullptr,
         {{std::nullopt, false, {0.1, 1, 1, 1}}},
         {{"0-0", Rect(0, 0, odd, 0.1)},
          {"0-1", Rect(static_cast<float>(odd + oddGap), 0, odd, 1)},
          {"0-2", Rect(step2, 0, odd, 1)},
          {"0-3", Rect(0, static_cast<float>(0.1), odd, 1)}},
         {},
         Size(375, static_cast<float>(static_cast<float>(0.1) + 1.0))},
        {"no sections", 3, 100, 10, nullptr, {}, {}, {}, Size()},
        {"no columns: nothing at all, headers included",
         0,
         100,
         10,
         nullptr,
         {{40.0, true, {}}, {40.0, false, {50}}},
         {},
         {},
         Size(375, 0)},
        {"no columns and no items: the headers stay",
         0,
         100,
         10,
         nullptr,
         {{40.0, false, {}}},
         {},
         {{0, Rect(0, 0, 375, 40)}},
         Size(375, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because a setUp may change the insets as well as the
        // sections.
        model = std::make_shared<Waterfall>();
        model->sections = c.sections;
        make(c.columns, c.columnWidth, c.gap);
        if (c.setUp) {
            // Has to come after make(), which creates the layout, and before the preparation that
            // reads these settings.
            c.setUp(*layout, *model);
        }
        layout->prepareLayout();
        EXPECT_EQ(layout->collectionViewContentSize(), c.contentSize);
        // Counts the expected cells that were met. An entry in the case's map for an item the
        // sections do not contain would otherwise go unnoticed.
        size_t placed = 0;
        for (size_t s = 0; s < c.sections.size(); ++s) {
            for (size_t i = 0; i < c.sections[s].cells.size(); ++i) {
                auto expected = c.cells.find(text(IndexPath{s, i}));
                if (expected == c.cells.end()) {
                    // An item left out of the map must have no attributes at all, as in the case
                    // with zero columns.
                    EXPECT_TRUE(cellFrame(s, i).isNull()) << text(IndexPath{s, i});
                    continue;
                }
                EXPECT_EQ(cellFrame(s, i), expected->second) << text(IndexPath{s, i});
                ++placed;
            }
            auto answer = header(s);
            // Holds for sections without a header too, since those get hidden attributes and not
            // null.
            ASSERT_TRUE(answer);
            if (auto expected = c.headers.find(s); expected != c.headers.end()) {
                EXPECT_EQ(answer->frame(), expected->second) << "header " << s;
                EXPECT_FALSE(answer->isHidden());
                auto typed = std::dynamic_pointer_cast<VLMultiColumnLayoutHeaderAttributes>(answer);
                ASSERT_TRUE(typed);
                EXPECT_EQ(typed->isSticky(), c.sections[s].sticky);
                // A sticky header is raised to 1 so that it is drawn over cells, which scroll
                // beneath it.
                EXPECT_EQ(typed->zIndex(), c.sections[s].sticky ? 1 : 0);
            } else {
                EXPECT_TRUE(answer->isHidden()) << "header " << s;
            }
        }
        EXPECT_EQ(placed, c.cells.size());
        // The rectangle query agrees with the single answers.
        EXPECT_EQ(layout->layoutAttributesForElementsInRect(Rect(-1e6, -1e6, 2e6, 2e6)).size(),
                  c.cells.size() + c.headers.size());
    }
}

TEST_F(MultiColumnLayoutTest, AThrowingDelegateIsLoggedAndCutsOnlyItsSection) {
    model->sections = {{std::nullopt, false, {100, 50, 80, 10, 10}}, {20.0, false, {30}}};
    // Items 0 and 1 fill the columns to 100 and 50, and item 2 goes into the second, from 50 to
    // 130. Item 3 then throws, and item 4 is left out with it although its own height is
    // available.
    model->throwAt = IndexPath{0, 3};
    make(2, 100, 0);
    layout->prepareLayout();
    EXPECT_EQ(cellFrame(0, 2), Rect(100, 50, 100, 80));
    EXPECT_TRUE(cellFrame(0, 3).isNull());
    EXPECT_TRUE(cellFrame(0, 4).isNull());
    // The section ends level at its longest column, and the next one goes on below it.
    EXPECT_EQ(header(1)->frame(), Rect(0, 130, 375, 20));
    // The section ends at 130, the taller of 100 and 130; the header takes 20 points, so this cell
    // starts at 150.
    EXPECT_EQ(cellFrame(1, 0), Rect(0, 150, 100, 30));
    EXPECT_TRUE(capture->contains("[log]")) << ::testing::PrintToString(capture->lines());
    // The exception's own text must reach the log, not just a general message.
    EXPECT_TRUE(capture->contains("no height for 0-3"));
}

TEST_F(MultiColumnLayoutTest, StickyHeadersStayAtTheTopUntilTheNextStickyHeaderPushesThemUp) {
    // One column of 100-point cells under 50-point headers: section 0 [0, 350), section 1 without a header
    // [350, 550), section 2 [550, 1100); a view 300 points high.
    model->sections = {
        {50.0, true, {100, 100, 100}}, {std::nullopt, false, {100, 100}}, {50.0, true, {100, 100, 100, 100, 100}}};
    // The 300-point height sets the lowest place for the last sticky header: the offset plus 300 -
    // 50.
    make(1, 375, 0, Rect(0, 0, 375, 300));
    show();
    // Both header positions are in content coordinates, not relative to the visible area.
    struct Step {
        double offset;
        double header0;
        double header2;
    };
    // Header 2 naturally lies at 550. At offset 100 the visible area lets it go no lower than 100
    // + 250 = 350, while at 480 that limit is 730 and it stays at 550. Header 0 follows the offset
    // until it touches header 2: at 520 it stops at 550 - 50 = 500. The steps back to 800 and 130
    // show that the result depends on the offset, not on the path taken to it.
    const Step steps[] = {
        {0, 0, 250},                      // the last sticky header never goes below the visible area
        {100, 100, 350},                  // section 0's header pinned
        {480, 480, 550},                  //
        {520, 500, 550},                  // pushed up by section 2's
        {560, 500, 560},                  // section 2's pinned
        {800, 500, 800}, {130, 130, 380}, // and back
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        view->setContentOffset(Point(0, step.offset));
        settle();
        // Adjustment moves the stored headers, and each query adjusts them again against the next sticky
        // header as it stands; the answer after one preparation is the one a bounds change gives.
        layout->prepareLayout();
        auto headers = headersInBounds();
        // At offset 800 header 0 ends at 550, above the visible area, and is still among the
        // answers.
        ASSERT_EQ(headers.size(), 2u) << "every sticky header, wherever it is";
        for (const auto& [section, y] : {std::pair<size_t, double>{0, step.header0}, {2, step.header2}}) {
            EXPECT_EQ(headers[section]->frame(), Rect(0, y, 375, 50)) << section;
            EXPECT_FALSE(headers[section]->isHidden());
            EXPECT_TRUE(headers[section]->isSticky());
            EXPECT_EQ(headers[section]->zIndex(), 1);
        }
    }
    // The stored header itself was moved.
    EXPECT_EQ(header(2)->frame().origin.y, 380);

    // The query asks the delegate again which sections stick: a header prepared as sticky whose section no
    // longer is comes only where it meets the rectangle, and one prepared as not sticky is now adjusted.
    model->sections[2].sticky = false;
    view->setContentOffset(Point(0, 0));
    settle();
    // Prepares with section 0 sticky and section 2 not, which leaves header 2 stored at its
    // natural 550.
    layout->prepareLayout();
    // Both flags change with no preparation in between, so the stored headers and the delegate now
    // disagree; the query below has to follow the delegate.
    model->sections[2].sticky = true;
    model->sections[0].sticky = false;
    auto headers = headersInBounds();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0]->frame(), Rect(0, 0, 375, 50)) << "met by the rectangle, not adjusted";
    // Adjusted from 550 to the lowest visible place, 0 + 300 - 50 = 250.
    EXPECT_EQ(headers[2]->frame(), Rect(0, 250, 375, 50)) << "stored as not sticky, but its section now is";
}

TEST_F(MultiColumnLayoutTest, BoundsChangesPrepareAgainOnlyForStickyHeadersOrANewWidth) {
    struct Case {
        const char* name;
        bool sticky;
        std::function<void(CollectionView&)> change;
        // Whether the change must lead to exactly one more preparation.
        bool prepares;
    };
    const Case cases[] = {
        {"a scroll step", false, [](CollectionView& view) { view.setContentOffset(Point(0, 8)); }, false},
        {"a taller frame", false, [](CollectionView& view) { view.setFrame(Rect(0, 0, 375, 900)); }, false},
        {"a narrower frame", false, [](CollectionView& view) { view.setFrame(Rect(0, 0, 320, 812)); }, true},
        {"a scroll step with a sticky header", true, [](CollectionView& view) { view.setContentOffset(Point(0, 8)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_shared<Waterfall>();
        // Forty cells of 90 points in two columns make 1800 points under the header, more than the
        // 812-point view, so there is room to scroll.
        model->sections = {{40.0, c.sticky, std::vector<double>(40, 90)}};
        make(2, 180, 15);
        show();
        // Taken after the first layout pass, so that only preparations caused by the change are
        // counted.
        const int before = layout->prepared;
        ASSERT_GE(before, 1);
        // The width stays the same and only the origin moves, so the answer depends on the sticky
        // header alone.
        EXPECT_EQ(layout->shouldInvalidateLayoutForBoundsChange(Rect(0, 500, 375, 812)), c.sticky);
        // One point less in width is enough, with or without a sticky header, because the frames
        // depend on the width.
        EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange(Rect(0, 0, 374, 812)));
        c.change(*view);
        settle();
        EXPECT_EQ(layout->prepared - before, c.prepares ? 1 : 0);
        // The next case builds its own view and window, so this one is taken out of its hierarchy
        // first.
        view->removeFromSuperview();
    }
}

TEST_F(MultiColumnLayoutTest, SingleAnswersPrepareWhenNothingIsStoredAndWriteDebugLines) {
    model->sections = {{std::nullopt, false, {100, 50}}, {30.0, true, {10}}};
    make(2, 100, 0);
    // Nothing prepared yet: the item question prepares.
    EXPECT_EQ(layout->prepared, 0);
    // The first item fills the left column, so the second starts at x = 100. Asking for it is what
    // triggers the preparation.
    EXPECT_EQ(cellFrame(0, 1), Rect(100, 0, 100, 50));
    EXPECT_EQ(layout->prepared, 1);
    // Neither the item nor, below, the section exists. As attributes are already stored, these
    // questions answer null without preparing again.
    EXPECT_TRUE(cellFrame(0, 2).isNull());
    EXPECT_TRUE(cellFrame(7, 0).isNull());
    EXPECT_EQ(layout->prepared, 1);

    // A section without a header: hidden attributes of zero frame for the header kind at that path.
    auto none = header(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isHidden());
    EXPECT_EQ(none->frame(), Rect());
    EXPECT_EQ(none->representedElementKind(), kCollectionSupplementaryViewKindHeader);
    EXPECT_EQ(none->representedElementCategory(), CollectionElementCategory::SupplementaryView);
    EXPECT_EQ(none->indexPath(), (IndexPath{0, 0}));
    // The same hidden answer serves a section number beyond the model's last one.
    EXPECT_TRUE(header(9)->isHidden());
    // Any kind but the header's gets null, even for a section that has a header.
    EXPECT_EQ(layout->layoutAttributesForSupplementaryViewOfKind("footer", IndexPath{1, 0}), nullptr);
    // An answer is a copy: changing it leaves the stored header alone, and a copy keeps the sticky flag.
    auto stored = header(1);
    // Changes only the answer in hand. The stored header keeps y = 100, the end of section 0's
    // longer column.
    stored->setFrame(Rect(1, 2, 3, 4));
    EXPECT_EQ(header(1)->frame(), Rect(0, 100, 375, 30));
    auto copied = std::dynamic_pointer_cast<VLMultiColumnLayoutHeaderAttributes>(stored->copy());
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->isSticky());
    EXPECT_EQ(copied->frame(), Rect(1, 2, 3, 4));

    // Called only for the debug line it writes; the returned attributes are not needed.
    layout->layoutAttributesForElementsInRect(Rect(0, 0, 375, 812));
    // Each pair holds two fragments that must occur in the same line, which avoids depending on
    // the addresses printed between them. An empty second fragment matches any line.
    const std::vector<std::pair<const char*, const char*>> lines = {
        {"return item attributes:<CollectionViewLayoutAttributes: ", "for index path:{length = 2, path = 0 - 1}"},
        {"return item attributes:(null) for index path:{length = 2, path = 7 - 0}", ""},
        {"return header attributes:<CollectionViewLayoutAttributes: ", "hidden = YES for index path:"},
        {"return header attributes:<VLMultiColumnLayoutHeaderAttributes: ", "isSticky = YES for index path:"},
        {"return result attributes:(\n    <", "for rect:{{0, 0}, {375, 812}}"},
    };
    for (const auto& [start, end] : lines) {
        bool found = false;
        for (const std::string& line : capture->lines()) {
            // The "[debug]" tag is required as well, so the same text logged at another level
            // would not count.
            found = found || (line.find(start) != std::string::npos && line.find(end) != std::string::npos &&
                              line.find("[debug]") != std::string::npos);
        }
        EXPECT_TRUE(found) << start << " … " << end;
    }
    // Off the debug level nothing is written.
    capture->clear();
    // The capture was emptied first, so any line found below must come from the two queries after
    // this change.
    VLLog::setLogLevel(VLLogLevelLog);
    layout->layoutAttributesForElementsInRect(Rect(0, 0, 375, 812));
    cellFrame(0, 0);
    EXPECT_TRUE(capture->lines().empty());
}

TEST_F(MultiColumnLayoutTest, BeforeSystemVersionTenTheRecyclersLinkIsMeasured) {
    model->sections = {{std::nullopt, false, {100}}};
    make(1, 100, 0);
    // Differs from the attached view's model in both the number of sections and the total height,
    // so the content size reveals which view was measured.
    auto linked = std::make_shared<Waterfall>();
    linked->sections = {{std::nullopt, false, {40, 40}}, {std::nullopt, false, {40}}};
    // Has a plain layout of its own, so the layout under test reaches this view only through the
    // link set below.
    auto other = CollectionView::create(Rect(0, 0, 375, 812), std::make_shared<CollectionViewLayout>());
    other->setDataSource(linked);
    layout->setWeak_collectionView(other);

    layout->prepareLayout();
    // The link is already set here, yet it is ignored at this system version.
    EXPECT_EQ(layout->weakCollectionView(), view) << "system 16.0: the attached view";
    EXPECT_EQ(layout->collectionViewContentSize(), Size(375, 100));

    // Lower than 10 as a number, although it would sort after "16.0" as text.
    Device::current().setSystemVersion("9.0");
    // Heights are asked of the delegate and not of the measured view's data source, so the
    // delegate has to match the linked view's sections.
    layout->setDelegate(linked);
    EXPECT_EQ(layout->weakCollectionView(), other);
    layout->prepareLayout();
    // One column stacks three cells of 40 points from two sections, which makes 120; the second
    // section therefore begins at 80.
    EXPECT_EQ(layout->collectionViewContentSize(), Size(375, 120));
    EXPECT_EQ(cellFrame(1, 0), Rect(0, 80, 100, 40));
    // With the link empty there is no view to measure, and the layout does not fall back to the
    // attached one: the size becomes zero.
    layout->setWeak_collectionView({});
    layout->prepareLayout();
    EXPECT_EQ(layout->collectionViewContentSize(), Size());
}

TEST_F(MultiColumnLayoutTest, AutoLengthsOfTheSameValueKeepTheStoredOne) {
    VLMultiColumnLayout layout;
    struct Case {
        const char* name;
        bool count; // else the width
        VLLength stored;
        VLLength next;
        bool kept;
    };
    // Counts are compared by their integer value and widths by their float value. An auto length
    // made from 2.5f thus matches one made from the integer 0 as a count, and one made from the
    // integer 5 matches 0 points as a width. Only two auto lengths are compared this way; when a
    // fixed one is set, it replaces what is stored.
    const Case cases[] = {
        {"auto counts of the same number", true, VLLength::lengthWithInt(0, VLLength::kAuto),
         VLLength::lengthWithFloat(2.5f, VLLength::kAuto), true},
        {"auto counts of another number", true, VLLength::lengthWithInt(2, VLLength::kAuto),
         VLLength::lengthWithInt(3, VLLength::kAuto), false},
        {"a fixed count over an auto one", true, VLLength::lengthWithInt(2, VLLength::kAuto),
         VLLength::lengthWithFloat(0, VLLength::kFixed), false},
        {"auto widths of the same points", false, VLLength::lengthWithInt(5, VLLength::kAuto),
         VLLength::lengthWithFloat(0, VLLength::kAuto), true},
        {"fixed widths of the same points", false, VLLength::lengthWithInt(5, VLLength::kFixed),
         VLLength::lengthWithFloat(0, VLLength::kFixed), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; an equal auto length would otherwise survive and be
        // taken for this case's stored one.
        layout.setColumnCount(std::nullopt);
        layout.setColumnWidth(std::nullopt);
        if (c.count) {
            layout.setColumnCount(c.stored);
            layout.setColumnCount(c.next);
            ASSERT_TRUE(layout.columnCount());
            // In the kept cases the two lengths were made from different numbers, so equality
            // shows which object the layout holds.
            EXPECT_TRUE(layout.columnCount()->isEqualToLength(c.kept ? c.stored : c.next));
        } else {
            layout.setColumnWidth(c.stored);
            layout.setColumnWidth(c.next);
            ASSERT_TRUE(layout.columnWidth());
            EXPECT_TRUE(layout.columnWidth()->isEqualToLength(c.kept ? c.stored : c.next));
        }
    }
    layout.setColumnCount(std::nullopt);
    // An unset count is computed as zero columns, not one.
    EXPECT_EQ(layout.computedColumnCount(), 0);
    layout.setColumnGap(3);
    layout.setLeftGap(4);
    layout.setRightGap(5);
    EXPECT_EQ(layout.columnGap() + layout.leftGap() + layout.rightGap(), 12);
}

TEST_F(MultiColumnLayoutTest, AViewShowsTheCellsInItsBoundsUnderThePinnedHeaders) {
    // Two columns of 180 points, 15 apart, of 100-point cells: item i of a section in column i % 2, row i / 2.
    // Section 0: header [0, 60), cells [60, 1060); section 1: header [1060, 1120), cells from 1120.
    model->sections = {{60.0, true, std::vector<double>(20, 100)}, {60.0, true, std::vector<double>(20, 100)}};
    // 180 + 15 + 180 fills the 375-point width exactly.
    make(2, 180, 15);
    show();
    // Reads the real subviews and not the layout's attributes, so it shows what the view did with
    // them. Hidden tiles are skipped because they are not on show.
    auto shownHeaders = [&] {
        std::map<std::string, Rect> out;
        for (const auto& subview : view->subviews()) {
            if (auto tile = std::dynamic_pointer_cast<HeaderTile>(subview); tile && !tile->isHidden()) {
                out[tile->element] = tile->frame();
            }
        }
        return out;
    };
    // Both ends are included: items(0, 18, 19) gives two paths.
    auto items = [](size_t section, size_t first, size_t last) {
        std::vector<IndexPath> out;
        for (size_t i = first; i <= last; ++i) {
            out.push_back(IndexPath{section, i});
        }
        return out;
    };
    struct Step {
        double offset;
        std::vector<IndexPath> visible;
        double header0;
        double header1;
    };
    // The bounds cover 600 to 1412. In section 0, row 5 spans 560 to 660, so items 10 to 19 show;
    // in section 1, row 2 starts at 1320 and row 3 only at 1420, so items 0 to 5 do.
    std::vector<IndexPath> at600 = items(0, 10, 19);
    for (const IndexPath& path : items(1, 0, 5)) {
        at600.push_back(path);
    }
    // The bounds cover 1030 to 1842. Only section 0's last row, 960 to 1060, still reaches in;
    // section 1's row 7 starts at 1820 and row 8 at 1920, so items 0 to 15 show.
    std::vector<IndexPath> at1030 = items(0, 18, 19);
    for (const IndexPath& path : items(1, 0, 15)) {
        at1030.push_back(path);
    }
    // At 1030 header 0 would cover 1030 to 1090, but header 1 starts at 1060, so it is held at
    // 1060 - 60 = 1000.
    const Step steps[] = {
        {600, at600, 600, 1060},    // section 0's header pinned at the top
        {1030, at1030, 1000, 1060}, // pushed up by section 1's
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        view->setContentOffset(Point(0, step.offset));
        settle();
        // The comparison includes the order: by section, then by item.
        EXPECT_EQ(view->indexPathsForVisibleItems(), step.visible);
        for (const IndexPath& path : step.visible) {
            auto tile = std::dynamic_pointer_cast<Tile>(view->cellForItemAtIndexPath(path));
            ASSERT_TRUE(tile) << text(path);
            EXPECT_EQ(tile->element, text(path));
            // The integer division gives the row. Item 5 of section 1 is in the right column, at
            // 180 + 15 = 195, and in row 2, at 1120 + 200 = 1320.
            EXPECT_EQ(tile->frame(), Rect(path.item() % 2 == 0 ? 0 : 195,
                                          (path.section() == 0 ? 60 : 1120) + 100.0 * (path.item() / 2), 180, 100));
        }
        EXPECT_EQ(shownHeaders(), (std::map<std::string, Rect>{{"header 0", Rect(0, step.header0, 375, 60)},
                                                               {"header 1", Rect(0, step.header1, 375, 60)}}));
    }
    // Items 18 and 19 came after header 0's view, yet the header is drawn over them.
    auto image = WindowSnapshot::image(window);
    ASSERT_TRUE(image);
    // Takes points of the window and turns them into pixels, three to a point. The view is still
    // scrolled to 1030, so y = 10 here is 1040 in the content.
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, white{255, 255, 255, 255};
    // Content y 1040 lies in both header 0, 1000 to 1060, and item 18, 960 to 1060; blue shows
    // that the header is on top.
    EXPECT_EQ(at(50, 10), blue) << "header 0 over item 18";
    EXPECT_EQ(at(250, 20), blue) << "header 0 over item 19";
    // Content y 1090, inside header 1, which spans 1060 to 1120.
    EXPECT_EQ(at(50, 60), green) << "header 1";
    EXPECT_EQ(at(50, 150), red) << "item 1-0";
    // x = 187 lies between the left column's end at 180 and the right one's start at 195, so the
    // root view's white shows through.
    EXPECT_EQ(at(187, 150), white) << "the gap between the columns";
    // Content y 1280 is in section 1's second row, 1220 to 1320, and x = 300 in its right column.
    EXPECT_EQ(at(300, 250), red) << "item 1-3";
    const std::vector<std::string> asked(model->log.begin(), model->log.end());
    // Covers the first layout and both scroll steps: moving a pinned header must not make the view
    // ask the data source for it again.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "header 0"), 1) << "the pinned header's view is kept";
}

} // namespace
