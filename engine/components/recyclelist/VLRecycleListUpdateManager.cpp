/*
 * Requests only record rows and completions and queue a check on the main queue; the first check
 * to run turns all that is pending into one set of row changes. performBatchUpdates moves the
 * pending fields into locals, gets the changes from the diff or from the append positions, and
 * hands them to the collection view as index paths. While the view holds a batch, isUpdating_
 * makes further checks do nothing, and the end of the batch queues a new one.
 */
#include "engine/components/recyclelist/VLRecycleListUpdateManager.h"

#include "engine/components/recyclelist/VLRecycleListDiffResult.h"
#include "engine/components/recyclelist/VLRecycleListUpdateDelegate.h"
#include "engine/components/recycler/VLDiffResult.h"
#include "engine/components/recycler/VLDiffUtil.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"

#include <algorithm>

using platform::Value;

namespace {

// A value that gives no array reads as zero rows, so callers need no check of their own.
std::vector<Value> rowsOf(const Value& list) {
    auto array = list.asArray();
    return array ? array->allObjects() : std::vector<Value>();
}

// Lets go of the rows a batch replaced away from the main thread: the last hold on a list of 10,000 rows
// frees some 150,000 values, which the main thread would pay for in the middle of its frame.
void releaseOffMain(std::vector<Value> rows, Value list) {
    if (rows.empty() && list.isNil()) {
        return;
    }
    platform::DispatchQueue::global(platform::Thread::QualityOfService::Utility)
        ->async([rows = std::move(rows), list = std::move(list)]() mutable {
            // Emptied inside the block, so the values go on this queue whenever the block object
            // itself is destroyed.
            rows.clear();
            list = Value();
        });
}

} // namespace

void VLRecycleListUpdateManager::finish(const std::vector<Completion>& completions, bool finished) {
    for (const auto& completion : completions) {
        // A request may come without a completion, and calling an empty std::function throws.
        if (completion) {
            completion(finished);
        }
    }
}

void VLRecycleListUpdateManager::updateWithNewData(const Value& newData, const Value& oldData, Completion completion,
                                                   bool) {
    // A refused request leaves the pending state alone, and its completion runs before this method
    // returns.
    if (!collectionView_.lock()) {
        VL_LOG_ERROR("Update list with no collection view");
        finish({completion}, false);
        return;
    }
    newerData_ = newData.copy();
    appendingData_.clear();
    olderData_ = oldData.copy();
    // Completions of requests that this list replaces stay queued and get the same batch's result.
    if (completion) {
        completions_.push_back(std::move(completion));
    }
    checkUpdates();
}

void VLRecycleListUpdateManager::updateWithAppendingData(const Value& appendingData, const Value& oldData,
                                                         Completion completion, bool) {
    if (!collectionView_.lock()) {
        VL_LOG_ERROR("Update list with no collection view");
        finish({completion}, false);
        return;
    }
    const std::vector<Value> rows = rowsOf(appendingData);
    // At most one of newerData_ and appendingData_ holds pending rows: with [a, b] pending,
    // appending [c] makes the whole list [a, b, c], which then goes through the diff.
    if (newerData_) {
        // Appended to the pending whole list, which would otherwise drop these rows or be dropped itself.
        std::vector<Value> extended = rowsOf(*newerData_);
        extended.insert(extended.end(), rows.begin(), rows.end());
        newerData_ = Value::array(std::move(extended)).copy();
    } else {
        appendingData_.insert(appendingData_.end(), rows.begin(), rows.end());
    }
    // Used only by a batch that finds no delegate to ask for the rows.
    olderData_ = oldData.copy();
    if (completion) {
        completions_.push_back(std::move(completion));
    }
    checkUpdates();
}

void VLRecycleListUpdateManager::checkUpdates() {
    // Held weakly, so a queued check does not keep the manager alive. The manager must be owned by
    // a shared_ptr, or this is empty and the check does nothing.
    std::weak_ptr<VLRecycleListUpdateManager> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        // A check that meets a running batch is dropped, not queued again; the batch's end makes
        // up for it.
        if (self && !self->isUpdating_) {
            self->performBatchUpdates();
        }
    });
}

// Forgets the completions without calling them, so the caller must have copied them first.
void VLRecycleListUpdateManager::cleanup() {
    newerData_.reset();
    appendingData_.clear();
    olderData_ = Value();
    completions_.clear();
}

void VLRecycleListUpdateManager::performBatchUpdates() {
    auto view = collectionView_.lock();
    if (!view) {
        return;
    }
    // An empty whole list still counts as pending, because the optional is set, and deletes every
    // row. An empty append changes nothing and ends here with false.
    if (!newerData_ && appendingData_.empty()) {
        finish(completions_, false);
        completions_.clear();
        return;
    }
    auto delegate = delegate_.lock();
    // The rows shown now, which operations applied since the request may have changed.
    Value oldData = delegate ? delegate->currentDataForUpdateManager(*this) : olderData_;
    const std::optional<Value> newerData = newerData_;
    const std::vector<Value> appending = appendingData_;
    const std::vector<Completion> completions = completions_;
    // Cleared before the calls to the view and the completions below, so a request made during
    // them waits for the next batch instead of being wiped.
    cleanup();

    std::vector<Value> oldRows = rowsOf(oldData);
    Value newData;
    std::shared_ptr<VLDiffResult> diff;
    if (!newerData) {
        std::vector<Value> rows = oldRows;
        rows.insert(rows.end(), appending.begin(), appending.end());
        newData = Value::array(std::move(rows)).copy();
        platform::IndexSet inserts;
        // With 3 rows shown and 2 appended, the inserts are 3 and 4; no diff is needed.
        for (size_t i = 0; i < appending.size(); ++i) {
            inserts.addIndex(oldRows.size() + i);
        }
        diff = std::make_shared<VLDiffResult>(inserts, platform::IndexSet(), std::vector<VLDiffUpdateIndex>());
    } else {
        newData = *newerData;
        // New rows go first, old rows second; both have the same type, so the compiler would not
        // catch a swap.
        diff = VLDiffUtil::diffWithMinimumDistance(rowsOf(newData), oldRows);
    }
    auto dataSource = view->dataSource();
    if (diff && diff->tooLarge()) {
        // No positions to animate: the rows are stored and the view reloads them.
        if (delegate) {
            delegate->updateManagerWillUpdateData(*this, newData);
        }
        view->reloadData();
        if (delegate) {
            delegate->updateManagerDidUpdateData(*this, newData, true);
        }
        finish(completions, true);
        releaseOffMain(std::move(oldRows), std::move(oldData));
        return;
    }
    auto result = diff ? recycleListUpdatesByDiffResult(*diff) : nullptr;
    // A list equal to the one shown ends here: the delegate is not told and the completions get
    // false.
    if (!result || !result->hasChanges() || !delegate || !dataSource) {
        finish(completions, false);
        return;
    }
    isUpdating_ = true;
    std::weak_ptr<VLRecycleListUpdateManager> weak = weak_from_this();
    std::weak_ptr<VLRecycleListUpdateDelegate> weakDelegate = delegate;
    // The blocks hold the manager and delegate weakly, and the new rows and completions by value.
    view->performBatchUpdates(
        [weak, weakDelegate, newData, result] {
            auto self = weak.lock();
            auto strongDelegate = weakDelegate.lock();
            if (!self) {
                return;
            }
            if (strongDelegate) {
                strongDelegate->updateManagerWillUpdateData(*self, newData);
            }
            platform::View::setAnimationsEnabled(false);
            self->applyUpdateWithDiffResult(*result);
        },
        [weak, weakDelegate, newData, completions](bool finished) {
            // Comes before the check of self, so animations return even when the manager has gone.
            platform::View::setAnimationsEnabled(true);
            auto self = weak.lock();
            if (self) {
                // Reset first, so the delegate and the completions already see isUpdating() as
                // false.
                self->isUpdating_ = false;
                if (auto strongDelegate = weakDelegate.lock()) {
                    strongDelegate->updateManagerDidUpdateData(*self, newData, finished);
                }
            }
            // Needs no manager: the function is static and the block has its own completions.
            finish(completions, finished);
            if (self) {
                // Picks up requests made during the batch, whose own checks were dropped.
                self->checkUpdates();
            }
        });
    releaseOffMain(std::move(oldRows), std::move(oldData));
}

std::shared_ptr<VLRecycleListDiffResult>
VLRecycleListUpdateManager::recycleListUpdatesByDiffResult(const VLDiffResult& result) {
    std::vector<platform::IndexPath> inserts, deletes, reloads;
    for (size_t index : result.inserts().indexes()) {
        inserts.push_back(platform::IndexPath::forItem(index, 0));
    }
    for (size_t index : result.deletes().indexes()) {
        deletes.push_back(platform::IndexPath::forItem(index, 0));
    }
    // Reloads use old positions, the same numbering as the deletes, so the two can be compared
    // later.
    for (const auto& update : result.updates()) {
        reloads.push_back(platform::IndexPath::forItem(static_cast<size_t>(update.oldIndex()), 0));
    }
    return std::make_shared<VLRecycleListDiffResult>(std::move(inserts), std::move(deletes), std::move(reloads));
}

void VLRecycleListUpdateManager::applyUpdateWithDiffResult(const VLRecycleListDiffResult& result) {
    auto view = collectionView_.lock();
    if (!view) {
        return;
    }
    // A reload of a deleted row is dropped. The deletes are looked up in order, not searched one by one
    // for each reload: a list's update may carry thousands of each.
    const auto& deletes = result.deleteIndexPaths();
    // Pointers avoid copying the paths; they stay valid because the result is not changed here.
    std::vector<const platform::IndexPath*> deleted;
    deleted.reserve(deletes.size());
    for (const auto& path : deletes) {
        deleted.push_back(&path);
    }
    auto before = [](const platform::IndexPath* a, const platform::IndexPath* b) { return *a < *b; };
    std::sort(deleted.begin(), deleted.end(), before);
    std::vector<platform::IndexPath> reloads;
    for (const auto& path : result.reloadIndexPaths()) {
        // The search needs the order used for the sort. With deletes 5 and 2, sorted to 2 and 5,
        // reloads of 2 and 7 leave only 7.
        if (!std::binary_search(deleted.begin(), deleted.end(), &path, before)) {
            reloads.push_back(path);
        }
    }
    if (!result.deleteIndexPaths().empty()) {
        view->deleteItems(result.deleteIndexPaths());
    }
    if (!result.insertIndexPaths().empty()) {
        view->insertItems(result.insertIndexPaths());
    }
    if (!reloads.empty()) {
        view->reloadItems(reloads);
    }
}
