/*
 * Turns recogniser callbacks into an item drag inside the collection view. Recognisers come from
 * setCollectionView and goThroughAnchor and share one action, longPressMethod, which passes each
 * gesture state to dragBegin, dragChanged or dragEnd. These share three index paths: the start
 * stays fixed for the whole drag, the dragged path follows the item from move to move, and the
 * target is whatever lies under the finger now. A drag without a start path is ignored until the
 * next press. The delegate hears of the start and the end, and is asked to update its data once
 * the closing animation completes.
 */
#include "engine/components/recycler/VLRecyclerDragController.h"

#include "engine/component/base/VLComponent.h"
#include "engine/component/convert/VLConvert.h"
#include "engine/components/recycler/VLRecyclerDragControllerDelegate.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"

#include <deque>
#include <set>
#include <string>

// Uses shared_from_this, so the controller must already be owned by a shared_ptr. A null view
// clears the stored one and adds no recogniser.
void VLRecyclerDragController::setCollectionView(const std::shared_ptr<platform::CollectionView>& collectionView) {
    collectionView_ = collectionView;
    if (collectionView) {
        auto press = std::make_shared<platform::LongPressGestureRecognizer>();
        press->addTarget(shared_from_this(), &VLRecyclerDragController::longPressMethod);
        press->setMinimumPressDuration(kCollectionPressDuration);
        collectionView->addGestureRecognizer(press);
        // Kept so that goThroughAnchor can take this very recogniser off the view when a handle
        // turns up.
        currentLongPress_ = std::move(press);
    }
    placeDragingCell();
}

void VLRecyclerDragController::setDragingCell(std::shared_ptr<platform::CollectionViewCell> cell) {
    dragingCell_ = std::move(cell);
    if (dragingCell_) {
        dragingCell_->setHidden(true);
    }
    placeDragingCell();
}

// Both setters call this, so the floating cell enters the view whichever of the two arrives first;
// until both are there it does nothing.
void VLRecyclerDragController::placeDragingCell() {
    auto collectionView = collectionView_.lock();
    if (collectionView && dragingCell_) {
        collectionView->addSubview(dragingCell_);
    }
}

void VLRecyclerDragController::goThroughAnchor(const std::shared_ptr<VLComponent>& cell,
                                               const platform::IndexPath& indexPath) {
    if (!cell) {
        return;
    }
    const platform::Value attributes = cell->attributes();
    // The set drops duplicates, as the same cell can be shown many times: with items 2 and 5
    // stored, adding 5 again leaves two entries and adding 3 gives 2, 3, 5.
    if (const platform::Value excluded = attributes["dragExcluded"]; excluded && VLConvert::BOOL(excluded)) {
        std::set<platform::IndexPath> unique(excludedAry_.begin(), excludedAry_.end());
        unique.insert(indexPath);
        excludedAry_.assign(unique.begin(), unique.end());
    }
    // The first descendant, breadth first, that carries "dragAnchor" is the cell's handle.
    std::deque<std::shared_ptr<VLComponent>> queue;
    // The search starts at the children, so "dragAnchor" on the cell itself makes no handle.
    for (const auto& child : *cell->subcomponentList()) {
        queue.push_back(child);
    }
    while (!queue.empty()) {
        std::shared_ptr<VLComponent> candidate = std::move(queue.front());
        queue.pop_front();
        if (!candidate) {
            continue;
        }
        const platform::Value candidateAttributes = candidate->attributes();
        const auto dictionary = candidateAttributes.asDictionary();
        // Having the key is enough here; unlike "dragExcluded", its value isn't converted to a
        // BOOL. A component without attributes is searched through like one without the key.
        if (!dictionary || !dictionary->objectForKey("dragAnchor")) {
            for (const auto& child : *candidate->subcomponentList()) {
                queue.push_back(child);
            }
            continue;
        }
        isDragAnchor_ = true;
        if (currentLongPress_) {
            // From now on only handles start drags, in every cell.
            if (auto collectionView = collectionView_.lock()) {
                collectionView->removeGestureRecognizer(currentLongPress_);
            }
            currentLongPress_.reset();
        }
        if (auto handleView = candidate->view()) {
            std::shared_ptr<platform::GestureRecognizer> recognizer;
            // A trigger type other than pan, known or not, ends in the long press branch.
            if (dragTriggerType_ == kDragTriggerPan) {
                recognizer = std::make_shared<platform::PanGestureRecognizer>();
            } else {
                recognizer = std::make_shared<platform::LongPressGestureRecognizer>();
            }
            recognizer->addTarget(shared_from_this(), &VLRecyclerDragController::longPressMethod);
            handleView->addGestureRecognizer(recognizer);
        }
        return;
    }
}

void VLRecyclerDragController::longPressMethod(platform::GestureRecognizer& recognizer) {
    // Read at every state change, so setIsDragable takes effect without adding or removing
    // recognisers.
    if (!isDragable_) {
        return;
    }
    switch (recognizer.state()) {
    case platform::GestureRecognizer::State::Began:
        dragBegin(recognizer);
        break;
    case platform::GestureRecognizer::State::Changed:
        dragChanged(recognizer);
        break;
    case platform::GestureRecognizer::State::Ended:
        dragEnd(recognizer);
        break;
    default:
        break;
    }
}

std::optional<platform::IndexPath> VLRecyclerDragController::getDragingIndexPathWithPoint(platform::Point point) const {
    auto collectionView = collectionView_.lock();
    if (!collectionView) {
        return std::nullopt;
    }
    for (const platform::IndexPath& path : collectionView->indexPathsForVisibleItems()) {
        auto cell = collectionView->cellForItemAtIndexPath(path);
        if (!cell || !cell->frame().contains(point)) {
            continue;
        }
        // Exclusions name item numbers, whatever their section.
        for (const platform::IndexPath& excluded : excludedAry_) {
            // With item 2 of section 0 excluded, a press on item 2 of section 1 also gives
            // nothing. The search stops there and tries no further cell.
            if (excluded.item() == path.item()) {
                return std::nullopt;
            }
        }
        return path;
    }
    return std::nullopt;
}

std::optional<platform::IndexPath> VLRecyclerDragController::getTargetIndexPathWithPoint(platform::Point point) const {
    auto collectionView = collectionView_.lock();
    if (!collectionView) {
        return std::nullopt;
    }
    std::optional<platform::IndexPath> target;
    for (const platform::IndexPath& path : collectionView->indexPathsForVisibleItems()) {
        auto cell = collectionView->cellForItemAtIndexPath(path);
        if (cell && cell->frame().contains(point)) {
            // No early return: a later match overwrites an earlier one.
            target = path;
        }
    }
    return target;
}

// Gives an empty rectangle when the view is gone, the path is empty or the collection view has no
// cell for it.
platform::Rect VLRecyclerDragController::cellFrameAt(const std::optional<platform::IndexPath>& indexPath) const {
    auto collectionView = collectionView_.lock();
    auto cell = collectionView && indexPath ? collectionView->cellForItemAtIndexPath(*indexPath) : nullptr;
    return cell ? cell->frame() : platform::Rect();
}

void VLRecyclerDragController::dragBegin(platform::GestureRecognizer& recognizer) {
    auto collectionView = collectionView_.lock();
    if (!collectionView) {
        return;
    }
    const platform::Point point = recognizer.locationInView(collectionView.get());
    // Assigned even when nothing is found: the empty path wipes the previous drag's start, and
    // that makes dragChanged and dragEnd ignore the rest of this gesture.
    startIndexPath_ = getDragingIndexPathWithPoint(point);
    if (!startIndexPath_) {
        return;
    }
    // Sent before the floating cell is looked at, so the page gets "dragstart" even when no such
    // cell was set.
    if (auto receiver = delegate_.lock()) {
        receiver->dragFireEvent("dragstart",
                                platform::Value::dictionary({{"fromIndex", std::to_string(startIndexPath_->item())}}));
    }
    dragingIndexPath_ = getDragingIndexPathWithPoint(point);
    if (!dragingIndexPath_ || !dragingCell_) {
        return;
    }
    collectionView->bringSubviewToFront(dragingCell_);
    // The frame is set before the scale, since a view's frame isn't reliable under a transform. At
    // 1.2 a 100 by 50 cell then shows as 120 by 60 around the same centre.
    dragingCell_->setFrame(cellFrameAt(dragingIndexPath_));
    dragingCell_->setHidden(false);
    std::shared_ptr<platform::CollectionViewCell> floating = dragingCell_;
    platform::View::animate(kAnimationDuration, [floating] {
        floating->setTransform(platform::AffineTransform::scale(kFloatingScale, kFloatingScale));
    });
}

void VLRecyclerDragController::dragChanged(platform::GestureRecognizer& recognizer) {
    auto collectionView = collectionView_.lock();
    if (!startIndexPath_ || !collectionView) {
        return;
    }
    const platform::Point point = recognizer.locationInView(collectionView.get());
    if (dragingCell_) {
        // Moves the centre, not the frame, because the cell is scaled while held.
        dragingCell_->setCenter(point);
    }
    targetIndexPath_ = getTargetIndexPathWithPoint(point);
    // Items move only within the section the drag started in.
    if (targetIndexPath_ && dragingIndexPath_ && targetIndexPath_->section() == startIndexPath_->section()) {
        // Each move starts where the last one ended: dragging item 2 over 3 and then 5 moves 2 to
        // 3, then 3 to 5, while the start path stays 2. Over another section the item keeps its
        // last place.
        collectionView->moveItem(*dragingIndexPath_, *targetIndexPath_);
        dragingIndexPath_ = targetIndexPath_;
    }
}

void VLRecyclerDragController::dragEnd(platform::GestureRecognizer&) {
    if (!startIndexPath_ || !dragingIndexPath_) {
        return;
    }
    if (auto receiver = delegate_.lock()) {
        // After that drag the event carries toIndex "5" and fromIndex "2"; a release without a
        // move sends two equal numbers.
        receiver->dragFireEvent("dragend",
                                platform::Value::dictionary({{"toIndex", std::to_string(dragingIndexPath_->item())},
                                                             {"fromIndex", std::to_string(startIndexPath_->item())}}));
    }
    // Read after the moves, so this is the slot the item now fills.
    const platform::Rect frame = cellFrameAt(dragingIndexPath_);
    std::shared_ptr<platform::CollectionViewCell> floating = dragingCell_;
    std::weak_ptr<VLRecyclerDragController> weak = weak_from_this();
    platform::View::animate(
        kAnimationDuration,
        [floating, frame] {
            if (floating) {
                // The scale has to go first, for the frame to be applied to an untransformed view.
                floating->setTransform(platform::AffineTransform::identity());
                floating->setFrame(frame);
            }
        },
        [weak, floating](bool) {
            // The blocks own the floating cell but hold the controller weakly: the cell is hidden
            // even if the controller has gone, and only the data update is skipped.
            if (floating) {
                floating->setHidden(true);
            }
            auto self = weak.lock();
            if (auto receiver = self ? self->delegate_.lock() : nullptr) {
                receiver->updateDataSource();
            }
        });
}
