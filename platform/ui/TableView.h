#pragma once
// A table view in the plain style: one column of rows in sections, each section with an optional header
// that stays at the top edge while the rows of its section scroll under it. The data source gives the
// counts and the cells, the delegate exact heights, header views and display calls. The table shows
// cells only for the rows inside its bounds, takes them back into a reuse queue when their rows leave,
// and applies updates (in batches) after checking that the data source's new counts agree with them.
//
// Heights are exact: the first load (the first layout or read) and reloadData ask every count and height
// once; an update asks the counts and the heights only of what it inserts or reloads. Updates change the
// geometry at once; their animations are recorded, not played. Nothing an update does moves the content
// offset.
//
// Main thread only.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/IndexSet.h"
#include "platform/ui/BatchUpdate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class TableView;

// How an update would animate its rows (the platform's numbers). Recorded only.
enum class TableViewRowAnimation {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100,
};

// Stored only: rows are not separated by lines here.
enum class TableViewCellSeparatorStyle {
    None = 0,
    SingleLine = 1,
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual size_t numberOfSectionsInTableView(TableView& tableView) { return 1; }
    virtual size_t tableViewNumberOfRowsInSection(TableView& tableView, size_t section) = 0;
    // The cell for a row that comes into view, typically a dequeued one.
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                          const IndexPath& indexPath) = 0;
};

// The table's delegate is also its scroll view's delegate.
class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    virtual double tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) { return 44; }
    // No header unless the height is above 0.
    virtual double tableViewHeightForHeaderInSection(TableView& tableView, size_t section) { return 0; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& tableView, size_t section) {
        return nullptr;
    }
    virtual void tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
    // The path is the one the cell was shown at (a deleted row's old path).
    virtual void tableViewDidEndDisplayingCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
};

class TableView : public ScrollView {
public:
    // Told of an update whose counts do not agree with the data source's (or that names rows or sections
    // out of range, or one twice); the update is not applied.
    using InconsistencyHandler = std::function<void(TableView& tableView, const std::string& message)>;

    static std::shared_ptr<TableView> create(const Rect& frame = Rect());
    TableView();
    ~TableView() override;

    // Both weak. Setting either makes the next layout or read load everything again.
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // Stored only: heights are always exact, sections have no padding above their headers, and rows are
    // neither separated nor selectable here.
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height) { estimatedRowHeight_ = height; }
    double estimatedSectionHeaderHeight() const { return estimatedSectionHeaderHeight_; }
    void setEstimatedSectionHeaderHeight(double height) { estimatedSectionHeaderHeight_ = height; }
    double estimatedSectionFooterHeight() const { return estimatedSectionFooterHeight_; }
    void setEstimatedSectionFooterHeight(double height) { estimatedSectionFooterHeight_ = height; }
    double sectionHeaderTopPadding() const { return sectionHeaderTopPadding_; }
    void setSectionHeaderTopPadding(double padding) { sectionHeaderTopPadding_ = padding; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { separatorStyle_ = style; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

    // Asks every count and height again; the shown cells go back to the queue and the rows in view are
    // asked for again at the next layout.
    void reloadData();

    // Geometry, in the table's content space (the first read loads). Rows and sections out of range
    // answer 0, the null rectangle or none.
    size_t numberOfSections();
    size_t numberOfRowsInSection(size_t section);
    Rect rectForSection(size_t section);
    // Where the header lies in the content, not where it is pinned.
    Rect rectForHeaderInSection(size_t section);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    // The row whose rectangle holds the point; none in a header, past the last row or beside the table.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    // The rows that lie (partly) inside the bounds, in order, from the geometry alone.
    std::vector<IndexPath> indexPathsForVisibleRows();
    // Whether the row is among indexPathsForVisibleRows, answered without listing them.
    bool isRowVisibleAtIndexPath(const IndexPath& indexPath);
    // The shown cells, in row order; reading them (or one of them) brings them up to the bounds first.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // The cell of a shown row, or none.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    // The shown header view of a section, or none.
    std::shared_ptr<View> headerViewForSection(size_t section);

    // A queued cell with the identifier, taken out of the queue, or none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Updates. Between beginUpdates and endUpdates (nested: applied at the outermost end) the calls below
    // make one update; outside, each call is its own. Deletes and reloads name rows and sections as they
    // were before the update, inserts as they are after it, moves from before to after. An update before
    // the first load only loads.
    void beginUpdates();
    void endUpdates();
    // The changes as one update; the completion runs in a later turn with whether it was applied.
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool finished)> completion = nullptr);
    void insertSections(const IndexSet& sections, TableViewRowAnimation animation);
    void deleteSections(const IndexSet& sections, TableViewRowAnimation animation);
    void reloadSections(const IndexSet& sections, TableViewRowAnimation animation);
    void moveSection(size_t section, size_t newSection);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath);

    // Process-wide. The default handler writes the message to UILog and reloads all data; null puts it back.
    static void setInconsistencyHandler(InconsistencyHandler handler);

    // The update calls made on this table, oldest first, as texts ("insertRows 0-1,0-2 fade",
    // "beginUpdates", "reloadData", "moveRow 0-1 to 2-0"); the latest 1,000 are kept.
    std::vector<std::string> recordedUpdates() const { return {recorded_.begin(), recorded_.end()}; }

    // Brings the shown cells and header views up to the bounds and frames them all.
    void layoutSubviews() override;

private:
    struct Section {
        double top = 0; // in the content
        double headerHeight = 0;
        std::vector<double> rowHeights;
        // rowTops[i]: row i's top from the section's top (the header included); one more entry, the end.
        std::vector<double> rowTops;
        double height() const { return rowTops.empty() ? headerHeight : rowTops.back(); }
        void measure();
    };
    struct Batch {
        BatchUpdate changes;
        std::vector<std::function<void(bool)>> completions;
    };

    void record(std::string text);
    void ensureLoaded();
    void load();
    Section loadSection(size_t section, size_t rows);
    double askRowHeight(const std::shared_ptr<TableViewDelegate>& delegate, const IndexPath& path);
    double askHeaderHeight(const std::shared_ptr<TableViewDelegate>& delegate, size_t section);
    void placeSections();
    void syncContentSize();
    // Applies the batch, or refuses it with the handler's message; answers whether it was applied.
    bool apply(const Batch& batch);
    std::optional<std::string> applyChecked(const Batch& batch);
    void addToBatch(const std::function<void(Batch&)>& change);
    // The shown cells follow the bounds: rows that left go back to the queue, rows that came get cells.
    void followBounds();
    void retire(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path);
    void layoutHeaders();
    // Where a section's header sits: pinned at the visible top for the section there, else at its place.
    Rect placedHeaderRect(size_t section, std::optional<size_t> pinnedSection) const;
    std::optional<size_t> sectionAtVisibleTop() const;
    // The first section whose end lies below y.
    size_t firstSectionEndingAfter(double y) const;
    std::vector<IndexPath> visibleRows() const;
    Rect rowRect(size_t section, size_t row) const;

    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double estimatedRowHeight_ = -1; // the platform's "automatic"
    double estimatedSectionHeaderHeight_ = -1;
    double estimatedSectionFooterHeight_ = -1;
    double sectionHeaderTopPadding_ = -1;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;

    bool loaded_ = false;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> shownCells_;
    // Cells whose rows were deleted or reloaded, or all of them after reloadData: they go back to the
    // queue at the next layout or read, with the paths they were shown at.
    std::vector<std::pair<std::shared_ptr<TableViewCell>, IndexPath>> leaving_;
    // Header views by section; a section asked for none keeps an empty entry while its header shows.
    std::map<size_t, std::shared_ptr<View>> shownHeaders_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuseQueues_;

    int updateDepth_ = 0;
    Batch batch_;
    std::deque<std::string> recorded_;
};

} // namespace platform
