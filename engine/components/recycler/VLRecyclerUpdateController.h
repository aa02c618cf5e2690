#pragma once
// Keeps a recycler's collection view in step with the recycler's children. Each post brings the sections
// the children make now and the ones the collection view shows; a check, always a later turn of the main
// queue, diffs the latest pair in two levels (sections, then the cells of the sections the first level
// pairs) and hands the collection view one batch, in whose update step the delegate installs the new
// sections. Batches never overlap: posts made while one runs replace each other, and the latest is
// applied when it completes. Reloads of single cells asked outside the diff ride with the next batch.
//
// A difference too large for the diff's memory limit installs the new sections and reloads the
// collection view instead. Item inserts inside sections the same batch inserts are listed in the result
// but not applied: the new sections bring their items with them.
//
// Main thread only.

#include "engine/components/recycler/VLRecyclerDataController.h"
#include "engine/components/recycler/VLRecyclerDiffResult.h"

#include "platform/foundation/IndexPath.h"

#include <memory>
#include <optional>
#include <set>

namespace platform {
class CollectionView;
}
class VLRecyclerUpdateControllerDelegate;

class VLRecyclerUpdateController : public std::enable_shared_from_this<VLRecyclerUpdateController> {
public:
    using Sections = VLRecyclerDataController::Sections;

    bool isUpdating() const { return isUpdating_; }
    std::shared_ptr<VLRecyclerUpdateControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLRecyclerUpdateControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The latest post until a batch takes it.
    const std::optional<Sections>& theNewData() const { return theNewData_; }
    const std::optional<Sections>& theOldData() const { return theOldData_; }
    std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_.lock(); }
    // Cell reloads asked outside the diff, in the numbering the collection view shows.
    const std::set<platform::IndexPath>& reloadIndexPaths() const { return reloadIndexPaths_; }

    // Without a view nothing happens. Otherwise the pair replaces the stored one and a check is queued.
    void performUpdatesWithNewData(const Sections& newData, const Sections& oldData,
                                   const std::shared_ptr<platform::CollectionView>& view);
    // Adds a pending reload and queues a check; none is ignored.
    void reloadItemsAtIndexPath(const std::optional<platform::IndexPath>& indexPath);
    // Queues, for a later turn of the main queue, a batch unless one is running.
    void checkUpdates();
    void performBatchUpdates();
    // The two-level diff of the new sections against the old.
    static std::shared_ptr<VLRecyclerDiffResult> diffWithNewData(const Sections& newData, const Sections& oldData);
    // The result and the pending reloads, as calls into the collection view's running batch.
    void applyUpdate(const VLRecyclerDiffResult& result, platform::CollectionView* collectionView);
    // Drops the stored pair.
    void cleanup();

private:
    bool isUpdating_ = false;
    std::weak_ptr<VLRecyclerUpdateControllerDelegate> delegate_;
    std::optional<Sections> theNewData_;
    std::optional<Sections> theOldData_;
    std::weak_ptr<platform::CollectionView> collectionView_;
    std::set<platform::IndexPath> reloadIndexPaths_;
};
