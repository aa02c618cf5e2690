/*
 * Gathers posted section pairs and single cell reloads, and turns them into one collection view
 * batch at a time. Posts and reloads only store their input and queue a check; the check runs
 * performBatchUpdates, which takes the stored pair, diffs it and opens the batch. Inside the batch
 * the delegate installs the new sections before applyUpdate names the changes. The completion
 * clears the running flag and queues another check, which picks up whatever was stored meanwhile.
 * Deletes and reloads are numbered by the old sections, inserts by the new ones.
 */
#include "engine/components/recycler/VLRecyclerUpdateController.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/components/recycler/VLDiffUtil.h"
#include "engine/components/recycler/VLRecyclerUpdateControllerDelegate.h"
#include "engine/components/recycler/VLSectionDataController.h"
#include "engine/runtime/log/VLLog.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"

#include <vector>

namespace {

using IndexPaths = VLRecyclerDiffResult::IndexPaths;
using Sections = VLRecyclerUpdateController::Sections;

std::shared_ptr<VLSectionDataController> sectionAt(const Sections& sections, size_t index) {
    return index < sections.size() ? sections[index] : nullptr;
}

// Returns a reference, so the empty answer has to be a static vector that outlives the call.
const std::vector<std::shared_ptr<VLCellComponent>>& cellsOf(const std::shared_ptr<VLSectionDataController>& section) {
    static const std::vector<std::shared_ptr<VLCellComponent>> kNone;
    return section ? section->cellComponents() : kNone;
}

bool isLaidOut(const std::vector<std::shared_ptr<VLCellComponent>>& cells, size_t index) {
    return index < cells.size() && cells[index] && cells[index]->isLayoutComplete();
}

// The set's order carries over, so the list is sorted and free of duplicates.
std::vector<platform::IndexPath> listOf(const IndexPaths& paths) {
    return std::vector<platform::IndexPath>(paths.begin(), paths.end());
}

} // namespace

// Three posts in one turn queue three checks: the first takes the third pair, and the other two
// normally find nothing left to do.
void VLRecyclerUpdateController::performUpdatesWithNewData(const Sections& newData, const Sections& oldData,
                                                           const std::shared_ptr<platform::CollectionView>& view) {
    if (!view) {
        return;
    }
    theNewData_ = newData;
    theOldData_ = oldData;
    collectionView_ = view;
    checkUpdates();
}

void VLRecyclerUpdateController::reloadItemsAtIndexPath(const std::optional<platform::IndexPath>& indexPath) {
    if (!indexPath) {
        return;
    }
    // The view is only known from a post. A reload asked before the first post stays in the set
    // until a later check finds a view.
    reloadIndexPaths_.insert(*indexPath);
    checkUpdates();
}

void VLRecyclerUpdateController::checkUpdates() {
    // Always a later turn: every post and reload of this turn then meets in one batch.
    std::weak_ptr<VLRecyclerUpdateController> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        // A check that meets a running batch does nothing and isn't repeated; the batch's
        // completion queues its own.
        if (self && !self->isUpdating_) {
            self->performBatchUpdates();
        }
    });
}

void VLRecyclerUpdateController::cleanup() {
    theNewData_.reset();
    theOldData_.reset();
}

void VLRecyclerUpdateController::performBatchUpdates() {
    std::shared_ptr<platform::CollectionView> collectionView = collectionView_.lock();
    if (!collectionView) {
        return;
    }
    // The pair is copied out and the members cleared before anything else runs, so a post arriving
    // during the batch is stored afresh and survives until the next check.
    const std::optional<Sections> newData = theNewData_;
    const std::optional<Sections> oldData = theOldData_;
    cleanup();

    // A check with only reloads pending has no pair. Two empty lists are diffed then, and the
    // batch goes on for the reloads alone.
    std::shared_ptr<VLRecyclerDiffResult> result =
        diffWithNewData(newData.value_or(Sections()), oldData.value_or(Sections()));
    if (!result->hasChanges() && reloadIndexPaths_.empty()) {
        return;
    }
    std::shared_ptr<VLRecyclerUpdateControllerDelegate> delegate = delegate_.lock();
    // A view without its data source (an unloaded recycler's) takes no batch; the pair is dropped.
    if (!delegate || !collectionView->dataSource()) {
        return;
    }
    if (result->tooLarge()) {
        // No positions to hand over: the new sections go in whole, which also covers the pending reloads.
        VL_LOG_DEBUG("Diff result:%@", *result);
        // The sections must be installed first, because reloadData makes the collection view ask
        // its data source again.
        delegate->updateControllerWillPerformUpdateWithNewData(*this, newData);
        collectionView->reloadData();
        reloadIndexPaths_.clear();
        // Catches a post made during the calls above. Without one the next check finds no pair and
        // no reloads and stops, so this doesn't loop.
        checkUpdates();
        return;
    }
    // Set before the batch opens, so that checks running before its completion leave it alone.
    isUpdating_ = true;
    VL_LOG_DEBUG("Diff result:%@", *result);
    // The reloads this batch carries; those asked while it runs wait for the next one.
    const std::set<platform::IndexPath> carried = reloadIndexPaths_;
    std::weak_ptr<VLRecyclerUpdateController> weak = weak_from_this();
    std::weak_ptr<platform::CollectionView> weakView = collectionView;
    collectionView->performBatchUpdates(
        [weak, weakView, result, newData] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The data source has to give the new counts by the time the update step ends, as the
            // collection view checks them against the inserts and deletes named in it.
            if (auto receiver = self->delegate_.lock()) {
                receiver->updateControllerWillPerformUpdateWithNewData(*self, newData);
            }
            // This switch is global to all views, and the completion turns it back on.
            platform::View::setAnimationsEnabled(false);
            VL_LOG_DEBUG("UICollectionView update:%@", *result);
            if (result->hasChanges()) {
                auto view = weakView.lock();
                self->applyUpdate(*result, view.get());
            }
        },
        [weak, carried](bool finished) {
            // Comes before the check for a live controller; otherwise a controller released during
            // the batch would leave animations off everywhere.
            platform::View::setAnimationsEnabled(true);
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared before the check at the end is queued, or that check would find a batch
            // running and give up.
            self->isUpdating_ = false;
            if (auto receiver = self->delegate_.lock()) {
                receiver->updateControllerDidPerformUpdateWithFinished(*self, finished);
            }
            for (const platform::IndexPath& path : carried) {
                self->reloadIndexPaths_.erase(path);
            }
            self->checkUpdates();
        });
}

// The first level compares whole sections, and only paired sections get a cell diff. If either
// level is too large the whole result is, so no half-built list of positions gets out.
std::shared_ptr<VLRecyclerDiffResult> VLRecyclerUpdateController::diffWithNewData(const Sections& newData,
                                                                                  const Sections& oldData) {
    std::shared_ptr<VLDiffResult> sectionDiff = VLDiffUtil::diffWithMinimumDistance(newData, oldData);
    VL_LOG_DEBUG("section diff result:%@", *sectionDiff);
    if (sectionDiff->tooLarge()) {
        return VLRecyclerDiffResult::tooLargeResult();
    }
    platform::IndexSet reloadSections;
    IndexPaths insertIndexPaths;
    IndexPaths deleteIndexPaths;
    IndexPaths reloadIndexPaths;

    // The laid-out cells of a new section are listed as its items.
    for (size_t s : sectionDiff->inserts().indexes()) {
        const auto& cells = cellsOf(sectionAt(newData, s));
        for (size_t i = 0; i < cells.size(); ++i) {
            if (isLaidOut(cells, i)) {
                insertIndexPaths.insert(platform::IndexPath::forItem(i, s));
            }
        }
    }
    for (const VLDiffUpdateIndex& update : sectionDiff->updates()) {
        const size_t oldSection = update.oldIndex();
        const size_t newSection = update.newIndex();
        // The pointer from sectionAt is a temporary, but the reference stays valid because the
        // section lists passed in keep owning the section.
        const auto& oldCells = cellsOf(sectionAt(oldData, oldSection));
        const auto& newCells = cellsOf(sectionAt(newData, newSection));
        std::shared_ptr<VLDiffResult> cellDiff = VLDiffUtil::diffWithMinimumDistance(newCells, oldCells);
        if (cellDiff->tooLarge()) {
            return VLRecyclerDiffResult::tooLargeResult();
        }
        if (!cellDiff->hasChanges()) {
            // The same cells under another header or footer.
            reloadSections.addIndex(oldSection);
            continue;
        }
        for (const VLDiffUpdateIndex& cell : cellDiff->updates()) {
            // A pair can have two numbers: if old section 1 is now section 2, its changed and
            // deleted cells are listed under 1 and its inserted cells under 2.
            reloadIndexPaths.insert(platform::IndexPath::forItem(cell.oldIndex(), oldSection));
        }
        for (size_t i : cellDiff->inserts().indexes()) {
            if (isLaidOut(newCells, i)) {
                insertIndexPaths.insert(platform::IndexPath::forItem(i, newSection));
            }
        }
        for (size_t i : cellDiff->deletes().indexes()) {
            deleteIndexPaths.insert(platform::IndexPath::forItem(i, oldSection));
        }
    }
    return std::make_shared<VLRecyclerDiffResult>(sectionDiff->inserts(), sectionDiff->deletes(),
                                                  std::move(reloadSections), std::move(insertIndexPaths),
                                                  std::move(deleteIndexPaths), std::move(reloadIndexPaths));
}

void VLRecyclerUpdateController::applyUpdate(const VLRecyclerDiffResult& result,
                                             platform::CollectionView* collectionView) {
    if (collectionView == nullptr) {
        return;
    }
    IndexPaths reloads = result.reloadIndexPaths();
    reloads.insert(reloadIndexPaths_.begin(), reloadIndexPaths_.end());
    // A batch can't both delete and reload one item. If item 2 is pending a reload and the diff
    // deletes it, only the delete is passed on.
    for (const platform::IndexPath& deleted : result.deleteIndexPaths()) {
        reloads.erase(deleted);
    }
    // A section the batch inserts comes with its items; naming them again would make the batch
    // inconsistent.
    IndexPaths inserts;
    for (const platform::IndexPath& path : result.insertIndexPaths()) {
        // Both sides use new section numbers. With section 1 inserted and items (0,3), (1,0) and
        // (1,1) listed, only (0,3) is passed on.
        if (!result.insertSections().containsIndex(path.section())) {
            inserts.insert(path);
        }
    }
    if (!result.deleteIndexPaths().empty()) {
        collectionView->deleteItems(listOf(result.deleteIndexPaths()));
    }
    if (!inserts.empty()) {
        collectionView->insertItems(listOf(inserts));
    }
    if (!reloads.empty()) {
        collectionView->reloadItems(listOf(reloads));
    }
    if (result.deleteSections().count() > 0) {
        collectionView->deleteSections(result.deleteSections());
    }
    if (result.insertSections().count() > 0) {
        collectionView->insertSections(result.insertSections());
    }
    if (result.reloadSections().count() > 0) {
        collectionView->reloadSections(result.reloadSections());
    }
}
