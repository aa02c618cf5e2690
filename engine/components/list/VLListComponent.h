#pragma once
// "list": the scroller for long lists. Its view is a table whose rows host the views of its "cell"
// children and whose section headers are the views of its "header" children; a header opens a new
// section, and cells before the first header form a first section without one.
//
// The section model is kept twice. `sections` belongs to the component thread and changes as children are
// inserted, laid out, moved and removed there. `completedSections` belongs to the main thread and is what
// the table reads. Every change of `sections` reaches the main thread as a UI task of the component
// manager, in queue order, carrying copies of the records it installs (copied when queued, sharing the
// components) and the index paths computed on the component thread; the task applies the same change to
// `completedSections` and then makes the matching table update. Without a table the tasks only update
// `completedSections`, from which the table loads when it is made.
//
// Row moves can be deferred ("reloadInterval"): the main thread queues them and applies them in bursts
// followed by one full reload. Every other task that works on `completedSections` by position first
// applies and drops the queued moves (the component thread's positions already count them) and then, when
// there were any, reloads the table instead of making its own table call.

#include "engine/components/list/VLCellRenderDelegate.h"
#include "engine/components/list/VLHeaderRenderDelegate.h"
#include "engine/components/list/VLListIndexPath.h"
#include "engine/components/scroller/VLScrollerComponent.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class VLCellComponent;
class VLHeaderComponent;
class VLSectionComponent;
class VLTableView;

class VLListComponent : public VLScrollerComponent,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate,
                        public VLCellRenderDelegate,
                        public VLHeaderRenderDelegate {
public:
    using Sections = std::vector<std::shared_ptr<VLSectionComponent>>;

    // The one reuse identifier of the host rows.
    static constexpr const char* kReuseIdentifier = "VLTableViewCell";

    VLListComponent();
    ~VLListComponent() override;

    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // Cells and headers become rows and section headers; refresh, loading and fixed children are the
    // scroller's and the base's; any other child is inserted with its view tree ignored (logged).
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // The (section, row) of the child at a position among the children (a header's row is -1).
    VLListIndexPath indexPathForSubIndex(size_t index);

    // Cell and header reports. All but cellDidRendered come on the component thread.
    void cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) override;
    // Main thread: the first-screen measurement.
    void cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) override;
    void cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) override;
    void cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) override;
    void headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) override;
    void headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) override;

    // The component-thread model (a copy of the array; the records are the model's own).
    Sections sections() const;

    // ---- Model helpers, on whichever model they are given ----
    static std::optional<VLListIndexPath> indexPathForCell(const VLCellComponent* cell, const Sections& sections);
    static std::optional<size_t> indexForHeader(const VLHeaderComponent* header, const Sections& sections);
    // Inserts when the section exists and 0 <= row <= its rows; otherwise logs an error (not for row 0 of a
    // missing section) and changes nothing. Answers whether it inserted.
    static bool insertCell(const std::shared_ptr<VLCellComponent>& cell, const VLListIndexPath& indexPath,
                           Sections& sections);
    // Removes the row when it exists; a path past the section's rows is logged and changes nothing.
    static bool removeCellForIndexPath(const VLListIndexPath& indexPath, Sections& sections);

    // ---- Main thread ----
    // The cell at a table path in completedSections; none (logged) when the section or row is missing.
    std::shared_ptr<VLCellComponent> cellForIndexPath(const platform::IndexPath& indexPath);
    const Sections& completedSections() const;

    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void viewWillUnload() override;
    // Views of cells and headers are hosted by the table, never inserted into the list's view.
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    // Rows are hosted in table cells when the table asks for them; placing a row's view in the table
    // first (after a scan of every sibling for its index) would be undone at once.
    bool _placesLazySubviewItself(const VLComponent& subcomponent) const override;
    // The table computes its own content size.
    void setContentSize(platform::Size size) override;
    // The first screen is measured from rendered rows instead.
    void _handleFirstScreenTime() override;
    // The table pins every header; sticky children are not pinned the scroller's way.
    void addStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    void removeStickyComponent(const std::shared_ptr<VLComponent>& component) override;
    // The scroller's attributes, then the list's present ones.
    void updateAttributes(const platform::Value& attributes) override;

    // ---- Scrolling (VLListComponentScrolling.cpp, main thread) ----
    // The scroller's handling, then "sticky" and "unsticky" on the headers of the sections the first
    // visible row leaves and enters.
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    // Load more also needs the table's row count to have changed since the last one, unless the page
    // re-armed it (resetLoadmore, a new "loadmoreretry").
    bool isNeedLoadMore() override;
    void loadMore() override;
    void resetLoadmore() override;
    void setLoadmoreretry(uint64_t value) override;
    // The rows of all the table's sections (0 without a table).
    int64_t totalNumberOfRows();
    // Scrolls to the row (or section) the component is in, plus the component's place inside its cell;
    // to the snap line when the list snaps. Nothing for content shorter than the table, or for a
    // component in no row or section (logged).
    void scrollToComponent(const std::shared_ptr<VLComponent>& component, double offset, bool animated) override;
    // The offset that puts a row at the snap line: the row under the snap line where the drag started,
    // or its next or previous neighbour as distance and velocity decide (rows that ignore snapping are
    // passed over).
    platform::Point calculateSnapPosition(platform::ScrollView& scrollView, platform::Point velocity,
                                          platform::Point startPosition, platform::Point targetPosition) override;
    // The row after (or before) a path in completedSections, passing over sections without rows; the path
    // itself when there is none.
    platform::IndexPath getNeighbouringIndexPath(const platform::IndexPath& indexPath, bool findNext) const;

    // The table's data source and delegate, answering from completedSections.
    size_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    size_t tableViewNumberOfRowsInSection(platform::TableView& tableView, size_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            const platform::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView, size_t section) override;
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                    size_t section) override;
    void tableViewWillDisplayCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                  const platform::IndexPath& indexPath) override;
    // A recyclable cell's view is unloaded for reuse once its row is no longer shown.
    void tableViewDidEndDisplayingCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                       const platform::IndexPath& indexPath) override;

    // One check of the deferred moves on the main queue after reloadInterval seconds.
    void checkReloadData();

    // ---- Properties ----
    // Main thread.
    std::shared_ptr<VLTableView> tableView() const { return tableView_.lock(); }
    // Seconds; 0 (or less) applies every move at once.
    double reloadInterval() const { return reloadInterval_; }
    // "insert" (the default) or "reload": a row insertion then reloads the whole table.
    const std::string& updataType() const { return updataType_; }
    bool contentAttachBottom() const { return contentAttachBottom_; }
    // A deferred batch is being applied.
    bool isUpdating() const { return isUpdating_; }
    // Read and written by the list's scrolling (load more and the header events).
    int64_t previousLoadMoreRowNumber() const { return previousLoadMoreRowNumber_; }
    void setPreviousLoadMoreRowNumber(int64_t value) { previousLoadMoreRowNumber_ = value; }
    int64_t currentTopVisibleSection() const { return currentTopVisibleSection_; }
    void setCurrentTopVisibleSection(int64_t value) { currentTopVisibleSection_ = value; }

private:
    // What a change keeping the scroll position reads of the table before anything changes.
    struct ScrollAnchor {
        // The first visible row.
        std::optional<platform::IndexPath> top;
        // The part of what a deletion takes away that lay above the content offset.
        double removedAbove = 0;
    };
    // One main-thread change: the model first, then the table.
    struct TableChange {
        // Keep the visible content in place.
        bool keep = false;
        // A deletion's rectangle in the table before the update (rows or a header that go away).
        std::function<platform::Rect(VLTableView& table)> removedRect;
        // Changes completedSections; false when the change does not fit the model (logged).
        std::function<bool(Sections& model)> model;
        std::function<void(VLTableView& table)> table;
        // The vertical correction of a kept scroll position, read once the model changed.
        std::function<double(VLTableView& table, const ScrollAnchor& anchor)> adjustment;
        // Only a cell's fade animates; everything else runs without animation.
        bool animated = false;
        // The table calls as one update.
        bool oneUpdate = false;
        // The scroller's appear and disappear check afterwards.
        bool appear = true;
    };
    // The (section, row) of every child of one child list, every child's position, and where the walk
    // stands after the last child (so that an appended child extends it).
    struct ChildPaths {
        // The children's change count the paths were made for; none until they are made.
        std::optional<uint64_t> changes;
        std::vector<VLListIndexPath> paths;
        std::unordered_map<const VLComponent*, size_t> positions;
        VLListIndexPath end{0, -1};
        bool started = false;
        bool isFor(uint64_t childChanges) const { return changes == childChanges; }
    };

    std::shared_ptr<VLListComponent> self();
    void readListAttributes(const platform::Value& attributes, bool isUpdate);

    // ---- Component thread ----
    const ChildPaths& childPaths();
    // Extends the paths by a child appended to the list they were for.
    void appendChildPath(uint64_t childChanges, const VLComponent* child);
    // Where the cell will be once moved to `index` among the children.
    VLListIndexPath indexPathAfterMove(const VLCellComponent* cell, size_t index);
    // A header inserted before the rows of a first section without one becomes that section's header.
    void adoptFirstSection(const std::shared_ptr<VLHeaderComponent>& header);
    // Inserts a laid-out cell into sections at its path and queues the row insertion.
    void insertLaidOutCell(const std::shared_ptr<VLCellComponent>& cell, const VLListIndexPath& indexPath);
    // Cells laid out past their section's end, inserted once the rows before them have arrived.
    void insertPendingCells();
    void queueUITask(std::function<void()> task);

    // ---- Main thread ----
    void runTableChange(const TableChange& change);
    // Applies the queued moves to completedSections and empties the queue; answers whether there were any.
    bool takeDeferredMoves();
    void runDeferredMoves();
    // The corrections of kept scroll positions for inserted sections and rows.
    // `keptRows`: the rows a split left in the section before (0 without a split).
    double sectionInsertionAdjustment(VLTableView& table, const ScrollAnchor& anchor, size_t section, size_t keptRows);
    double rowInsertionAdjustment(VLTableView& table, const ScrollAnchor& anchor, const platform::IndexPath& path);
    // Moves a row within a model; false (logged) when either path does not fit.
    static bool moveCell(Sections& model, const VLListIndexPath& from, const VLListIndexPath& to);

    // Component-thread state.
    Sections sections_;
    // The cells that sections holds, so that a cell is never inserted twice.
    std::unordered_set<const VLCellComponent*> cellsInSections_;
    std::vector<std::shared_ptr<VLCellComponent>> pendingCells_;
    ChildPaths childPaths_;

    // Main-thread state (the attributes are first read at creation, before any task runs).
    std::weak_ptr<VLTableView> tableView_;
    Sections completedSections_;
    std::vector<std::function<void()>> updates_;
    bool isUpdating_ = false;
    double reloadInterval_ = 0;
    std::string updataType_ = "insert";
    bool contentAttachBottom_ = false;
    int64_t previousLoadMoreRowNumber_ = 0;
    int64_t currentTopVisibleSection_ = 0;
};
