#pragma once
// A collection view: a scroll view that shows the elements of a list of sections of items where its
// layout places them. The data source gives the counts and a view per element (cells from the reuse
// queues of registered identifiers, supplementary views likewise); the delegate hears when cells come
// and go and may give the flow layout its item sizes.
//
// The collection view keeps its own model of the counts: read from the data source at the first layout
// pass (or question), after reloadData, and after the block of every batch of updates (whose changes it
// checks against them); before the block of a batch that comes first, it reads the old counts. At every
// layout pass an invalid layout is prepared first (the content size follows it), then the elements in
// the bounds get their views: shown ones keep theirs with the new attributes, new ones are asked of the
// data source, and the views of elements that left go back to the reuse queues. Every bounds change
// (an offset or a frame; setBounds itself is not watched) asks the layout whether it invalidates it.
// The collection view never moves its content offset itself, not at reloadData, not in a batch and not
// when its content shrinks.
//
// Main thread only. Make collection views with create(), or with std::make_shared and a frame set.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/IndexSet.h"
#include "platform/ui/BatchUpdate.h"
#include "platform/ui/CollectionReusableView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/CollectionViewLayoutAttributes.h"
#include "platform/ui/ScrollView.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class CollectionView;

// Where scrollToItemAtIndexPath puts an item (the platform's bits; one vertical and one horizontal may be
// combined, and an axis without one keeps its offset).
struct CollectionViewScrollPosition {
    static constexpr unsigned kNone = 0;
    static constexpr unsigned kTop = 1;
    static constexpr unsigned kCenteredVertically = 2;
    static constexpr unsigned kBottom = 4;
    static constexpr unsigned kLeft = 8;
    static constexpr unsigned kCenteredHorizontally = 16;
    static constexpr unsigned kRight = 32;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual size_t numberOfSectionsInCollectionView(CollectionView& collectionView) { return 1; }
    virtual size_t collectionViewNumberOfItemsInSection(CollectionView& collectionView, size_t section) = 0;
    // The cell of an item that comes into view, typically a dequeued one.
    virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& collectionView,
                                                                                     const IndexPath& indexPath) = 0;
    // The view of a supplementary element that comes into view; none by default (an error: the element is
    // skipped until it leaves the bounds and comes again).
    virtual std::shared_ptr<CollectionReusableView>
    collectionViewViewForSupplementaryElementOfKind(CollectionView& collectionView, const std::string& kind,
                                                    const IndexPath& indexPath) {
        return nullptr;
    }
};

// The collection view's delegate is also its scroll view's delegate.
class CollectionViewDelegate : public virtual ScrollViewDelegate {
public:
    virtual void collectionViewWillDisplayCell(CollectionView& collectionView, CollectionViewCell& cell,
                                               const IndexPath& indexPath) {}
    // The path is the one the cell was shown at (a deleted item's old path).
    virtual void collectionViewDidEndDisplayingCell(CollectionView& collectionView, CollectionViewCell& cell,
                                                    const IndexPath& indexPath) {}
    // An item's size for the flow layout; none means "not answered" (the layout's item size then holds).
    virtual std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView& collectionView,
                                                                           CollectionViewLayout& layout,
                                                                           const IndexPath& indexPath) {
        return std::nullopt;
    }
};

class CollectionView : public ScrollView {
public:
    // Told of a batch whose changes do not agree with the data source's counts (or that names a position
    // out of range, one twice, or an item inside a section it inserts, deletes or reloads), with the
    // reason and the counts; the batch is not applied.
    using InconsistencyHandler = std::function<void(CollectionView& collectionView, const std::string& message)>;
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    using ViewFactory = std::function<std::shared_ptr<CollectionReusableView>()>;

    static std::shared_ptr<CollectionView> create(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    // Without a layout the view gets one that places nothing.
    explicit CollectionView(std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    // The layout, attached to this view. A new one replaces the old (which forgets this view) and is
    // prepared at the next layout pass.
    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout();
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    // Both weak. A new data source makes the next layout pass read everything again.
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

    // Stored only: items are not selectable here.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

    // Reuse. A registration makes views for its identifier (a null factory: plain ones); a later one for
    // the same identifier replaces it. Dequeuing answers the view of that identifier queued last, after
    // its prepareForReuse(), else a new one; an identifier never registered is an error (logged) and gets
    // a plain view that is never queued.
    void registerCell(const std::string& identifier, CellFactory factory = nullptr);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   ViewFactory factory = nullptr);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                             const std::string& identifier,
                                                                             const IndexPath& indexPath);

    // The model's counts (read first when there is none).
    size_t numberOfSections();
    size_t numberOfItemsInSection(size_t section);

    // Every shown view goes (did-end-displaying for cells) back to its queue, the model is forgotten and
    // the layout invalidated; the offset stays.
    void reloadData();

    // Updates. The block runs at once and its changes make one batch (an inner performBatchUpdates joins
    // the outer one); outside a block each change below is a batch of its own. Deletes, reloads and move
    // sources name positions before the batch, inserts and move destinations positions after it. A batch
    // that agrees with the data source keeps the shown cells at their new positions (those of deleted and
    // reloaded items go), takes the new counts, prepares the layout again at once (also for an empty
    // block) and runs a layout pass without animation; its completion comes in a later turn, finished.
    // A batch that does not agree goes to the inconsistency handler and completes unfinished.
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool finished)> completion = nullptr);
    void insertItems(const std::vector<IndexPath>& indexPaths);
    void deleteItems(const std::vector<IndexPath>& indexPaths);
    void reloadItems(const std::vector<IndexPath>& indexPaths);
    void moveItem(const IndexPath& indexPath, const IndexPath& newIndexPath);
    void insertSections(const IndexSet& sections);
    void deleteSections(const IndexSet& sections);
    void reloadSections(const IndexSet& sections);

    // Process-wide. The default handler writes the message to UILog and reloads all data; null puts it back.
    static void setInconsistencyHandler(InconsistencyHandler handler);

    // The update calls made on this view, oldest first, as texts ("insertItems 0-1,0-2", "moveItem 0-1 to
    // 0-3", "performBatchUpdates", "reloadData"); the latest 1,000 are kept.
    std::vector<std::string> recordedUpdates() const { return {recorded_.begin(), recorded_.end()}; }

    // The layout's answers, the layout prepared first when it is invalid. Items out of the model's range
    // have none.
    std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& indexPath);
    std::shared_ptr<CollectionViewLayoutAttributes>
    layoutAttributesForSupplementaryElementOfKind(const std::string& kind, const IndexPath& indexPath);

    // The shown cells as of the last layout pass (or batch), in ascending index paths.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    // The cell of a shown item, or none.
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // The item whose frame holds the point (in this view's space, so in the content); none in a gap or on a
    // supplementary view. Of items on top of each other, the one of the highest z-index.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);

    // Scrolls so that the item's frame sits at the position (CollectionViewScrollPosition bits) of the
    // area inside the content inset, kept within the scrollable range, through setContentOffset(offset,
    // animated). An item out of range is an error (logged) and nothing moves.
    void scrollToItemAtIndexPath(const IndexPath& indexPath, unsigned position, bool animated);

    // Bounds changes ask the layout first.
    using ScrollView::setContentOffset;
    void setContentOffset(Point offset) override;
    void setFrame(const Rect& frame) override;

    // The layout pass: prepares an invalid layout and brings the shown views up to the elements in the
    // bounds. Subclasses that lay out call this one.
    void layoutSubviews() override;

private:
    struct SupplementaryKey {
        std::string kind;
        IndexPath indexPath;
        auto operator<=>(const SupplementaryKey&) const = default;
    };
    struct PendingBatch {
        BatchUpdate changes;
        std::vector<std::function<void(bool)>> completions;
        bool reloaded = false; // reloadData came inside the block
    };

    void record(std::string text);
    void attachLayout();
    void ensureModel();
    void prepareLayoutIfNeeded();
    void boundsWillChange(const Rect& newBounds);
    bool isItemInRange(const IndexPath& indexPath);
    void addToBatch(const std::function<void(BatchUpdate&)>& change);
    void applyBatch(PendingBatch batch);
    // Takes a view back: out of the view, did-end-displaying for a cell, into its queue.
    void retireCell(const std::shared_ptr<CollectionViewCell>& cell, const IndexPath& indexPath);
    void retireSupplementaryView(const std::shared_ptr<CollectionReusableView>& view, const std::string& kind);
    void retireAll();

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;

    bool modelLoaded_ = false;
    std::vector<size_t> itemCounts_;

    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::pair<std::string, std::string>, ViewFactory> viewFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> cellQueues_;
    std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CollectionReusableView>>> viewQueues_;

    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> shownCells_;
    std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> shownViews_;

    int batchDepth_ = 0;
    PendingBatch batch_;
    std::deque<std::string> recorded_;
};

} // namespace platform
