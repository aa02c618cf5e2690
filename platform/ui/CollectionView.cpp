/*
 * Shows the elements that a layout places inside the bounds, with views asked of the data source
 * and recycled through queues. A layout pass loads the item counts if needed, prepares the layout
 * if it is invalid, retires the views that left and then fills in those that came. The counts in
 * itemCounts_ are a snapshot: they change on a reload or when a batch of updates agrees with the
 * data source, so the data source must report its changes through one of these. Callbacks can
 * re-enter the view, so state is settled before they are called.
 */
#include "platform/ui/CollectionView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/UILog.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The record of update calls keeps this many entries; the oldest is dropped first.
constexpr size_t kRecordedUpdates = 1000;

void defaultInconsistencyHandler(CollectionView& collectionView, const std::string& message) {
    UILog::write("CollectionView: " + message + "; reloading all data");
    collectionView.reloadData();
}

// One handler serves all collection views. It sits in a function so that it is made on first use,
// whatever the order of static initialisation.
CollectionView::InconsistencyHandler& inconsistencyHandler() {
    static CollectionView::InconsistencyHandler handler = defaultInconsistencyHandler; // main thread only
    return handler;
}

// Item 3 of section 1 reads "1-3". Both indexes are read, so the path needs a section and an item.
std::string pathText(const IndexPath& path) {
    return std::to_string(path.section()) + "-" + std::to_string(path.item());
}

std::string pathsText(const std::vector<IndexPath>& paths) {
    std::string text;
    for (const IndexPath& path : paths) {
        text += (text.empty() ? "" : ",") + pathText(path);
    }
    return text;
}

std::string sectionsText(const IndexSet& sections) {
    std::string text;
    for (size_t section : sections.indexes()) {
        text += (text.empty() ? "" : ",") + std::to_string(section);
    }
    return text;
}

} // namespace

std::shared_ptr<CollectionView> CollectionView::create(const Rect& frame,
                                                       std::shared_ptr<CollectionViewLayout> layout) {
    auto view = std::make_shared<CollectionView>(std::move(layout));
    // The layout is attached before the frame is set, because setFrame asks the layout about the
    // new bounds.
    view->attachLayout();
    view->setFrame(frame);
    view->panGestureRecognizer();
    return view;
}

// A null layout is replaced here and refused in setCollectionViewLayout, so layout_ is never null
// and the other methods use it without a check.
CollectionView::CollectionView(std::shared_ptr<CollectionViewLayout> layout) : layout_(std::move(layout)) {
    if (!layout_) {
        UILog::write("CollectionView: made without a layout; it gets one that places nothing");
        layout_ = std::make_shared<CollectionViewLayout>();
    }
}

CollectionView::~CollectionView() = default;

void CollectionView::record(std::string text) {
    recorded_.push_back(std::move(text));
    if (recorded_.size() > kRecordedUpdates) {
        recorded_.pop_front();
    }
}

// The layout.

// A view made by std::make_shared cannot hand itself to its layout while it is being made, so the layout
// is attached at the first use that needs it.
void CollectionView::attachLayout() {
    // The layout holds its view weakly, so the two do not keep each other alive.
    if (layout_->collectionView_.lock().get() == this) {
        return;
    }
    if (auto self = std::static_pointer_cast<CollectionView>(weak_from_this().lock())) {
        layout_->collectionView_ = self;
    }
}

const std::shared_ptr<CollectionViewLayout>& CollectionView::collectionViewLayout() {
    attachLayout();
    return layout_;
}

// The shown views stay where they are until the next layout pass, which matches them by index path
// against what the new layout places and moves or retires them.
void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    assertMainThread();
    if (!layout) {
        UILog::write("CollectionView: a null layout was refused; the layout stays");
        return;
    }
    if (layout == layout_) {
        return;
    }
    // The old layout's back pointer is cleared only if it still names this view; another view may
    // have attached the same layout since.
    if (layout_->collectionView_.lock().get() == this) {
        layout_->collectionView_.reset();
    }
    layout_ = std::move(layout);
    attachLayout();
    layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::prepareLayoutIfNeeded() {
    attachLayout();
    ensureModel();
    // A local owner keeps the layout alive if a callback replaces layout_ during the call. The
    // other methods that call into the layout do the same.
    std::shared_ptr<CollectionViewLayout> layout = layout_;
    if (!layout->invalid_) {
        return;
    }
    // Cleared before the call, so that a layout which queries this view while preparing does not
    // start a second preparation.
    layout->invalid_ = false;
    layout->prepareLayout();
    // The content size can be asked only after prepareLayout, and the scroll limits follow from
    // it.
    setContentSize(layout->collectionViewContentSize());
}

// Must run before the bounds change, so that the layout can compare the new bounds with the
// current ones.
void CollectionView::boundsWillChange(const Rect& newBounds) {
    attachLayout();
    std::shared_ptr<CollectionViewLayout> layout = layout_;
    if (layout->shouldInvalidateLayoutForBoundsChange(newBounds)) {
        layout->invalidateLayout();
    }
}

void CollectionView::setContentOffset(Point offset) {
    assertMainThread();
    // An offset that is not finite or does not change anything is not shown to the layout; the
    // base class still receives it.
    if (std::isfinite(offset.x) && std::isfinite(offset.y) && offset != contentOffset()) {
        boundsWillChange(Rect(offset, bounds().size));
    }
    ScrollView::setContentOffset(offset);
}

void CollectionView::setFrame(const Rect& frame) {
    assertMainThread();
    // The bounds size that the frame gives, by the layer's rule (through the inverse of a transform).
    Size size = frame.standardized().size;
    AffineTransform linear = transform();
    linear.tx = linear.ty = 0;
    // With a scale of 2, a frame of 200 by 100 gives bounds of 100 by 50. Translation is dropped
    // above because it does not affect size, and a transform without an inverse leaves the frame's
    // size as it is.
    if (!linear.isIdentity() && linear.isInvertible()) {
        size = Rect(0, 0, size.width, size.height).applying(linear.inverted()).size;
    }
    // A pure move of the frame leaves the bounds as they were, so the layout is not asked.
    if (size != bounds().size) {
        boundsWillChange(Rect(bounds().origin, size));
    }
    ScrollView::setFrame(frame);
}

// The data source, the delegate and the model.

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    assertMainThread();
    // Setting the same object again keeps the shown views and the counts. Two expired or empty
    // pointers also compare equal.
    if (dataSource.lock() == dataSource_.lock()) {
        dataSource_ = std::move(dataSource);
        return;
    }
    // Retiring cells calls the delegate, which may drop the last outside reference to this view;
    // this one holds it until the method ends.
    std::shared_ptr<View> keep = shared_from_this();
    dataSource_ = std::move(dataSource);
    // Cells of the old data source leave the screen but go to the reuse queues, since the
    // registrations belong to this view and not to the data source.
    retireAll();
    modelLoaded_ = false;
    itemCounts_.clear();
    collectionViewLayout()->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    assertMainThread();
    std::shared_ptr<CollectionViewDelegate> strong = delegate.lock();
    const bool changed = strong != delegate_.lock();
    delegate_ = std::move(delegate);
    // The scroll view base gets the same object for its own callbacks, or an empty pointer when
    // there is no delegate.
    ScrollView::setDelegate(strong ? std::weak_ptr<ScrollViewDelegate>(strong) : std::weak_ptr<ScrollViewDelegate>());
    if (changed) {
        // Layouts may take their sizes from the delegate.
        collectionViewLayout()->invalidateLayout();
    }
}

// Loads the counts on first need and then answers from the snapshot until a reload or a new data
// source clears modelLoaded_. Without a data source there are no sections.
void CollectionView::ensureModel() {
    if (modelLoaded_) {
        return;
    }
    // Set before the data source is asked, so that a data source which reads the counts from
    // within its answer does not start the loading again.
    modelLoaded_ = true;
    itemCounts_.clear();
    if (std::shared_ptr<CollectionViewDataSource> source = dataSource()) {
        const size_t sections = source->numberOfSectionsInCollectionView(*this);
        itemCounts_.resize(sections);
        for (size_t s = 0; s < sections; ++s) {
            itemCounts_[s] = source->collectionViewNumberOfItemsInSection(*this, s);
        }
    }
}

size_t CollectionView::numberOfSections() {
    assertMainThread();
    ensureModel();
    return itemCounts_.size();
}

size_t CollectionView::numberOfItemsInSection(size_t section) {
    assertMainThread();
    ensureModel();
    return section < itemCounts_.size() ? itemCounts_[section] : 0;
}

bool CollectionView::isItemInRange(const IndexPath& indexPath) {
    ensureModel();
    // The length is tested first, because section and item are meaningful only for a path of two
    // indexes.
    return indexPath.length() == 2 && indexPath.section() < itemCounts_.size() &&
           indexPath.item() < itemCounts_[indexPath.section()];
}

// Retires everything shown and forgets the counts; the data source is asked again at the next
// need, not here.
void CollectionView::reloadData() {
    assertMainThread();
    record("reloadData");
    std::shared_ptr<View> keep = shared_from_this();
    retireAll();
    modelLoaded_ = false;
    itemCounts_.clear();
    if (batchDepth_ > 0) {
        // The changes collected so far no longer have counts to be checked against, so the batch
        // skips its check and ends as a plain relayout.
        batch_.reloaded = true;
    }
    collectionViewLayout()->invalidateLayout();
    setNeedsLayout();
}

// Reuse.

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    assertMainThread();
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                               ViewFactory factory) {
    assertMainThread();
    viewFactories_[{kind, identifier}] = std::move(factory);
}

// Takes the cell retired last from the identifier's queue, and calls the factory only when the
// queue is empty. A cell for an unregistered identifier carries no identifier, so it is dropped
// when it leaves instead of being queued.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier,
                                                                        const IndexPath& indexPath) {
    assertMainThread();
    (void)indexPath;
    auto registration = cellFactories_.find(identifier);
    if (registration == cellFactories_.end()) {
        UILog::write("CollectionView: no cell is registered for the identifier \"" + identifier +
                     "\"; a plain cell is used");
        return CollectionViewCell::create();
    }
    if (auto queue = cellQueues_.find(identifier); queue != cellQueues_.end() && !queue->second.empty()) {
        std::shared_ptr<CollectionViewCell> cell = std::move(queue->second.back());
        // Taken off the queue before prepareForReuse, so that a nested dequeue cannot hand out the
        // same cell.
        queue->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    // An empty factory or one that returns null gives a plain cell, which still gets the
    // identifier below and is reused like the others.
    std::shared_ptr<CollectionViewCell> cell = registration->second ? registration->second() : nullptr;
    if (!cell) {
        cell = CollectionViewCell::create();
    }
    cell->reuseIdentifier_ = identifier;
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& identifier,
                                                                                         const IndexPath& indexPath) {
    assertMainThread();
    (void)indexPath;
    // Supplementary views are queued by kind and identifier together, so a header and a footer
    // with the same identifier never share views.
    const std::pair<std::string, std::string> key(kind, identifier);
    auto registration = viewFactories_.find(key);
    if (registration == viewFactories_.end()) {
        UILog::write("CollectionView: no supplementary view of kind \"" + kind +
                     "\" is registered for the identifier \"" + identifier + "\"; a plain view is used");
        return CollectionReusableView::create();
    }
    if (auto queue = viewQueues_.find(key); queue != viewQueues_.end() && !queue->second.empty()) {
        std::shared_ptr<CollectionReusableView> view = std::move(queue->second.back());
        queue->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    std::shared_ptr<CollectionReusableView> view = registration->second ? registration->second() : nullptr;
    if (!view) {
        view = CollectionReusableView::create();
    }
    view->reuseIdentifier_ = identifier;
    return view;
}

// The delegate hears of the cell after it has left its superview but before it is queued, so a
// dequeue made from that callback cannot return the cell it is being told about.
void CollectionView::retireCell(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& indexPath) {
    cell->removeFromSuperview();
    if (std::shared_ptr<CollectionViewDelegate> delegate = this->delegate()) {
        delegate->collectionViewDidEndDisplayingCell(*this, *cell, indexPath);
    }
    if (!cell->reuseIdentifier().empty()) {
        cellQueues_[cell->reuseIdentifier()].push_back(cell);
    }
}

void CollectionView::retireSupplementaryView(const std::shared_ptr<CollectionReusableView>& view,
                                             const std::string& kind) {
    if (!view) {
        return; // an element that got none
    }
    view->removeFromSuperview();
    if (!view->reuseIdentifier().empty()) {
        viewQueues_[{kind, view->reuseIdentifier()}].push_back(view);
    }
}

void CollectionView::retireAll() {
    // The maps are emptied before any callback runs, so a delegate that asks for the visible cells
    // finds none instead of half-retired ones.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> cells = std::move(shownCells_);
    std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> views = std::move(shownViews_);
    shownCells_.clear();
    shownViews_.clear();
    for (const auto& [path, cell] : cells) {
        retireCell(cell, path);
    }
    for (const auto& [key, view] : views) {
        retireSupplementaryView(view, key.kind);
    }
}

// The layout pass.

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    std::shared_ptr<View> keep = shared_from_this();
    prepareLayoutIfNeeded();
    std::shared_ptr<CollectionViewLayout> layout = layout_;

    // The elements in the bounds; of two answers for one element the later holds.
    std::map<IndexPath, std::shared_ptr<CollectionViewLayoutAttributes>> cells;
    std::map<SupplementaryKey, std::shared_ptr<CollectionViewLayoutAttributes>> views;
    // The answer is filtered and keyed first, with no view touched yet. Cells are checked against
    // the counts because the data source must not be asked for an item it does not have;
    // supplementary elements are not, as a layout may place them at paths that name no item.
    for (auto& attributes : layout->layoutAttributesForElementsInRect(bounds())) {
        if (!attributes) {
            continue;
        }
        const IndexPath& path = attributes->indexPath();
        if (attributes->representedElementCategory() == CollectionElementCategory::Cell) {
            if (!isItemInRange(path)) {
                UILog::write("CollectionView: the layout placed item " + pathText(path) +
                             ", which is out of range; it is skipped");
                continue;
            }
            cells[path] = std::move(attributes);
        } else {
            views[SupplementaryKey{attributes->representedElementKind(), path}] = std::move(attributes);
        }
    }

    // The views of elements that left go first, so that those coming can reuse them.
    std::vector<std::pair<std::shared_ptr<CollectionViewCell>, IndexPath>> leavingCells;
    // Leaving views are first collected and taken out of the maps, and retired only afterwards:
    // the delegate callback in retireCell could otherwise change the map under the loop.
    for (auto it = shownCells_.begin(); it != shownCells_.end();) {
        if (!cells.count(it->first)) {
            leavingCells.emplace_back(std::move(it->second), it->first);
            it = shownCells_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::pair<std::shared_ptr<CollectionReusableView>, std::string>> leavingViews;
    for (auto it = shownViews_.begin(); it != shownViews_.end();) {
        if (!views.count(it->first)) {
            leavingViews.emplace_back(std::move(it->second), it->first.kind);
            it = shownViews_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [cell, path] : leavingCells) {
        retireCell(cell, path);
    }
    for (const auto& [view, kind] : leavingViews) {
        retireSupplementaryView(view, kind);
    }

    std::shared_ptr<CollectionViewDataSource> source = dataSource();
    std::shared_ptr<CollectionViewDelegate> delegate = this->delegate();
    for (const auto& [path, attributes] : cells) {
        // An element already shown keeps its view and only takes the new attributes. The data
        // source is not asked again, so changed content needs reloadItems or reloadData.
        if (auto shown = shownCells_.find(path); shown != shownCells_.end()) {
            shown->second->applyLayoutAttributes(*attributes);
            continue;
        }
        if (!source) {
            break;
        }
        std::shared_ptr<CollectionViewCell> cell = source->collectionViewCellForItemAtIndexPath(*this, path);
        if (!cell) {
            UILog::write("CollectionView: the data source gave no cell for item " + pathText(path) +
                         "; the item stays empty");
            cell = CollectionViewCell::create();
        }
        // The cell has its frame and is in shownCells_ before the delegate hears of it, so a
        // lookup by path or by cell works inside that callback.
        cell->applyLayoutAttributes(*attributes);
        shownCells_[path] = cell;
        addSubview(cell);
        if (delegate) {
            delegate->collectionViewWillDisplayCell(*this, *cell, path);
        }
    }
    for (const auto& [key, attributes] : views) {
        if (auto shown = shownViews_.find(key); shown != shownViews_.end()) {
            if (shown->second) {
                shown->second->applyLayoutAttributes(*attributes);
            }
            continue;
        }
        if (!source) {
            break;
        }
        // An element the data source gives no view is skipped, and not asked again while it stays shown.
        std::shared_ptr<CollectionReusableView> view =
            source->collectionViewViewForSupplementaryElementOfKind(*this, key.kind, key.indexPath);
        // A null view is stored too. The entry marks the element as asked; it goes when the
        // element leaves the bounds, and the data source is asked again on its return.
        shownViews_[key] = view;
        if (!view) {
            UILog::write("CollectionView: the data source gave no view for the supplementary element of kind \"" +
                         key.kind + "\" at " + pathText(key.indexPath) + "; it is skipped");
            continue;
        }
        view->applyLayoutAttributes(*attributes);
        addSubview(view);
    }
}

// Queries.

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) {
    assertMainThread();
    // Attributes exist only after the layout is prepared, so a query may load the counts and
    // prepare the layout ahead of the next layout pass.
    prepareLayoutIfNeeded();
    if (!isItemInRange(indexPath)) {
        return nullptr;
    }
    std::shared_ptr<CollectionViewLayout> layout = layout_;
    return layout->layoutAttributesForItemAtIndexPath(indexPath);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionView::layoutAttributesForSupplementaryElementOfKind(const std::string& kind, const IndexPath& indexPath) {
    assertMainThread();
    prepareLayoutIfNeeded();
    std::shared_ptr<CollectionViewLayout> layout = layout_;
    return layout->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
}

// Paths come in ascending order, by section and then item, because the map is sorted; visibleCells
// walks the same map and so gives the cells in matching order.
std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> paths;
    paths.reserve(shownCells_.size());
    for (const auto& [path, cell] : shownCells_) {
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    cells.reserve(shownCells_.size());
    for (const auto& [path, cell] : shownCells_) {
        cells.push_back(cell);
    }
    return cells;
}

// Finds shown cells only: an item outside the bounds as of the last layout pass gives null even if
// it exists.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) const {
    auto it = shownCells_.find(indexPath);
    return it == shownCells_.end() ? nullptr : it->second;
}

// Compares addresses, one shown cell after another; a retired cell is not found.
std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [path, shown] : shownCells_) {
        if (shown.get() == &cell) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
    assertMainThread();
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        return std::nullopt;
    }
    prepareLayoutIfNeeded();
    std::shared_ptr<CollectionViewLayout> layout = layout_;
    std::shared_ptr<CollectionViewLayoutAttributes> best;
    // The layout is asked for a square of 1 by 1 at the point and may answer with neighbours, so
    // each frame is tested against the point itself.
    for (const auto& attributes : layout->layoutAttributesForElementsInRect(Rect(point.x, point.y, 1, 1))) {
        if (!attributes || attributes->representedElementCategory() != CollectionElementCategory::Cell ||
            !attributes->frame().contains(point) || !isItemInRange(attributes->indexPath())) {
            continue;
        }
        // Where cells overlap, the highest z-index wins; among equals the first that the layout
        // named stays.
        if (!best || attributes->zIndex() > best->zIndex()) {
            best = attributes;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->indexPath();
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& indexPath, unsigned position, bool animated) {
    assertMainThread();
    if (!isItemInRange(indexPath)) {
        UILog::write("CollectionView: cannot scroll to item " + pathText(indexPath) + ", which is out of range");
        return;
    }
    // This also prepares the layout, which brings the content size up to date before the offset
    // limits are read below.
    std::shared_ptr<CollectionViewLayoutAttributes> attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes) {
        UILog::write("CollectionView: the layout does not place item " + pathText(indexPath) + "; nothing scrolls");
        return;
    }
    using Position = CollectionViewScrollPosition;
    const Rect frame = attributes->frame();
    const Rect b = bounds();
    const EdgeInsets inset = contentInset();
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    Point offset = contentOffset();
    // The area inside the insets is where the item is placed.
    if (position & Position::kTop) {
        offset.y = frame.minY() - inset.top;
    } else if (position & Position::kCenteredVertically) {
        // With a height of 100, insets of 10 and 20 and an item centred at y = 200, the offset is
        // 200 − 10 − 35 = 155. The item's centre then shows at 45, midway between 10 and 80.
        offset.y = frame.midY() - inset.top - (b.height() - inset.top - inset.bottom) / 2;
    } else if (position & Position::kBottom) {
        // An item ending at y = 220 in a height of 100 with a bottom inset of 20 gives 140, so it
        // ends at 80, just above the inset.
        offset.y = frame.maxY() - b.height() + inset.bottom;
    }
    if (position & (Position::kTop | Position::kCenteredVertically | Position::kBottom)) {
        // Items near an end of the content cannot reach the wanted place, and the offset stops at
        // the limit. If the limits cross, the minimum wins.
        offset.y = std::max(min.y, std::min(offset.y, max.y));
    }
    if (position & Position::kLeft) {
        offset.x = frame.minX() - inset.left;
    } else if (position & Position::kCenteredHorizontally) {
        offset.x = frame.midX() - inset.left - (b.width() - inset.left - inset.right) / 2;
    } else if (position & Position::kRight) {
        offset.x = frame.maxX() - b.width() + inset.right;
    }
    if (position & (Position::kLeft | Position::kCenteredHorizontally | Position::kRight)) {
        offset.x = std::max(min.x, std::min(offset.x, max.x));
    }
    setContentOffset(offset, animated);
}

// Updates.

void CollectionView::setInconsistencyHandler(InconsistencyHandler handler) {
    assertMainThread();
    // An empty function restores the default, so the stored handler can always be called.
    inconsistencyHandler() = handler ? std::move(handler) : InconsistencyHandler(defaultInconsistencyHandler);
}

// Changes made inside the function are only collected; they are checked and applied together when
// the outermost call's function returns. The data source must have reached its final state by
// then.
void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    assertMainThread();
    record("performBatchUpdates");
    if (batchDepth_ > 0) {
        // An inner batch joins the outer one.
        if (completion) {
            batch_.completions.push_back(std::move(completion));
        }
        if (updates) {
            updates();
        }
        return;
    }
    std::shared_ptr<View> keep = shared_from_this();
    attachLayout();
    // The counts before the batch, when nothing has read them yet.
    ensureModel();
    batch_ = PendingBatch();
    if (completion) {
        batch_.completions.push_back(std::move(completion));
    }
    ++batchDepth_;
    if (updates) {
        updates();
    }
    --batchDepth_;
    // The batch is taken out and the depth is back to zero before it is applied, so an update made
    // from one of the callbacks forms a batch of its own.
    PendingBatch batch = std::move(batch_);
    batch_ = PendingBatch();
    applyBatch(std::move(batch));
}

// Outside a batch, a single change is a whole batch and is checked at once, so the data source
// must have changed before the call. Inside one, the change is only added and the order of calls
// does not alter the positions it names.
void CollectionView::addToBatch(const std::function<void(BatchUpdate&)>& change) {
    assertMainThread();
    if (batchDepth_ > 0) {
        change(batch_.changes);
        return;
    }
    std::shared_ptr<View> keep = shared_from_this();
    attachLayout();
    ensureModel();
    PendingBatch batch;
    change(batch.changes);
    applyBatch(std::move(batch));
}

void CollectionView::applyBatch(PendingBatch batch) {
    std::shared_ptr<View> keep = shared_from_this();
    bool finished = true;
    // After a reload inside the batch the old views are already retired, so the collected changes
    // are ignored and only the relayout below is left.
    if (!batch.reloaded) {
        std::shared_ptr<CollectionViewDataSource> source = dataSource();
        const size_t sectionsAfter = source ? source->numberOfSectionsInCollectionView(*this) : 0;
        auto itemsAfter = [&](size_t s) { return source ? source->collectionViewNumberOfItemsInSection(*this, s) : 0; };
        BatchUpdate::Plan plan;
        // With 3 items before, one delete and two inserts agree only with a data source that now
        // has 4. A refusal leaves the shown views and the counts untouched for the handler.
        if (std::optional<std::string> refusal = batch.changes.check(plan, itemCounts_, sectionsAfter, itemsAfter,
                                                                     {"item", "items", "collection view"})) {
            finished = false;
            // Copied, so that a handler which installs another one does not replace the function
            // while it runs.
            InconsistencyHandler handler = inconsistencyHandler();
            handler(*this, *refusal);
        } else {
            // The shown views keep their elements at the new positions; those of deleted and reloaded items
            // (and of deleted and reloaded sections) go.
            std::map<IndexPath, std::shared_ptr<CollectionViewCell>> cells;
            std::vector<std::pair<std::shared_ptr<CollectionViewCell>, IndexPath>> leavingCells;
            for (auto& [path, cell] : shownCells_) {
                // With item 0-1 deleted, the cell at 0-2 is filed under 0-1 and keeps its content;
                // no new cell is asked for it.
                if (std::optional<IndexPath> after = plan.newIndexPath(path)) {
                    cells.emplace(*after, std::move(cell));
                } else {
                    leavingCells.emplace_back(std::move(cell), path);
                }
            }
            std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> views;
            std::vector<std::pair<std::shared_ptr<CollectionReusableView>, std::string>> leavingViews;
            for (auto& [key, view] : shownViews_) {
                const size_t section = plan.newSection(key.indexPath.section());
                if (key.indexPath.length() > 0 && section != BatchUpdate::kNone && !plan.isFresh(section)) {
                    std::vector<size_t> indexes = key.indexPath.indexes();
                    // Only the section index is rewritten: after section 0 is deleted, a header at
                    // 2-0 is filed under 1-0. Item changes within a section do not shift its
                    // supplementary views.
                    indexes[0] = section;
                    views.emplace(SupplementaryKey{key.kind, IndexPath(std::move(indexes))}, std::move(view));
                } else {
                    leavingViews.emplace_back(std::move(view), key.kind);
                }
            }
            // Views and counts switch to the new positions together, before the callbacks of
            // retireCell, so these never see new counts with old paths.
            shownCells_ = std::move(cells);
            shownViews_ = std::move(views);
            itemCounts_ = plan.itemCountsAfter();
            for (const auto& [cell, path] : leavingCells) {
                retireCell(cell, path);
            }
            for (const auto& [view, kind] : leavingViews) {
                retireSupplementaryView(view, kind);
            }
        }
    }
    // After a refusal no layout runs here; the handler decides what happens, and the completions
    // receive false.
    if (finished) {
        std::shared_ptr<CollectionViewLayout> layout = collectionViewLayout();
        layout->invalidateLayout();
        prepareLayoutIfNeeded();
        // The pass runs now and not on the next turn, so the visible cells match the new model
        // when the call returns.
        View::performWithoutAnimation([this] {
            setNeedsLayout();
            layoutIfNeeded();
        });
    }
    for (auto& completion : batch.completions) {
        // Handed to the main run loop instead of being called here, so a completion does not run
        // in the middle of the update.
        RunLoop::main()->perform([completion = std::move(completion), finished] { completion(finished); });
    }
}

void CollectionView::insertItems(const std::vector<IndexPath>& indexPaths) {
    record("insertItems " + pathsText(indexPaths));
    addToBatch(
        [&](BatchUpdate& b) { b.insertedItems.insert(b.insertedItems.end(), indexPaths.begin(), indexPaths.end()); });
}

// Paths name positions before the batch: to remove the first two items, pass 0-0 and 0-1, not 0-0
// twice.
void CollectionView::deleteItems(const std::vector<IndexPath>& indexPaths) {
    record("deleteItems " + pathsText(indexPaths));
    addToBatch(
        [&](BatchUpdate& b) { b.deletedItems.insert(b.deletedItems.end(), indexPaths.begin(), indexPaths.end()); });
}

// The shown cell is retired and the data source asked for a new one; the item count stays the
// same.
void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths) {
    record("reloadItems " + pathsText(indexPaths));
    addToBatch(
        [&](BatchUpdate& b) { b.reloadedItems.insert(b.reloadedItems.end(), indexPaths.begin(), indexPaths.end()); });
}

// The target is the position after the batch: moving 0-0 to 0-2 in a section of three lets the
// other two slide to 0-0 and 0-1.
void CollectionView::moveItem(const IndexPath& indexPath, const IndexPath& newIndexPath) {
    record("moveItem " + pathText(indexPath) + " to " + pathText(newIndexPath));
    addToBatch([&](BatchUpdate& b) { b.movedItems.emplace_back(indexPath, newIndexPath); });
}

// The items of a new section come with it through the data source's count and need no insertItems
// of their own.
void CollectionView::insertSections(const IndexSet& sections) {
    record("insertSections " + sectionsText(sections));
    addToBatch([&](BatchUpdate& b) {
        for (size_t s : sections.indexes()) {
            b.insertedSections.push_back(s);
        }
    });
}

void CollectionView::deleteSections(const IndexSet& sections) {
    record("deleteSections " + sectionsText(sections));
    addToBatch([&](BatchUpdate& b) {
        for (size_t s : sections.indexes()) {
            b.deletedSections.push_back(s);
        }
    });
}

// The section's cells and supplementary views all go and are asked for anew.
void CollectionView::reloadSections(const IndexSet& sections) {
    record("reloadSections " + sectionsText(sections));
    addToBatch([&](BatchUpdate& b) {
        for (size_t s : sections.indexes()) {
            b.reloadedSections.push_back(s);
        }
    });
}

} // namespace platform
