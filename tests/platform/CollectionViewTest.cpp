// Collection views with a data source that keeps its own model: the flow layout's placement and its
// invalidation, cells of the items in the bounds and their reuse, z-indexes and hidden attributes on
// screen, batches of updates and their check, preparations on bounds changes, scrolling to an item, items
// at points, reloads and shrinking content that keep the offset, and supplementary views by kind.

#include "tests/platform/UiTestSupport.h"

#include "platform/testing/ScrollDriver.h"
#include "platform/testing/WindowSnapshot.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Section and item joined by a hyphen, so item 3 of section 0 reads "0-3". The collection view
// writes paths the same way in its messages and recorded updates, which lets expected texts be
// built from this form.
std::string text(const IndexPath& path) {
    return std::to_string(path.section()) + "-" + std::to_string(path.item());
}

Log texts(const std::vector<IndexPath>& paths) {
    Log out;
    for (const IndexPath& path : paths) {
        out.push_back(text(path));
    }
    return out;
}

// Both ends are included: range(0, 0, 8) gives the nine texts 0-0 to 0-8. The form matches
// texts(), so the two can be compared directly.
Log range(size_t section, size_t first, size_t last) {
    Log out;
    for (size_t i = first; i <= last; ++i) {
        out.push_back(text(IndexPath{section, i}));
    }
    return out;
}

// A cell that knows the item it shows and notes when it is prepared for reuse.
class ItemCell : public CollectionViewCell {
public:
    // The cell shares ownership of the log, so it can still write to it however long a reuse queue
    // or a test holds on to the cell.
    explicit ItemCell(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Writes the name the cell still carries from its last use, so the entry tells which item's
    // cell was taken. The name stays in place here, because the data source reads it next to tell
    // a reused cell from a new one.
    void prepareForReuse() override {
        ++reuses;
        log_->push_back("prepareForReuse " + item);
    }
    std::string item;
    int reuses = 0;

private:
    std::shared_ptr<Log> log_;
};

// Two empty types, so that a dynamic cast can tell which registration made a view.
class HeaderView : public CollectionReusableView {};
class FooterView : public CollectionReusableView {};

// The items by section, as names; every cell, supplementary view and display call goes to `log`.
class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    size_t numberOfSectionsInCollectionView(CollectionView&) override { return sections.size(); }
    size_t collectionViewNumberOfItemsInSection(CollectionView&, size_t section) override {
        // A section past the end counts as empty instead of indexing outside the model.
        return section < sections.size() ? sections[section].size() : 0;
    }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& view,
                                                                             const IndexPath& path) override {
        // A queued cell gets its prepareForReuse inside this call, so that entry stands before the
        // "cell" entry in the log.
        auto cell = std::dynamic_pointer_cast<ItemCell>(view.dequeueReusableCell("item", path));
        if (!cell) {
            ADD_FAILURE() << "not an item cell";
            return nullptr;
        }
        // A freshly made cell has an empty name, while one from the queue still holds the name of
        // its last item. This must run before the name is set on the next line, and it relies on
        // items never being named with an empty string.
        log->push_back("cell " + text(path) + (cell->item.empty() ? " new" : " reused"));
        // No range check here: the view must ask for paths that the model has at this moment,
        // which is why tests change the model and tell the view about it together.
        cell->item = sections[path.section()][path.item()];
        if (auto colour = colours.find(cell->item); colour != colours.end()) {
            cell->setBackgroundColor(colour->second);
        }
        return cell;
    }
    std::shared_ptr<CollectionReusableView>
    collectionViewViewForSupplementaryElementOfKind(CollectionView& view, const std::string& kind,
                                                    const IndexPath& path) override {
        log->push_back("view " + kind + " " + text(path));
        auto identifier = viewIdentifiers.find(kind);
        // A kind without an identifier gets no view. The view then logs a message and skips the
        // element, which the "badge" kind in the supplementary view test relies on.
        return identifier == viewIdentifiers.end()
                   ? nullptr
                   : view.dequeueReusableSupplementaryView(kind, identifier->second, path);
    }
    void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath& path) override {
        log->push_back("willDisplay " + text(path));
    }
    void collectionViewDidEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath& path) override {
        log->push_back("didEnd " + text(path));
    }
    std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                   const IndexPath& path) override {
        // With no function set, or when the function returns nothing, the delegate gives no answer
        // and the flow layout falls back to its own item size.
        return size ? size(path) : std::nullopt;
    }
    // Counts the scroll steps the view reports, to be compared with the number of layout
    // preparations or to show that an offset never moved.
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }

    // Items named "s.i" for the given counts.
    void fill(std::vector<size_t> counts) {
        sections.clear();
        for (size_t s = 0; s < counts.size(); ++s) {
            sections.emplace_back();
            for (size_t i = 0; i < counts[s]; ++i) {
                sections.back().push_back(std::to_string(s) + "." + std::to_string(i));
            }
        }
    }
    // Hands over the entries so far and starts afresh. The vector is emptied in place and not
    // replaced, because the cells and the registered factory hold a pointer to this same object.
    // The clear is needed since a moved-from vector has no promised content.
    Log take() {
        Log out = std::move(*log);
        log->clear();
        return out;
    }

    // The model the view reads its counts from. The view keeps counts of its own, so a change here
    // must be followed by a matching update or a reload.
    std::vector<std::vector<std::string>> sections;
    std::function<std::optional<Size>(const IndexPath&)> size;
    std::map<std::string, Color> colours;
    std::map<std::string, std::string> viewIdentifiers; // supplementary kind -> reuse identifier
    std::shared_ptr<Log> log = std::make_shared<Log>();
    int scrolls = 0;
};

// A flow layout that counts its preparations and may answer every bounds change itself.
class CountingFlowLayout : public CollectionViewFlowLayout {
public:
    // Counts the call and then lets the flow layout do its real work, so placement is the same as
    // without the counter.
    void prepareLayout() override {
        ++prepared;
        CollectionViewFlowLayout::prepareLayout();
    }
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override {
        return invalidates ? *invalidates : CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(newBounds);
    }
    int prepared = 0;
    // Empty leaves the decision to the flow layout; true or false replaces it for each bounds
    // change.
    std::optional<bool> invalidates;
};

// A layout that places what the test gives it.
class ScriptedLayout : public CollectionViewLayout {
public:
    // Keeps the given object itself, with its category, kind and index path already set by the
    // factory that made it. The order of the calls is the order in which elements are listed
    // later.
    void add(const std::shared_ptr<CollectionViewLayoutAttributes>& attributes, const Rect& frame, long zIndex = 0,
             bool hidden = false) {
        attributes->setFrame(frame);
        attributes->setZIndex(zIndex);
        attributes->setHidden(hidden);
        elements.push_back(attributes);
    }
    Size collectionViewContentSize() override { return contentSize; }
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
    layoutAttributesForElementsInRect(const Rect& rect) override {
        std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> out;
        // Answers are copies, so a caller that changes one cannot alter the script that later
        // questions are answered from.
        for (const auto& element : elements) {
            if (element->frame().intersects(rect)) {
                out.push_back(element->copy());
            }
        }
        return out;
    }
    std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& path) override {
        for (const auto& element : elements) {
            // The category must be compared too: a header or a footer can carry the same index
            // path as a cell, as 0-0 does in the tests below.
            if (element->representedElementCategory() == CollectionElementCategory::Cell &&
                element->indexPath() == path) {
                return element->copy();
            }
        }
        return nullptr;
    }
    std::shared_ptr<CollectionViewLayoutAttributes>
    layoutAttributesForSupplementaryViewOfKind(const std::string& kind, const IndexPath& path) override {
        for (const auto& element : elements) {
            if (element->representedElementKind() == kind && element->indexPath() == path) {
                return element->copy();
            }
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> elements;
    // Taller than an 812-point view, so there is room to scroll every element out of the bounds.
    Size contentSize = Size(375, 2000);
};

// Sees every animated-or-not offset the view is given.
class RecordingCollectionView : public CollectionView {
public:
    using CollectionView::CollectionView;
    using CollectionView::setContentOffset;
    // Notes the arguments first and then scrolls as usual. Declaring this overload would hide the
    // others of the base class, so the using-declaration above brings them back into view.
    void setContentOffset(Point offset, bool animated) override {
        seen.emplace_back(offset, animated);
        CollectionView::setContentOffset(offset, animated);
    }
    std::vector<std::pair<Point, bool>> seen;
};

class CollectionViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The handler belongs to the class and not to one view, so this covers each view the test
        // makes. Messages are collected instead of leading to the default log line and reload, and
        // expectCellsMatchTheItems() fails if there are any.
        CollectionView::setInconsistencyHandler(
            [this](CollectionView&, const std::string& message) { refusals.push_back(message); });
        root = controller("root");
        window = showWindow(root);
        // White behind the collection view, which the snapshot test reads where a hidden cell
        // would have been.
        root->view()->setBackgroundColor(Color::rgba(1, 1, 1, 1));
    }
    void TearDown() override {
        // The handler captures this fixture and would outlive it, so it has to go back to the
        // default before the fixture is destroyed.
        CollectionView::setInconsistencyHandler(nullptr);
        UiTest::TearDown();
    }
    // A collection view in the window with the items as its data source and delegate, after its first pass.
    void show(std::shared_ptr<CollectionViewLayout> layout, const Rect& frame = Rect(0, 0, 375, 812),
              EdgeInsets inset = EdgeInsets()) {
        // Tests that loop over cases call this repeatedly. The old view leaves the window, so the
        // new one alone takes part in layout and snapshots, and it starts with empty reuse queues.
        if (view) {
            view->removeFromSuperview();
        }
        view = CollectionView::create(frame, std::move(layout));
        adopt(inset);
    }
    // Separate from show() for tests that must build the view themselves, for instance with
    // another class or with more registrations. Expects `view` to be set and not yet in the
    // window.
    void adopt(EdgeInsets inset = EdgeInsets()) {
        // The factory captures the log and not the fixture, so it depends on nothing but the
        // shared log.
        std::shared_ptr<Log> log = items->log;
        view->registerCell("item", [log] { return std::make_shared<ItemCell>(log); });
        // Set before the first layout pass, because the inset narrows the lines: 5 points on each
        // side of a 375-point view leave a content width of 365.
        view->setContentInset(inset);
        view->setDataSource(items);
        view->setDelegate(items);
        root->view()->addSubview(view);
        settle();
    }
    // Full-width items of 100 points with no spacing between lines: item i lies at 100 i.
    std::shared_ptr<CountingFlowLayout> rows() {
        auto layout = std::make_shared<CountingFlowLayout>();
        layout->setMinimumLineSpacing(0);
        items->size = [](const IndexPath&) { return Size(375, 100); };
        return layout;
    }
    // The model agrees with the items, and every shown cell shows its item at the layout's frame.
    void expectCellsMatchTheItems() {
        // The item loop and the lookups below index the model by section, so a wrong section count
        // must stop here. A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_EQ(view->numberOfSections(), items->sections.size());
        for (size_t s = 0; s < items->sections.size(); ++s) {
            EXPECT_EQ(view->numberOfItemsInSection(s), items->sections[s].size()) << s;
        }
        const std::vector<IndexPath> paths = view->indexPathsForVisibleItems();
        // Both lists must be of one length, otherwise a cell could be on screen without a path and
        // the loop below would not meet it.
        EXPECT_EQ(view->visibleCells().size(), paths.size());
        for (const IndexPath& path : paths) {
            auto cell = std::dynamic_pointer_cast<ItemCell>(view->cellForItemAtIndexPath(path));
            ASSERT_TRUE(cell) << text(path);
            EXPECT_EQ(cell->item, items->sections[path.section()][path.item()]) << text(path);
            auto attributes = view->layoutAttributesForItemAtIndexPath(path);
            ASSERT_TRUE(attributes) << text(path);
            EXPECT_EQ(cell->frame(), attributes->frame()) << text(path);
            EXPECT_EQ(cell->superview(), view);
            // The lookup in the other direction: the cell must lead back to the path it was found
            // by.
            EXPECT_EQ(view->indexPathForCell(*cell), path);
        }
        // front() on an empty vector would be undefined, but the streamed part is evaluated just
        // when the check fails, and then there is at least one message.
        EXPECT_TRUE(refusals.empty()) << refusals.front();
    }

    std::shared_ptr<uitest::LoggingController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<CollectionView> view;
    std::shared_ptr<Items> items = std::make_shared<Items>();
    std::vector<std::string> refusals;
};

TEST_F(CollectionViewTest, TheFlowLayoutFillsLinesAndStacksSections) {
    using Sizes = std::vector<std::vector<std::optional<Size>>>; // none: the delegate does not answer
    // The shape of `sizes` also decides the number of sections and items. `frames` has the same
    // shape and is in content coordinates, so section insets are part of the frames while the
    // content inset is not.
    struct Case {
        const char* name;
        CollectionViewScrollDirection direction;
        Rect frame;
        EdgeInsets contentInset, sectionInset;
        double lineSpacing, interitemSpacing;
        Size itemSize;
        Sizes sizes;
        std::vector<std::vector<Rect>> frames;
        Size contentSize;
    };
    const auto vertical = CollectionViewScrollDirection::Vertical;
    const Rect screen(0, 0, 375, 812);
    // Full-width items of seeded heights 0.01 apart: item k lies at the heights above it plus k × 0.01.
    Sizes fullWidth(1);
    std::vector<std::vector<Rect>> fullWidthFrames(1);
    {
        // A fixed seed keeps the generator's numbers the same from run to run. The expected frames
        // are built from the same heights, so the check holds whatever heights the distribution
        // draws.
        std::mt19937 seed(7);
        double above = 0;
        // The gaps are computed as k × 0.01 and kept out of the running sum. With heights 50 and
        // 60, item 2 is expected at 110 + 0.02 = 110.02. A layout that adds each gap in turn may
        // differ in the last digits, hence the tolerance in the checks.
        for (size_t k = 0; k < 30; ++k) {
            const double height = std::uniform_int_distribution<int>(44, 120)(seed);
            fullWidth[0].push_back(Size(375, height));
            fullWidthFrames[0].push_back(Rect(0, above + k * 0.01, 375, height));
            above += height;
        }
    }
    // In the first case 100 + 10 + 50 + 10 + 200 = 370 fits in 375, and the fourth item wraps. The
    // line is 60 high, so the 30-point item sits at (60 - 30) / 2 = 15 and the 20-point one at 20.
    // The next line starts at 60 + 10 = 70. The 5 points left over are not spread between the
    // items. The horizontal case swaps the axes: 80 + 10 + 80 = 170 leaves no room in 200 for 10 +
    // 30 more, so a new column starts at 50 + 10 = 60.
    const Case cases[] = {
        {"delegate sizes, the item size where it does not answer; a line as tall as its tallest item",
         vertical,
         screen,
         {},
         {},
         10,
         10,
         Size(50, 50),
         {{Size(100, 30), Size(50, 60), Size(200, 20), std::nullopt}},
         {{Rect(0, 15, 100, 30), Rect(110, 0, 50, 60), Rect(170, 20, 200, 20), Rect(0, 70, 50, 50)}},
         Size(375, 120)},
        {"full-width items 0.01 apart",
         vertical,
         screen,
         {},
         {},
         0.01,
         0.01,
         Size(50, 50),
         fullWidth,
         fullWidthFrames,
         Size(375, fullWidthFrames[0].back().maxY())},
        {"three to a line inside the content and section insets, then a wrap",
         vertical,
         screen,
         EdgeInsets(0, 5, 0, 5),
         EdgeInsets(10, 15, 10, 15),
         10,
         10,
         Size(105, 40),
         {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
         {{Rect(15, 10, 105, 40), Rect(130, 10, 105, 40), Rect(245, 10, 105, 40), Rect(15, 60, 105, 40),
           Rect(130, 60, 105, 40)}},
         Size(365, 110)},
        {"an item wider than the line gets a line of its own",
         vertical,
         screen,
         {},
         {},
         10,
         10,
         Size(50, 50),
         {{std::nullopt, Size(400, 30), std::nullopt}},
         {{Rect(0, 0, 50, 50), Rect(0, 60, 400, 30), Rect(0, 100, 50, 50)}},
         Size(375, 150)},
        {"sections stacked inside their insets",
         vertical,
         screen,
         {},
         EdgeInsets(5, 0, 5, 0),
         10,
         10,
         Size(50, 50),
         {{std::nullopt, std::nullopt}, {std::nullopt}},
         {{Rect(0, 5, 50, 50), Rect(60, 5, 50, 50)}, {Rect(0, 65, 50, 50)}},
         Size(375, 120)},
        {"horizontal: columns from the top, the narrower items centred",
         CollectionViewScrollDirection::Horizontal,
         Rect(0, 0, 375, 200),
         {},
         {},
         10,
         10,
         Size(50, 50),
         {{Size(50, 80), Size(30, 80), Size(40, 30)}},
         {{Rect(0, 0, 50, 80), Rect(10, 90, 30, 80), Rect(60, 0, 40, 30)}},
         Size(100, 200)},
        {"no sections", vertical, screen, {}, {}, 10, 10, Size(50, 50), {}, {}, Size(375, 0)},
    };
    // More of the arithmetic: with content and section insets a line has 375 - 10 - 30 = 335
    // points, exactly three items of 105 and two gaps of 10. The 400-point item stands alone at
    // 60, and the line after it starts at 60 + 30 + 10 = 100, while the content stays 375 wide.
    // Stacked sections take 5 + 50 + 5 = 60 each, so the second one's item lies at 65.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setScrollDirection(c.direction);
        layout->setSectionInset(c.sectionInset);
        layout->setMinimumLineSpacing(c.lineSpacing);
        layout->setMinimumInteritemSpacing(c.interitemSpacing);
        layout->setItemSize(c.itemSize);
        std::vector<size_t> counts;
        for (const auto& section : c.sizes) {
            counts.push_back(section.size());
        }
        items->fill(counts);
        // The function gets a copy of its own, because it stays in `items` and would outlast the
        // table if a failed assertion left the test early.
        const Sizes sizes = c.sizes;
        items->size = [sizes](const IndexPath& path) { return sizes[path.section()][path.item()]; };
        show(layout, c.frame, c.contentInset);
        EXPECT_EQ(view->contentSize().width, c.contentSize.width);
        // The height is a sum with fractional gaps in one case, so it is compared with a
        // tolerance; the widths are whole numbers and must match exactly.
        EXPECT_NEAR(view->contentSize().height, c.contentSize.height, 1e-9);
        size_t total = 0;
        for (size_t s = 0; s < c.frames.size(); ++s) {
            for (size_t i = 0; i < c.frames[s].size(); ++i, ++total) {
                auto attributes = view->layoutAttributesForItemAtIndexPath(IndexPath{s, i});
                ASSERT_TRUE(attributes) << s << "-" << i;
                const Rect f = attributes->frame(), e = c.frames[s][i];
                // Positions come from sums and get a tolerance, while sizes are passed through
                // from the delegate or the item size and must be equal.
                EXPECT_TRUE(std::abs(f.minX() - e.minX()) < 1e-9 && std::abs(f.minY() - e.minY()) < 1e-9 &&
                            f.size == e.size)
                    << s << "-" << i << ": " << f.minX() << "," << f.minY() << " " << f.width() << "×" << f.height();
            }
        }
        // Asking for the whole content must give each item once and nothing more. With no sections
        // the rectangle has no height and the total is 0.
        EXPECT_EQ(layout->layoutAttributesForElementsInRect(Rect(Point(), view->contentSize())).size(), total);
        // The section just past the last one has no attributes; in the case without sections this
        // is 0-0.
        EXPECT_FALSE(view->layoutAttributesForItemAtIndexPath(IndexPath{c.frames.size(), 0}));
    }

    // Every answer is an object of its own.
    std::shared_ptr<CollectionViewFlowLayout> layout = rows();
    items->fill({3});
    show(layout);
    auto answer = layout->layoutAttributesForElementsInRect(Rect(0, 0, 375, 812));
    ASSERT_EQ(answer.size(), 3u);
    // Changes the answer and asks again. If the layout handed out its stored objects, the second
    // answer would show the altered frame and z-index.
    answer[0]->setFrame(Rect(1, 2, 3, 4));
    answer[0]->setZIndex(5);
    auto again = layout->layoutAttributesForElementsInRect(Rect(0, 0, 375, 812));
    EXPECT_EQ(again[0]->frame(), Rect(0, 0, 375, 100));
    EXPECT_EQ(again[0]->zIndex(), 0);
    // Compares the two pointers and not the frames. Both answers are alive while they are
    // compared, so an equal address could not come from reused memory.
    EXPECT_NE(layout->layoutAttributesForItemAtIndexPath(IndexPath{0, 1}),
              layout->layoutAttributesForItemAtIndexPath(IndexPath{0, 1}));
}

TEST_F(CollectionViewTest, TheFlowLayoutInvalidatesOnlyWhenTheExtentAcrossTheScrollingChanges) {
    // The extent across the scrolling is the width for vertical and the height for horizontal
    // layouts, as it sets how many items fit on a line. Each direction is tried with a moved
    // origin, a change along the scrolling and a change across it.
    struct Case {
        CollectionViewScrollDirection direction;
        Rect newBounds; // the view's bounds are (0, 0, 375, 812)
        bool invalidates;
    };
    const auto vertical = CollectionViewScrollDirection::Vertical;
    const auto horizontal = CollectionViewScrollDirection::Horizontal;
    const Case cases[] = {
        {vertical, Rect(0, 300, 375, 812), false}, {vertical, Rect(0, 0, 375, 500), false},
        {vertical, Rect(0, 0, 300, 812), true},    {horizontal, Rect(300, 0, 375, 812), false},
        {horizontal, Rect(0, 0, 300, 812), false}, {horizontal, Rect(0, 0, 375, 500), true},
    };
    items->fill({20});
    for (const Case& c : cases) {
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setScrollDirection(c.direction);
        show(layout);
        // Asks the layout directly with proposed bounds; the view itself keeps its size, so each
        // case starts from the same bounds.
        EXPECT_EQ(layout->shouldInvalidateLayoutForBoundsChange(c.newBounds), c.invalidates)
            << int(c.direction) << " " << c.newBounds.minX() << "," << c.newBounds.minY() << " " << c.newBounds.width()
            << "×" << c.newBounds.height();
    }

    // Through the view: scrolling and a new height keep the preparation, a new width flows the items again.
    auto layout = std::make_shared<CountingFlowLayout>();
    show(layout); // 50-point items, six to a line of 375
    ASSERT_EQ(layout->prepared, 1);
    // Two changes that must not prepare again: the offset moves the origin, and the new height is
    // along the scrolling.
    view->setContentOffset(Point(0, 40));
    view->setFrame(Rect(0, 0, 375, 600));
    settle();
    EXPECT_EQ(layout->prepared, 1);
    // Six items take 6 × 50 + 5 × 10 = 350 points and a seventh would need 410, so item 6 opens
    // the second line at 50 + 10 = 60.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath(IndexPath{0, 6})->frame(), Rect(0, 60, 50, 50));
    view->setFrame(Rect(0, 0, 300, 600));
    settle();
    EXPECT_EQ(layout->prepared, 2);
    // In 300 points five items take 290 and a sixth would need 350, so now item 5 opens the second
    // line.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath(IndexPath{0, 5})->frame(), Rect(0, 60, 50, 50))
        << "five to a line of 300";
    expectCellsMatchTheItems();
}

TEST_F(CollectionViewTest, ItemsInTheBoundsGetCellsThatAreReusedWhenTheyLeave) {
    items->fill({100});
    show(rows());
    EXPECT_EQ(texts(view->indexPathsForVisibleItems()), range(0, 0, 8)) << "item 8 at 800–900 shows in 812";
    Log shown;
    // The expected order is per item: a cell is asked for and shown before the next one is asked
    // for, and none comes from the queue as nothing has left yet.
    for (size_t i = 0; i <= 8; ++i) {
        shown.push_back("cell 0-" + std::to_string(i) + " new");
        shown.push_back("willDisplay 0-" + std::to_string(i));
    }
    EXPECT_EQ(items->take(), shown);
    expectCellsMatchTheItems();
    // Holding the cells lets the checks below compare objects, so they can tell a reused cell from
    // a new one with the same content.
    const std::vector<std::shared_ptr<CollectionViewCell>> firstCells = view->visibleCells();

    // Leaving items go first, then the coming ones take the cells queued last.
    view->setContentOffset(Point(0, 250));
    settle();
    EXPECT_EQ(texts(view->indexPathsForVisibleItems()), range(0, 2, 10));
    EXPECT_EQ(items->take(), (Log{"didEnd 0-0", "didEnd 0-1", "prepareForReuse 0.1", "cell 0-9 reused",
                                  "willDisplay 0-9", "prepareForReuse 0.0", "cell 0-10 reused", "willDisplay 0-10"}));
    expectCellsMatchTheItems();
    // Item 1 was queued after item 0, so its cell is taken first and serves item 9, the first of
    // the coming items.
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath{0, 9}), firstCells[1]);
    EXPECT_EQ(std::static_pointer_cast<ItemCell>(firstCells[1])->reuses, 1);
    EXPECT_EQ(std::static_pointer_cast<ItemCell>(firstCells[2])->reuses, 0) << "a cell that stayed";
    EXPECT_FALSE(view->cellForItemAtIndexPath(IndexPath{0, 0})) << "visible cells only";

    // An identifier never registered is an error and gets a plain cell that is never queued.
    auto plain = view->dequeueReusableCell("nothing", IndexPath{0, 0});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<ItemCell>(plain));
    EXPECT_EQ(plain->reuseIdentifier(), "");
    EXPECT_EQ(uiLog,
              (Log{"CollectionView: no cell is registered for the identifier \"nothing\"; a plain cell is used"}));
}

TEST_F(CollectionViewTest, AHigherZIndexIsDrawnOverALowerOneAndHiddenAttributesHide) {
    auto layout = std::make_shared<ScriptedLayout>();
    // The frames overlap from 100 to 200 on both axes. The red cell is added first but has the
    // higher z-index, so adding order and drawing order disagree there.
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 0}), Rect(0, 0, 200, 200), 1);
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 1}), Rect(100, 100, 200, 200), 0);
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 2}), Rect(0, 400, 100, 100), 0, true);
    items->sections = {{"red", "blue", "green"}};
    items->colours = {
        {"red", Color::rgba(1, 0, 0, 1)}, {"blue", Color::rgba(0, 0, 1, 1)}, {"green", Color::rgba(0, 1, 0, 1)}};
    show(layout);
    // A hidden element still counts as an item in the bounds and has a cell; that cell is merely
    // not drawn.
    ASSERT_EQ(texts(view->indexPathsForVisibleItems()), range(0, 0, 2));
    EXPECT_EQ(view->subviews().back(), view->cellForItemAtIndexPath(IndexPath{0, 2}))
        << "added in order, so the blue cell lies above the red one among the subviews";
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath{0, 2})->isHidden());
    auto image = WindowSnapshot::image(window);
    ASSERT_TRUE(image);
    // Takes a position in points. The snapshot has three pixels to a point, so (150, 150) reads
    // pixel (450, 450).
    auto at = [&](double x, double y) { return image->bitmap().pixel(int(x * 3), int(y * 3)); };
    EXPECT_EQ(at(150, 150), (Pixel{255, 0, 0, 255})) << "z-index 1 over 0";
    // Inside the blue frame but outside the red one, which shows that the blue cell is drawn at
    // all.
    EXPECT_EQ(at(250, 250), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(50, 450), (Pixel{255, 255, 255, 255})) << "the hidden cell";
}

TEST_F(CollectionViewTest, BatchesKeepTheShownCellsAtTheirNewPositionsAndAskOnlyForNewItems) {
    // A reference into `items`, used by the lambdas of all cases. Each round assigns new content
    // to the same vector, so the reference stays valid.
    auto& s = items->sections;
    // `change` brings the model to its final state before `update` tells the view. `log` is what
    // the data source and the delegate must see, and `recorded` is the view's own list of the
    // calls made on it.
    struct Case {
        const char* name;
        std::function<void()> change; // to the items, before the update
        std::function<void()> update;
        Log log;
        Log recorded;
    };
    // Deletions and the source of a move use positions before the update, insertions and the
    // target of a move those after it. From a, b, c, d the combined case deletes 1 (b), moves 3
    // (d) to 0 and inserts x at 2, which gives d, a, x, c. The d is still at 3 although b goes in
    // the same batch. A reload ends the old cell and asks again, whereas a pure move asks for
    // nothing.
    const Case cases[] = {
        {"insert two",
         [&] {
             s[0].insert(s[0].begin() + 1, {"x", "y"});
         },
         [&] {
             view->insertItems({IndexPath{0, 1}, IndexPath{0, 2}});
         },
         {"cell 0-1 new", "willDisplay 0-1", "cell 0-2 new", "willDisplay 0-2"},
         {"insertItems 0-1,0-2"}},
        {"delete and insert",
         [&] {
             s[0].erase(s[0].begin() + 1);
             s[0].push_back("x");
         },
         [&] {
             view->performBatchUpdates([&] {
                 view->deleteItems({IndexPath{0, 1}});
                 view->insertItems({IndexPath{0, 3}});
             });
         },
         {"didEnd 0-1", "prepareForReuse b", "cell 0-3 reused", "willDisplay 0-3"},
         {"performBatchUpdates", "deleteItems 0-1", "insertItems 0-3"}},
        {"reload",
         [&] { s[0][1] = "B"; },
         [&] {
             view->reloadItems({IndexPath{0, 1}});
         },
         {"didEnd 0-1", "prepareForReuse b", "cell 0-1 reused", "willDisplay 0-1"},
         {"reloadItems 0-1"}},
        {"move",
         [&] { std::rotate(s[0].begin(), s[0].begin() + 1, s[0].end()); },
         [&] {
             view->moveItem(IndexPath{0, 0}, IndexPath{0, 3});
         },
         {},
         {"moveItem 0-0 to 0-3"}},
        {"delete, move and insert in one section",
         [&] {
             s[0] = {"d", "a", "x", "c"};
         },
         [&] {
             view->performBatchUpdates([&] {
                 view->deleteItems({IndexPath{0, 1}});
                 view->moveItem(IndexPath{0, 3}, IndexPath{0, 0});
                 view->insertItems({IndexPath{0, 2}});
             });
         },
         {"didEnd 0-1", "prepareForReuse b", "cell 0-2 reused", "willDisplay 0-2"},
         {"performBatchUpdates", "deleteItems 0-1", "moveItem 0-3 to 0-0", "insertItems 0-2"}},
        {"section insert, in a batch inside a batch",
         [&] {
             s.push_back({"p", "q"});
         },
         [&] {
             view->performBatchUpdates([&] { view->performBatchUpdates([&] { view->insertSections(IndexSet{1}); }); });
         },
         {"cell 1-0 new", "willDisplay 1-0", "cell 1-1 new", "willDisplay 1-1"},
         {"performBatchUpdates", "performBatchUpdates", "insertSections 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = {{"a", "b", "c", "d"}};
        show(rows()); // an empty reuse queue
        items->take();
        const std::vector<std::shared_ptr<CollectionViewCell>> before = view->visibleCells();
        // Taken after the view is shown, so the comparison below covers just the calls that this
        // case makes.
        const size_t recorded = view->recordedUpdates().size();
        c.change();
        c.update();
        // Everything happens in the call: checked, mapped, prepared and laid out, frames set.
        EXPECT_EQ(items->take(), c.log);
        expectCellsMatchTheItems();
        const Log calls = view->recordedUpdates();
        EXPECT_EQ(Log(calls.begin() + static_cast<long>(recorded), calls.end()), c.recorded);
        // A kept item keeps its cell.
        for (const auto& cell : before) {
            const std::string item = std::static_pointer_cast<ItemCell>(cell)->item;
            for (const IndexPath& path : view->indexPathsForVisibleItems()) {
                if (s[path.section()][path.item()] == item) {
                    EXPECT_EQ(view->cellForItemAtIndexPath(path), cell) << item;
                }
            }
        }
        settle();
        EXPECT_TRUE(items->take().empty()) << "the next update cycle has nothing left to do";
    }
}

TEST_F(CollectionViewTest, AnInconsistentBatchIsReportedAndFollowedByAReload) {
    CollectionView::setInconsistencyHandler(nullptr); // the default: a log line and a reload
    auto& s = items->sections;
    // `message` is the part between the "Invalid update: " at the front and the note about the
    // reload at the end, which are added where it is compared.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> update;
        std::string message;
    };
    // The count rule is before + inserted - deleted + moved in - moved out = after; the first case
    // gives 4 + 2 = 6 against 5. An inserted section already brings its items, so none may be
    // inserted into it again. In the third case the counts agree, 4 - 1 = 3, and the repeated path
    // is the complaint. In the last one the counts disagree too, yet the range is reported, so
    // positions are checked first.
    const Case cases[] = {
        {"a count off by one", [&] { s[0].push_back("x"); },
         [&] {
             view->insertItems({IndexPath{0, 4}, IndexPath{0, 5}});
         },
         "invalid number of items in section 0. The section has 5 items after the update and 4 before; the update "
         "inserted 2, deleted 0, moved in 0 and moved out 0"},
        {"an item insert inside an inserted section", [&] { s.push_back({"p"}); },
         [&] {
             view->insertSections(IndexSet{1});
             view->insertItems({IndexPath{1, 0}});
         },
         "attempt to insert item 0 into section 1, which the update inserts or reloads"},
        {"delete and reload of one path", [&] { s[0].erase(s[0].begin() + 1); },
         [&] {
             view->deleteItems({IndexPath{0, 1}});
             view->reloadItems({IndexPath{0, 1}});
         },
         "attempt to delete, reload or move item 1 of section 0 twice"},
        {"a position out of range", [] {},
         [&] {
             view->deleteItems({IndexPath{0, 9}});
         },
         "attempt to delete item 9 of section 0, which has only 4 items before the update"},
    };
    show(rows());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = {{"a", "b", "c", "d"}};
        // One view serves all cases here, so it has to read the restored model before the next
        // change; otherwise its counts would be those of the previous case.
        view->reloadData();
        settle();
        // Leaves the log empty, so the comparison below covers what this case reports and nothing
        // earlier.
        uiLog.clear();
        std::vector<bool> completions;
        c.change();
        view->performBatchUpdates(c.update, [&](bool finished) { completions.push_back(finished); });
        EXPECT_EQ(uiLog, (Log{"CollectionView: Invalid update: " + c.message + "; reloading all data"}));
        EXPECT_EQ(view->recordedUpdates().back(), "reloadData");
        // Even a refused batch does not call its completion inside the call. It comes later, with
        // false, once the settle below has run.
        EXPECT_TRUE(completions.empty());
        settle();
        EXPECT_EQ(completions, (std::vector<bool>{false}));
        expectCellsMatchTheItems();
    }

    // A handler that only records sees the reason and leaves the model as it was.
    CollectionView::setInconsistencyHandler(
        [this](CollectionView&, const std::string& message) { refusals.push_back(message); });
    // The view knows 4 items and the model now has 5, while one deletion would have to give 3. The
    // handler does not reload, so the view keeps its 4 and disagrees with the model from here on.
    s[0].push_back("x");
    view->deleteItems({IndexPath{0, 0}});
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "Invalid update: invalid number of items in section 0. The section has 5 items after the "
                           "update and 4 before; the update inserted 0, deleted 1, moved in 0 and moved out 0");
    EXPECT_EQ(view->numberOfItemsInSection(0), 4u);
}

TEST_F(CollectionViewTest, ABatchBeforeAnyReadTakesTheCountsBeforeItsBlock) {
    items->fill({3});
    // Built without show() on purpose: in the window a layout pass would read the counts, and the
    // case of a first read inside the batch would be lost.
    view = CollectionView::create(Rect(0, 0, 375, 812), rows());
    std::shared_ptr<Log> log = items->log;
    view->registerCell("item", [log] { return std::make_shared<ItemCell>(log); });
    view->setDataSource(items);
    view->setDelegate(items);
    // The view must read its counts before it runs the block. Then 3 + 1 = 4 agrees with the
    // model. Reading them after the block would give 4 before the update, and 4 + 1 = 5 would be
    // refused.
    view->performBatchUpdates([&] {
        items->sections[0].push_back("0.3");
        view->insertItems({IndexPath{0, 3}});
    });
    EXPECT_TRUE(refusals.empty());
    EXPECT_EQ(view->numberOfItemsInSection(0), 4u);
}

TEST_F(CollectionViewTest, AnEmptyBatchPreparesTheLayoutOnceMoreAndCompletesInTheNextTurn) {
    items->fill({30});
    auto layout = rows();
    show(layout);
    ASSERT_EQ(layout->prepared, 1);
    items->take();
    std::vector<bool> completions;
    // No block at all is allowed and counts as an empty batch: the layout is prepared again, but
    // no cell is asked for, shown or ended.
    view->performBatchUpdates(nullptr, [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(layout->prepared, 2) << "prepared at once";
    EXPECT_TRUE(completions.empty()) << "never inside the call";
    settle();
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_EQ(layout->prepared, 2);
    EXPECT_TRUE(items->take().empty());
    expectCellsMatchTheItems();
}

TEST_F(CollectionViewTest, BoundsChangesPrepareTheLayoutOnlyWhenItAsks) {
    items->fill({100});
    // The layout's answer is forced both ways, so the result depends on what the view does with it
    // and not on the flow layout's own rule.
    for (bool invalidates : {true, false}) {
        SCOPED_TRACE(invalidates);
        auto layout = rows();
        layout->invalidates = invalidates;
        show(layout);
        ASSERT_EQ(layout->prepared, 1);
        // `items` is shared by both rounds, so the steps of the first one must not count in the
        // second.
        items->scrolls = 0;
        ScrollDriver(time_).drag(view, Point(0, -600), 0.5, Point(0, 0));
        settle();
        // Makes sure the drag really moved through many steps. Without this the next check could
        // hold with no scrolling at all.
        EXPECT_GT(items->scrolls, 20);
        EXPECT_EQ(layout->prepared, 1 + (invalidates ? items->scrolls : 0)) << "once per scroll step, or never";
        expectCellsMatchTheItems();
    }
}

TEST_F(CollectionViewTest, ScrollingToAnItemPutsItsFrameAtThePositionWithinTheRange) {
    items->fill({100}); // content 10,000 high
    // show() would create a plain collection view, so this one is constructed directly, given its
    // frame and then handed to adopt().
    auto recording = std::make_shared<RecordingCollectionView>(rows());
    recording->setFrame(Rect(0, 0, 375, 812));
    view = recording;
    adopt(EdgeInsets(20, 0, 30, 0));
    using Position = CollectionViewScrollPosition;
    struct Case {
        size_t item;
        unsigned position;
        bool animated;
        double offset;
    };
    // The insets of 20 above and 30 below leave 762 of the 812 points, and positions refer to that
    // part. Item 10 lies from 1000 to 1100: top gives 980, centred 1050 - 20 - 381 = 649, bottom
    // 318. Item 99 at the top would need 9880, but the range ends at 10000 + 30 - 812 = 9218, so
    // it stops there. Item 0 reaches the start of the range, -20.
    const Case cases[] = {
        {10, Position::kTop, false, 1000 - 20},
        {10, Position::kCenteredVertically, false, 1050 - 20 - (812 - 50) / 2.0},
        {10, Position::kBottom, true, 1100 - 812 + 30},
        {99, Position::kTop, false, 10000 + 30 - 812},
        {0, Position::kTop | Position::kLeft, false, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        recording->seen.clear();
        view->scrollToItemAtIndexPath(IndexPath{0, c.item}, c.position, c.animated);
        // Exactly one call, so that a subclass that overrides the setter sees each of these
        // scrolls once, with the final offset and the animation flag as asked.
        ASSERT_EQ(recording->seen.size(), 1u) << "through the overridable setter";
        EXPECT_EQ(recording->seen[0], std::make_pair(Point(0, c.offset), c.animated));
        // Leaves time for the animated case to arrive; the others are at their offset already.
        advanceBy(0.5);
        EXPECT_EQ(view->contentOffset(), Point(0, c.offset));
    }
    expectCellsMatchTheItems();

    recording->seen.clear();
    // One past the last item, then one past the last section. Both are logged and neither reaches
    // the setter, so the offset stays at the -20 of the last case.
    view->scrollToItemAtIndexPath(IndexPath{0, 100}, Position::kTop, false);
    view->scrollToItemAtIndexPath(IndexPath{1, 0}, Position::kTop, false);
    EXPECT_TRUE(recording->seen.empty());
    EXPECT_EQ(view->contentOffset(), Point(0, -20));
    EXPECT_EQ(uiLog, (Log{"CollectionView: cannot scroll to item 0-100, which is out of range",
                          "CollectionView: cannot scroll to item 1-0, which is out of range"}));
}

TEST_F(CollectionViewTest, AnItemAtAPointIsTheOneWhoseFrameHoldsIt) {
    // A header, a gap from 130 to 140 and two overlapping items, so that points on a border, in a
    // gap, on a header and in an overlap can each be tried.
    auto layout = std::make_shared<ScriptedLayout>();
    layout->add(CollectionViewLayoutAttributes::forSupplementaryView("header", IndexPath{0, 0}), Rect(0, 0, 375, 30));
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 0}), Rect(0, 30, 375, 100));
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 1}), Rect(0, 140, 375, 100));
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 2}), Rect(0, 140, 100, 50), 1);
    items->fill({3});
    show(layout);
    struct Case {
        Point point;
        std::optional<IndexPath> item;
    };
    // A frame holds its top edge but not its bottom one: y = 30 is in item 0, while y = 240 is
    // already outside item 1. The header at y = 10 is no item. At (50, 160) both items 1 and 2
    // hold the point and the one with z-index 1 is given; at x = 200 item 2 has ended, so item 1
    // is.
    const Case cases[] = {
        {{10, 50}, IndexPath{0, 0}}, {{10, 30}, IndexPath{0, 0}},  {{10, 135}, std::nullopt},
        {{10, 10}, std::nullopt},    {{50, 160}, IndexPath{0, 2}}, {{200, 160}, IndexPath{0, 1}},
        {{10, 240}, std::nullopt},   {{-1, 50}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view->indexPathForItemAtPoint(c.point), c.item) << c.point.x << "," << c.point.y;
    }
}

TEST_F(CollectionViewTest, ReloadsAndShrinkingContentLeaveTheOffsetAlone) {
    items->fill({100});
    show(rows());
    view->setContentOffset(Point(0, 5000));
    settle();
    ASSERT_EQ(texts(view->indexPathsForVisibleItems()), range(0, 50, 58));
    items->take();
    // Taken after the deliberate jump to 5000, so any later difference would be a move made by the
    // view itself.
    const int scrolls = items->scrolls;

    view->reloadData();
    Log ended;
    for (size_t i = 50; i <= 58; ++i) {
        ended.push_back("didEnd 0-" + std::to_string(i));
    }
    // The reload ends the display of the shown cells within the call and in item order. New cells
    // are not asked for until the next layout pass, so for a moment there are none.
    EXPECT_EQ(items->take(), ended);
    EXPECT_TRUE(view->visibleCells().empty());
    settle();
    EXPECT_EQ(view->contentOffset(), Point(0, 5000));
    EXPECT_EQ(texts(view->indexPathsForVisibleItems()), range(0, 50, 58));
    items->take();

    // The content ends above the offset: the offset stays and nothing shows.
    std::vector<IndexPath> gone;
    // Items 20 to 99 go, among them the nine on screen. The 20 that stay make 20 × 100 = 2000
    // points of content, far above the offset of 5000.
    for (size_t i = 20; i < 100; ++i) {
        gone.push_back(IndexPath{0, i});
    }
    items->sections[0].resize(20);
    view->deleteItems(gone);
    settle();
    EXPECT_EQ(view->contentSize(), Size(375, 2000));
    EXPECT_EQ(view->contentOffset(), Point(0, 5000));
    EXPECT_TRUE(view->visibleCells().empty());
    // The same nine cells end as in the reload, and no new ones follow because no item lies in the
    // bounds any more.
    EXPECT_EQ(items->take(), ended);
    // The same again through a reload: the content shrinks to 1000 points and the offset must
    // still stay.
    items->sections[0].resize(10);
    view->reloadData();
    settle();
    EXPECT_EQ(view->contentOffset(), Point(0, 5000));
    EXPECT_EQ(items->scrolls, scrolls) << "nothing moved the offset";
    expectCellsMatchTheItems();
}

TEST_F(CollectionViewTest, SupplementaryViewsComeFromTheRegistrationsOfTheirKinds) {
    auto layout = std::make_shared<ScriptedLayout>();
    layout->add(CollectionViewLayoutAttributes::forSupplementaryView("header", IndexPath{0, 0}), Rect(0, 0, 375, 30));
    layout->add(CollectionViewLayoutAttributes::forCell(IndexPath{0, 0}), Rect(0, 30, 375, 100));
    layout->add(CollectionViewLayoutAttributes::forSupplementaryView("footer", IndexPath{0, 0}), Rect(0, 130, 375, 20),
                2);
    // This kind has neither a registration nor an identifier, so the data source returns no view
    // for it.
    layout->add(CollectionViewLayoutAttributes::forSupplementaryView("badge", IndexPath{0, 0}), Rect(0, 0, 20, 20));
    items->fill({1});
    items->viewIdentifiers = {{"header", "h"}, {"footer", "f"}};
    // Not built with show(), because the supplementary views must be registered before the first
    // layout pass asks for them, and that pass runs in adopt().
    view = CollectionView::create(Rect(0, 0, 375, 812), layout);
    view->registerSupplementaryView("header", "h", [] { return std::make_shared<HeaderView>(); });
    view->registerSupplementaryView("footer", "f", [] { return std::make_shared<FooterView>(); });
    adopt();
    // The cell comes first, then the supplementary views in the order of their kind names and not
    // in the order the layout lists them.
    EXPECT_EQ(items->take(),
              (Log{"cell 0-0 new", "willDisplay 0-0", "view badge 0-0", "view footer 0-0", "view header 0-0"}));
    EXPECT_EQ(uiLog, (Log{"CollectionView: the data source gave no view for the supplementary element of kind "
                          "\"badge\" at 0-0; it is skipped"}));
    std::shared_ptr<HeaderView> header;
    std::shared_ptr<FooterView> footer;
    // Found by type among the subviews, which also shows that each view was made by the factory
    // registered for its kind.
    for (const auto& subview : view->subviews()) {
        if (auto h = std::dynamic_pointer_cast<HeaderView>(subview)) {
            header = h;
        } else if (auto f = std::dynamic_pointer_cast<FooterView>(subview)) {
            footer = f;
        }
    }
    ASSERT_TRUE(header && footer);
    EXPECT_EQ(view->subviews().size(), 3u) << "the cell, the header and the footer";
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 30));
    EXPECT_EQ(header->reuseIdentifier(), "h");
    EXPECT_EQ(footer->frame(), Rect(0, 130, 375, 20));
    // The z-index from the attributes ends up as the layer's z position, which sets the drawing
    // order apart from the order of the subviews.
    EXPECT_EQ(footer->layer()->zPosition(), 2);
    auto footerAttributes = view->layoutAttributesForSupplementaryElementOfKind("footer", IndexPath{0, 0});
    ASSERT_TRUE(footerAttributes);
    EXPECT_EQ(footerAttributes->frame(), Rect(0, 130, 375, 20));

    // Out of the bounds the views go back to their queues, and come back from them.
    view->setContentOffset(Point(0, 1000));
    settle();
    EXPECT_FALSE(header->superview());
    EXPECT_TRUE(view->subviews().empty());
    view->setContentOffset(Point(0, 0));
    settle();
    // `header` and `footer` still point to the views seen before, so these checks show that the
    // very same objects came back and not new ones of the same class.
    EXPECT_EQ(header->superview(), view);
    EXPECT_EQ(footer->superview(), view);

    uiLog.clear();
    // The identifier "f" is registered, but for the kind "footer". Kind and identifier must both
    // match, so this gives a plain view and a message.
    auto plain = view->dequeueReusableSupplementaryView("header", "f", IndexPath{0, 0});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<FooterView>(plain));
    EXPECT_EQ(uiLog, (Log{"CollectionView: no supplementary view of kind \"header\" is registered for the identifier "
                          "\"f\"; a plain view is used"}));
}

TEST_F(CollectionViewTest, ALayoutKnowsItsCollectionViewWhileItIsAttached) {
    auto first = std::make_shared<CountingFlowLayout>();
    items->fill({3});
    show(first);
    EXPECT_EQ(first->collectionView(), view);
    // The baseline: with the first pass done nothing is pending, so the flag seen after the
    // invalidation must come from it.
    EXPECT_FALSE(view->needsLayout());
    first->invalidateLayout();
    EXPECT_TRUE(view->needsLayout()) << "an invalidation asks for a layout pass";
    settle();
    EXPECT_EQ(first->prepared, 2);

    auto second = std::make_shared<CountingFlowLayout>();
    second->setItemSize(Size(375, 20));
    // The delegate has to stay silent on sizes, or its answer would take the place of the layout's
    // item size of 375 × 20.
    items->size = nullptr;
    view->setCollectionViewLayout(second);
    // The swap takes effect at once for both layouts, before any layout pass: the old one lets go
    // of the view as the new one gets it.
    EXPECT_FALSE(first->collectionView());
    EXPECT_EQ(second->collectionView(), view);
    settle();
    EXPECT_EQ(second->prepared, 1);
    // Three full-width items, one to a line, with the default spacing of 10: 3 × 20 + 2 × 10 = 80.
    EXPECT_EQ(view->contentSize(), Size(375, 80));
    expectCellsMatchTheItems();

    // The parent and the fixture each hold the view, so both must let go before it is destroyed.
    // The layout is still held here and must then report no view, which also shows that a layout
    // does not keep its view alive.
    view->removeFromSuperview();
    view.reset();
    EXPECT_FALSE(second->collectionView());
}

} // namespace
} // namespace platform
