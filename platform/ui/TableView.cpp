/*
 * Keeps a model of section and row heights and shows cells and header views for the part of it
 * inside the bounds. load fills the model from the data source and the delegate; layoutSubviews
 * then retires cells that left, asks for those that came and places the headers. Changes are
 * gathered in a batch, checked against the data source's new counts, and either turned into a new
 * model or handed to the inconsistency handler. Cells dropped by a load or an update are not
 * retired at once: they wait in leaving_ until followBounds runs.
 */
#include "platform/ui/TableView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/UILog.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace platform {

namespace {

constexpr size_t kRecordedUpdates = 1000;

// A refused batch leaves the old model in place, so a full load is what brings the table back in
// step with the data source.
void defaultInconsistencyHandler(TableView& tableView, const std::string& message) {
    UILog::write("TableView: " + message + "; reloading all data");
    tableView.reloadData();
}

// One handler serves all tables. It is returned by reference so that setInconsistencyHandler can
// assign to it.
TableView::InconsistencyHandler& inconsistencyHandler() {
    static TableView::InconsistencyHandler handler = defaultInconsistencyHandler; // main thread only
    return handler;
}

const char* animationName(TableViewRowAnimation animation) {
    switch (animation) {
    case TableViewRowAnimation::Fade:
        return "fade";
    case TableViewRowAnimation::Right:
        return "right";
    case TableViewRowAnimation::Left:
        return "left";
    case TableViewRowAnimation::Top:
        return "top";
    case TableViewRowAnimation::Bottom:
        return "bottom";
    case TableViewRowAnimation::None:
        return "none";
    case TableViewRowAnimation::Middle:
        return "middle";
    case TableViewRowAnimation::Automatic:
        return "automatic";
    }
    // Reached only by a value outside the enumerators, which a cast can produce.
    return "unknown";
}

std::string pathText(const IndexPath& path) {
    return std::to_string(path.section()) + "-" + std::to_string(path.row());
}

// Joins the paths with commas: rows 1 and 2 of section 0 give "0-1,0-2", and an empty list gives
// an empty text.
std::string pathsText(const std::vector<IndexPath>& paths) {
    std::string text;
    for (const IndexPath& path : paths) {
        text += (text.empty() ? "" : ",") + pathText(path);
    }
    return text;
}

std::string sectionsText(const std::vector<size_t>& sections) {
    std::string text;
    for (size_t section : sections) {
        text += (text.empty() ? "" : ",") + std::to_string(section);
    }
    return text;
}

// Heights that are not a number or negative count as 0.
double sanitized(double height) {
    // Infinity becomes 0 as well. With no negative heights the tops never decrease, which the
    // binary searches over sections and rows depend on.
    return std::isfinite(height) && height > 0 ? height : 0;
}

// Edges that only touch do not overlap: a rect from 0 to 100 is outside bounds that start at 100.
bool overlapsVertically(const Rect& rect, const Rect& bounds) {
    return rect.minY() < bounds.maxY() && rect.maxY() > bounds.minY();
}

} // namespace

// Turns heights into offsets from the section's own top, with one entry more than there are rows:
// a header of 20 and two rows of 44 give 20, 64, 108. Row i spans rowTops[i] to rowTops[i + 1], so
// the extra entry spares the last row a special case, and a section without rows still has one
// entry. Must run after any change to the heights.
void TableView::Section::measure() {
    rowTops.resize(rowHeights.size() + 1);
    double y = headerHeight;
    for (size_t i = 0; i < rowHeights.size(); ++i) {
        rowTops[i] = y;
        y += rowHeights[i];
    }
    rowTops[rowHeights.size()] = y;
}

std::shared_ptr<TableView> TableView::create(const Rect& frame) {
    auto view = std::make_shared<TableView>();
    view->setFrame(frame);
    view->panGestureRecognizer();
    return view;
}

TableView::TableView() {
    // A table scrolls vertically even when its rows fit.
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    assertMainThread();
    dataSource_ = std::move(dataSource);
    // A loaded model came from the previous source, so it is marked stale and loaded again by the
    // next layout or query. A table not yet loaded needs nothing here.
    if (loaded_) {
        loaded_ = false;
        setNeedsLayout();
    }
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    assertMainThread();
    delegate_ = delegate;
    std::shared_ptr<TableViewDelegate> strong = delegate.lock();
    // The scroll view part holds its own weak reference to the same object, so scroll events and
    // table questions reach one delegate. If the delegate is already gone, the scroll view gets an
    // empty reference.
    ScrollView::setDelegate(strong ? std::weak_ptr<ScrollViewDelegate>(strong) : std::weak_ptr<ScrollViewDelegate>());
    // Row and header heights come from the delegate, so a new one makes the loaded model stale.
    if (loaded_) {
        loaded_ = false;
        setNeedsLayout();
    }
}

void TableView::record(std::string text) {
    recorded_.push_back(std::move(text));
    // The log is a sliding window: the 1001st entry pushes out the oldest.
    if (recorded_.size() > kRecordedUpdates) {
        recorded_.pop_front();
    }
}

// Loading.

double TableView::askRowHeight(const std::shared_ptr<TableViewDelegate>& delegate, const IndexPath& path) {
    // Without a delegate a row is 44 high; a header then has height 0 and is not shown.
    return sanitized(delegate ? delegate->tableViewHeightForRowAtIndexPath(*this, path) : 44);
}

double TableView::askHeaderHeight(const std::shared_ptr<TableViewDelegate>& delegate, size_t section) {
    return sanitized(delegate ? delegate->tableViewHeightForHeaderInSection(*this, section) : 0);
}

// Asks for the header height and then for each row's height in order, so the cost grows with all
// the rows of the section and not just the visible ones.
TableView::Section TableView::loadSection(size_t section, size_t rows) {
    std::shared_ptr<TableViewDelegate> delegate = this->delegate();
    Section model;
    model.headerHeight = askHeaderHeight(delegate, section);
    model.rowHeights.resize(rows);
    for (size_t row = 0; row < rows; ++row) {
        model.rowHeights[row] = askRowHeight(delegate, IndexPath{section, row});
    }
    model.measure();
    return model;
}

void TableView::load() {
    // The calls below run data source and delegate code, which may drop the last outside reference
    // to the table; this one keeps it alive until the end. It also means the table has to be owned
    // by a shared_ptr.
    std::shared_ptr<View> keep = shared_from_this();
    // Set before the data source is asked, so that a geometry query made from inside its answer
    // does not start a second load.
    loaded_ = true;
    std::vector<Section> sections;
    if (std::shared_ptr<TableViewDataSource> source = dataSource()) {
        size_t count = source->numberOfSectionsInTableView(*this);
        sections.reserve(count);
        for (size_t s = 0; s < count; ++s) {
            sections.push_back(loadSection(s, source->tableViewNumberOfRowsInSection(*this, s)));
        }
    }
    // The new model is built aside and swapped in whole; until here, queries made by the callbacks
    // still see the old sections.
    sections_ = std::move(sections);
    placeSections();
    // Whatever was shown belongs to the data before the load.
    for (auto& [path, cell] : shownCells_) {
        // The old path goes with the cell, because the delegate is later told which row stopped
        // being displayed, and that path may mean another row, or none, in the new model.
        leaving_.emplace_back(std::move(cell), path);
    }
    shownCells_.clear();
    for (auto& [section, header] : shownHeaders_) {
        if (header) {
            header->removeFromSuperview();
        }
    }
    shownHeaders_.clear();
}

void TableView::ensureLoaded() {
    if (!loaded_) {
        load();
        // The load dropped the shown cells and headers, so a layout has to follow to fill the
        // table again.
        setNeedsLayout();
    }
}

// Stacks the sections from 0 down: heights of 100, 0 and 50 give tops 0, 100 and 100. Rows keep
// offsets from their section, so a section can shift without its rows being measured again.
void TableView::placeSections() {
    double y = 0;
    for (Section& section : sections_) {
        section.top = y;
        y += section.height();
    }
    syncContentSize();
}

// Runs on each layout too, since the width follows the bounds while the height comes from the
// model. An unchanged size is not set again.
void TableView::syncContentSize() {
    double height = sections_.empty() ? 0 : sections_.back().top + sections_.back().height();
    Size size(bounds().size.width, height);
    if (contentSize() != size) {
        setContentSize(size);
    }
}

void TableView::reloadData() {
    assertMainThread();
    record("reloadData");
    // The model is new when this returns, so geometry queries are right at once; the cells follow
    // at the next layout, unless a query such as visibleCells brings them in sooner.
    load();
    setNeedsLayout();
}

// Geometry.

size_t TableView::numberOfSections() {
    ensureLoaded();
    return sections_.size();
}

size_t TableView::numberOfRowsInSection(size_t section) {
    ensureLoaded();
    return section < sections_.size() ? sections_[section].rowHeights.size() : 0;
}

Rect TableView::rectForSection(size_t section) {
    ensureLoaded();
    if (section >= sections_.size()) {
        return Rect::null();
    }
    return Rect(0, sections_[section].top, bounds().size.width, sections_[section].height());
}

Rect TableView::rectForHeaderInSection(size_t section) {
    ensureLoaded();
    if (section >= sections_.size()) {
        return Rect::null();
    }
    return Rect(0, sections_[section].top, bounds().size.width, sections_[section].headerHeight);
}

// Does no range check: the section and row have to exist in the current model.
Rect TableView::rowRect(size_t section, size_t row) const {
    const Section& s = sections_[section];
    return Rect(0, s.top + s.rowTops[row], bounds().size.width, s.rowHeights[row]);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) {
    ensureLoaded();
    if (indexPath.length() != 2 || indexPath.section() >= sections_.size() ||
        indexPath.row() >= sections_[indexPath.section()].rowHeights.size()) {
        return Rect::null();
    }
    return rowRect(indexPath.section(), indexPath.row());
}

// Finds the first section whose end lies strictly below y, or the section count if there is none.
// With tops 0, 100, 100 and heights 100, 0, 50, y = 100 gives 2: a section that ends exactly at y
// is passed over, and so is the empty one. The search needs section ends that never decrease.
size_t TableView::firstSectionEndingAfter(double y) const {
    auto it = std::partition_point(sections_.begin(), sections_.end(),
                                   [y](const Section& s) { return s.top + s.height() <= y; });
    return static_cast<size_t>(it - sections_.begin());
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    ensureLoaded();
    if (point.x < 0 || point.x >= bounds().size.width) {
        return std::nullopt;
    }
    size_t s = firstSectionEndingAfter(point.y);
    // A point above the first section still finds section 0, so its top has to be checked as well.
    if (s >= sections_.size() || point.y < sections_[s].top) {
        return std::nullopt;
    }
    const Section& section = sections_[s];
    double local = point.y - section.top;
    if (local < section.headerHeight || section.rowHeights.empty()) {
        return std::nullopt;
    }
    // The last row whose top is at or above the point; rows of no height hold no point.
    auto it = std::upper_bound(section.rowTops.begin(), section.rowTops.end() - 1, local);
    // The header test above ensures local is at least rowTops[0], so the search never returns the
    // first entry and the subtraction cannot wrap. With tops 20, 64, 64 and an end of 108, a point
    // at 64 gives row 2, past the row of no height.
    size_t row = static_cast<size_t>(it - section.rowTops.begin()) - 1;
    if (local >= section.rowTops[row + 1]) {
        return std::nullopt;
    }
    return IndexPath{s, row};
}

// Lists the rows that cross the bounds in ascending path order, which followBounds relies on for
// its binary search. It reads the model as it stands and does not load.
std::vector<IndexPath> TableView::visibleRows() const {
    std::vector<IndexPath> rows;
    const Rect b = bounds();
    const double top = b.minY(), bottom = b.maxY();
    if (b.size.height <= 0) {
        return rows;
    }
    for (size_t s = firstSectionEndingAfter(top); s < sections_.size() && sections_[s].top < bottom; ++s) {
        const Section& section = sections_[s];
        const double localTop = top - section.top, localBottom = bottom - section.top;
        // The first row whose end lies below the top.
        auto first = std::upper_bound(section.rowTops.begin() + 1, section.rowTops.end(), localTop);
        // The search runs over row ends, which sit one entry after their tops, hence the minus
        // one. With rowTops 20, 64, 108 and localTop 70, the first end below is 108 at entry 2, so
        // the walk starts at row 1. If no end qualifies, the row equals the row count and the loop
        // does not run.
        for (size_t row = static_cast<size_t>(first - section.rowTops.begin()) - 1;
             row < section.rowHeights.size() && section.rowTops[row] < localBottom; ++row) {
            if (section.rowTops[row + 1] > localTop) {
                rows.push_back(IndexPath{s, row});
            }
        }
    }
    return rows;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLoaded();
    return visibleRows();
}

bool TableView::isRowVisibleAtIndexPath(const IndexPath& indexPath) {
    ensureLoaded();
    const Rect b = bounds();
    if (b.size.height <= 0 || indexPath.length() != 2 || indexPath.section() >= sections_.size()) {
        return false;
    }
    const Section& section = sections_[indexPath.section()];
    const size_t row = indexPath.row();
    if (row >= section.rowHeights.size()) {
        return false;
    }
    // visibleRows' own tests for one row, in its arithmetic: the section ends below the top and starts
    // above the bottom, and so does the row. Tops and ends never decrease, so passing them is the same as
    // being reached by that walk.
    const double top = b.minY(), bottom = b.maxY();
    if (section.top + section.height() <= top || section.top >= bottom) {
        return false;
    }
    const double localTop = top - section.top, localBottom = bottom - section.top;
    return section.rowTops[row + 1] > localTop && section.rowTops[row] < localBottom;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureLoaded();
    // The bounds may have moved since the last layout, so the shown cells are brought up to date
    // before they are listed. This can call the data source and the delegate.
    followBounds();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    cells.reserve(shownCells_.size());
    for (const auto& [path, cell] : shownCells_) {
        cells.push_back(cell);
    }
    return cells;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
    ensureLoaded();
    followBounds();
    auto it = shownCells_.find(indexPath);
    return it == shownCells_.end() ? nullptr : it->second;
}

// Answers from the last layout and does not lay out headers itself. Null means either that the
// header is not shown or that the delegate gave no view for it.
std::shared_ptr<View> TableView::headerViewForSection(size_t section) {
    ensureLoaded();
    auto it = shownHeaders_.find(section);
    return it == shownHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuseQueues_.find(identifier);
    // A queue stays in the map after its last cell is taken, so an empty one has to be tested for
    // as well as an absent one. The caller makes a new cell when it gets null.
    if (it == reuseQueues_.end() || it->second.empty()) {
        return nullptr;
    }
    std::shared_ptr<TableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    return cell;
}

// Showing cells and headers.

void TableView::retire(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path) {
    cell->removeFromSuperview();
    cell->prepareForReuse();
    if (!cell->reuseIdentifier().empty()) {
        reuseQueues_[cell->reuseIdentifier()].push_back(cell);
    }
    if (std::shared_ptr<TableViewDelegate> delegate = this->delegate()) {
        delegate->tableViewDidEndDisplayingCell(*this, *cell, path);
    }
}

// Makes shownCells_ match the visible rows. Leavers are retired before new rows are asked for, so
// a cell that scrolls out at one edge can be dequeued for the row that comes in at the other
// within the same pass.
void TableView::followBounds() {
    std::shared_ptr<View> keep = shared_from_this();
    const std::vector<IndexPath> visible = visibleRows();
    // Rows that left, first: those deleted, reloaded or reloaded away, then those scrolled out.
    std::vector<std::pair<std::shared_ptr<TableViewCell>, IndexPath>> leaving = std::move(leaving_);
    leaving_.clear();
    for (auto it = shownCells_.begin(); it != shownCells_.end();) {
        if (!std::binary_search(visible.begin(), visible.end(), it->first)) {
            leaving.emplace_back(std::move(it->second), it->first);
            it = shownCells_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [cell, path] : leaving) {
        retire(cell, path);
    }
    // Then the rows that came, in order, each under the header views.
    std::shared_ptr<TableViewDataSource> source;
    std::shared_ptr<TableViewDelegate> delegate;
    std::shared_ptr<View> lowestHeader;
    // The first header in subview order is the lowest one, so a cell inserted below it is below
    // the other headers too.
    for (const auto& subview : subviews()) {
        auto header = std::find_if(shownHeaders_.begin(), shownHeaders_.end(),
                                   [&](const auto& entry) { return entry.second == subview; });
        if (header != shownHeaders_.end()) {
            lowestHeader = subview;
            break;
        }
    }
    for (const IndexPath& path : visible) {
        if (shownCells_.count(path)) {
            continue;
        }
        // The source and delegate are fetched at the first missing row, so a pass that brings in
        // no rows does not lock them. Without a source the remaining rows stay without cells.
        if (!source) {
            source = dataSource();
            delegate = this->delegate();
            if (!source) {
                return;
            }
        }
        std::shared_ptr<TableViewCell> cell = source->tableViewCellForRowAtIndexPath(*this, path);
        if (!cell) {
            UILog::write("TableView: the data source gave no cell for row " + std::to_string(path.row()) +
                         " of section " + std::to_string(path.section()) + "; the row stays empty");
            // The plain cell is stored like any other, so the data source is not asked again on
            // every pass while the row stays visible.
            cell = TableViewCell::create();
        }
        cell->setFrame(rowRect(path.section(), path.row()));
        // Stored before the delegate is told, so that a cellForRowAtIndexPath call from the
        // delegate finds this cell instead of asking for the row again.
        shownCells_[path] = cell;
        if (delegate) {
            delegate->tableViewWillDisplayCell(*this, *cell, path);
        }
        if (lowestHeader) {
            insertSubviewBelow(cell, lowestHeader);
        } else {
            addSubview(cell);
        }
    }
}

// Gives the section under the visible top, which lies below the bounds' top by the content inset.
// There is none when the table is pulled down past its first section or scrolled past its last.
std::optional<size_t> TableView::sectionAtVisibleTop() const {
    const double top = bounds().minY() + contentInset().top;
    size_t s = firstSectionEndingAfter(top);
    if (s >= sections_.size() || sections_[s].top > top) {
        return std::nullopt;
    }
    return s;
}

Rect TableView::placedHeaderRect(size_t section, std::optional<size_t> pinnedSection) const {
    const Section& s = sections_[section];
    double y = s.top;
    if (pinnedSection == section) {
        const double top = bounds().minY() + contentInset().top;
        const double end = s.top + s.height();
        // The pinned header follows the visible top but stays inside its section. For a section
        // from 100 to 300 with a header of 20, a top of 150 puts it at 150, while a top of 290
        // holds it at 280, so it is pushed out as the section ends.
        y = std::max(s.top, std::min(top, end - s.headerHeight));
    }
    return Rect(0, y, bounds().size.width, s.headerHeight);
}

void TableView::layoutHeaders() {
    const Rect b = bounds();
    const std::optional<size_t> pinned = sectionAtVisibleTop();
    // A set, so the pinned section can be considered a second time without being listed twice, and
    // the delegate is asked in section order.
    std::set<size_t> showing;
    auto consider = [&](size_t s) {
        if (sections_[s].headerHeight > 0 && overlapsVertically(placedHeaderRect(s, pinned), b)) {
            showing.insert(s);
        }
    };
    if (b.size.height > 0) {
        for (size_t s = firstSectionEndingAfter(b.minY()); s < sections_.size() && sections_[s].top < b.maxY(); ++s) {
            consider(s);
        }
        if (pinned) {
            consider(*pinned);
        }
    }
    for (auto it = shownHeaders_.begin(); it != shownHeaders_.end();) {
        if (!showing.count(it->first)) {
            if (it->second) {
                it->second->removeFromSuperview();
            }
            it = shownHeaders_.erase(it);
        } else {
            ++it;
        }
    }
    std::shared_ptr<TableViewDelegate> delegate = this->delegate();
    for (size_t s : showing) {
        auto it = shownHeaders_.find(s);
        if (it == shownHeaders_.end()) {
            std::shared_ptr<View> header = delegate ? delegate->tableViewViewForHeaderInSection(*this, s) : nullptr;
            // A null answer is stored too, so the delegate is asked once while the header stays in
            // range and not on each layout.
            it = shownHeaders_.emplace(s, header).first;
            if (header) {
                addSubview(header);
            }
        }
        if (it->second) {
            it->second->setFrame(placedHeaderRect(s, pinned));
        }
    }
}

void TableView::layoutSubviews() {
    // The order matters: the model has to be loaded before the content size and the visible rows
    // are taken from it, and followBounds has to drop paths that are no longer visible before
    // rowRect is used on the rest.
    ScrollView::layoutSubviews();
    if (!loaded_) {
        load();
    }
    syncContentSize();
    followBounds();
    for (const auto& [path, cell] : shownCells_) {
        // Cells that stayed are placed again too, since an update may have moved their rows or the
        // width may have changed.
        cell->setFrame(rowRect(path.section(), path.row()));
    }
    layoutHeaders();
}

// Updates.

void TableView::beginUpdates() {
    assertMainThread();
    record("beginUpdates");
    // Calls nest, and only the outermost one starts a new batch; inner ones add to it.
    if (updateDepth_++ == 0) {
        batch_ = Batch();
    }
}

void TableView::endUpdates() {
    assertMainThread();
    record("endUpdates");
    if (updateDepth_ == 0) {
        UILog::write("TableView: endUpdates without beginUpdates was ignored");
        return;
    }
    if (--updateDepth_ == 0) {
        // The batch is moved out and the member cleared before it is applied, so a callback that
        // opens another batch during the update starts from an empty one.
        Batch batch = std::move(batch_);
        batch_ = Batch();
        apply(batch);
    }
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (completion) {
        // Inside an outer beginUpdates the completion joins the outer batch, so it waits for the
        // outermost endUpdates and gets that batch's result.
        batch_.completions.push_back(std::move(completion));
    }
    if (updates) {
        updates();
    }
    endUpdates();
}

// Inside a batch the change is only noted. Outside one it is applied at once as a batch of its
// own, so the data source must already report the new counts: inserting one row into three needs
// an answer of 4 at the time of the call.
void TableView::addToBatch(const std::function<void(Batch&)>& change) {
    assertMainThread();
    if (updateDepth_ > 0) {
        change(batch_);
        return;
    }
    Batch own;
    change(own);
    apply(own);
}

void TableView::insertSections(const IndexSet& sections, TableViewRowAnimation animation) {
    // The animation goes into the record text only; the batch keeps just the indexes. The entry is
    // written before the change is tried, so refused updates are recorded too.
    record("insertSections " + sectionsText(sections.indexes()) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        for (size_t s : sections.indexes()) {
            b.changes.insertedSections.push_back(s);
        }
    });
}

void TableView::deleteSections(const IndexSet& sections, TableViewRowAnimation animation) {
    record("deleteSections " + sectionsText(sections.indexes()) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        for (size_t s : sections.indexes()) {
            b.changes.deletedSections.push_back(s);
        }
    });
}

void TableView::reloadSections(const IndexSet& sections, TableViewRowAnimation animation) {
    record("reloadSections " + sectionsText(sections.indexes()) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        for (size_t s : sections.indexes()) {
            b.changes.reloadedSections.push_back(s);
        }
    });
}

void TableView::moveSection(size_t section, size_t newSection) {
    record("moveSection " + std::to_string(section) + " to " + std::to_string(newSection));
    addToBatch([&](Batch& b) { b.changes.movedSections.emplace_back(section, newSection); });
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    record("insertRows " + pathsText(indexPaths) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        b.changes.insertedItems.insert(b.changes.insertedItems.end(), indexPaths.begin(), indexPaths.end());
    });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    record("deleteRows " + pathsText(indexPaths) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        b.changes.deletedItems.insert(b.changes.deletedItems.end(), indexPaths.begin(), indexPaths.end());
    });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    record("reloadRows " + pathsText(indexPaths) + " " + animationName(animation));
    addToBatch([&](Batch& b) {
        b.changes.reloadedItems.insert(b.changes.reloadedItems.end(), indexPaths.begin(), indexPaths.end());
    });
}

void TableView::moveRowAtIndexPath(const IndexPath& indexPath, const IndexPath& newIndexPath) {
    record("moveRow " + pathText(indexPath) + " to " + pathText(newIndexPath));
    addToBatch([&](Batch& b) { b.changes.movedItems.emplace_back(indexPath, newIndexPath); });
}

void TableView::setInconsistencyHandler(InconsistencyHandler handler) {
    assertMainThread();
    // An empty handler restores the default, so apply always has something to call.
    inconsistencyHandler() = handler ? std::move(handler) : InconsistencyHandler(defaultInconsistencyHandler);
}

// Returns whether the batch was accepted. Completions get the same answer and are queued on the
// main run loop, so they do not run inside this call, even after a refusal.
bool TableView::apply(const Batch& batch) {
    std::shared_ptr<View> keep = shared_from_this();
    bool applied = true;
    if (!loaded_) {
        // Before the first load there is nothing to update: the data source's state is loaded as it is.
        load();
        setNeedsLayout();
    } else if (std::optional<std::string> refusal = applyChecked(batch)) {
        applied = false;
        // Called through a copy, so that a handler which installs another one does not destroy
        // itself while it runs.
        InconsistencyHandler handler = inconsistencyHandler();
        handler(*this, *refusal);
    }
    for (const auto& completion : batch.completions) {
        RunLoop::main()->perform([completion, applied] { completion(applied); });
    }
    return applied;
}

// The update itself: the batch is checked against the old model and the data source's new counts, and
// only then is the new model built, so that a refused update changes nothing.
std::optional<std::string> TableView::applyChecked(const Batch& batch) {
    const size_t oldCount = sections_.size();
    std::shared_ptr<TableViewDataSource> source = dataSource();
    std::vector<size_t> rowsBefore(oldCount);
    for (size_t s = 0; s < oldCount; ++s) {
        rowsBefore[s] = sections_[s].rowHeights.size();
    }
    BatchUpdate::Plan plan;
    // A data source that is gone counts as one with no sections, and the batch is checked against
    // that.
    const size_t sectionsAfter = source ? source->numberOfSectionsInTableView(*this) : 0;
    auto rowsAfter = [&](size_t s) { return source ? source->tableViewNumberOfRowsInSection(*this, s) : 0; };
    if (auto refusal = batch.changes.check(plan, rowsBefore, sectionsAfter, rowsAfter, {"row", "rows", "table"})) {
        return refusal;
    }

    // Heights are asked only for inserted and reloaded rows and sections; every other row keeps its height.
    std::shared_ptr<TableViewDelegate> delegate = this->delegate();
    const size_t newCount = plan.sectionsAfter();
    std::vector<Section> sections(newCount);
    // Here j is a section's index after the update and i its index before. Each new section is
    // loaded afresh, taken whole, or put together row by row from the old model.
    for (size_t j = 0; j < newCount; ++j) {
        if (plan.isFresh(j)) {
            sections[j] = loadSection(j, plan.itemCountsAfter()[j]);
            continue;
        }
        const size_t i = plan.oldSection(j);
        Section& section = sections[j];
        section.headerHeight = sections_[i].headerHeight;
        if (plan.isUntouched(j)) {
            // No moved row is read from it (its rows would be leaving), so it can be taken whole.
            section.rowHeights = std::move(sections_[i].rowHeights);
            section.rowTops = std::move(sections_[i].rowTops);
            continue;
        }
        // Each entry tells where the new row comes from. If heights were 44, 60, 80, and the
        // middle row is deleted and one inserted at the front, the sources are a new row, old row
        // 0 and old row 2: the delegate is asked for the first, and 44 and 80 are copied.
        const std::vector<BatchUpdate::Source> rows = plan.sources(j);
        section.rowHeights.resize(rows.size());
        for (size_t row = 0; row < rows.size(); ++row) {
            const BatchUpdate::Source& from = rows[row];
            section.rowHeights[row] = from.isInserted() || from.reloaded
                                          ? askRowHeight(delegate, IndexPath{j, row})
                                          : sections_[from.section].rowHeights[from.item];
        }
        section.measure();
    }
    sections_ = std::move(sections);
    // Sections taken whole still carry their old tops, and their row offsets stay valid once the
    // tops are set anew.
    placeSections();

    // The shown cells keep their rows at the new paths; those of deleted and reloaded rows (and of deleted
    // and reloaded sections) leave at the next layout with their old paths.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> shown;
    for (auto& [path, cell] : shownCells_) {
        if (std::optional<IndexPath> after = plan.newIndexPath(path)) {
            shown.emplace(*after, std::move(cell));
        } else {
            leaving_.emplace_back(std::move(cell), path);
        }
    }
    shownCells_ = std::move(shown);
    std::map<size_t, std::shared_ptr<View>> headers;
    for (auto& [s, header] : shownHeaders_) {
        const size_t after = plan.newSection(s);
        // A header view survives only if its section does. A reloaded section loses its view here,
        // and the next layout asks the delegate for a new one.
        if (after != BatchUpdate::kNone && !plan.isFresh(after)) {
            headers.emplace(after, std::move(header));
        } else if (header) {
            header->removeFromSuperview();
        }
    }
    shownHeaders_ = std::move(headers);
    // The next layout retires the leavers, asks for cells of newly visible rows and moves the kept
    // ones to their new places.
    setNeedsLayout();
    return std::nullopt;
}

} // namespace platform
