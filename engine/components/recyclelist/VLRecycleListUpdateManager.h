#pragma once
// Coalesces a recycle list's whole-list and append requests until the main queue gets to them, works out
// the row changes (the diff, or directly for an append) and applies them to the collection view as one
// batch with view animations off. Main thread.
//
// Nothing is lost: pending appends add up, an append after a pending whole list extends that list, a
// whole list after an append replaces both; the batch starts from the rows the list shows when it runs;
// every completion given is called once, with the finished flag of the batch that took its request (NO
// when none ran).

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class CollectionView;
}
class VLRecycleListDiffResult;
class VLRecycleListUpdateDelegate;

class VLRecycleListUpdateManager : public std::enable_shared_from_this<VLRecycleListUpdateManager> {
public:
    using Completion = std::function<void(bool finished)>;

    void setCollectionView(const std::shared_ptr<platform::CollectionView>& view) { collectionView_ = view; }
    std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_.lock(); }
    void setDelegate(const std::shared_ptr<VLRecycleListUpdateDelegate>& delegate) { delegate_ = delegate; }

    // The animation flag is not used: every batch runs without animation.
    void updateWithNewData(const platform::Value& newData, const platform::Value& oldData, Completion completion,
                           bool animation);
    void updateWithAppendingData(const platform::Value& appendingData, const platform::Value& oldData,
                                 Completion completion, bool animation);
    // Always queued on the main queue; runs the batch unless one is with the collection view.
    void checkUpdates();
    bool isUpdating() const { return isUpdating_; }

    void performBatchUpdates();
    static std::shared_ptr<VLRecycleListDiffResult> recycleListUpdatesByDiffResult(const class VLDiffResult& result);
    void applyUpdateWithDiffResult(const VLRecycleListDiffResult& result);

private:
    void cleanup();
    static void finish(const std::vector<Completion>& completions, bool finished);

    std::weak_ptr<platform::CollectionView> collectionView_;
    std::weak_ptr<VLRecycleListUpdateDelegate> delegate_;
    std::optional<platform::Value> newerData_;
    std::vector<platform::Value> appendingData_;
    platform::Value olderData_;
    bool isUpdating_ = false;
    std::vector<Completion> completions_;
};
