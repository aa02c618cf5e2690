#pragma once
// Drag to reorder in a recycler: a press on a cell picks its item up, the item moves inside the
// collection view under the finger (only within the section it started in), and the release tells the
// page and the recycler. A floating copy of the cell's frame, hidden between drags, follows the finger
// and grows while it is held.
//
// By default a long press (0.3 s) anywhere on the collection view starts a drag. Once a shown cell has a
// drag handle (a descendant with the attribute "dragAnchor"), that collection-wide press is gone for good
// and only handles start drags: each handle gets a recogniser of its own every time its cell is shown, a
// pan when the trigger type is pan, else a long press of the platform's default duration. Cells shown
// with "dragExcluded" block their item number in every section. Gestures act only while dragging is on.
//
// Main thread only.

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class VLComponent;
class VLRecyclerDragControllerDelegate;
namespace platform {
class CollectionView;
class CollectionViewCell;
class GestureRecognizer;
class LongPressGestureRecognizer;
} // namespace platform

class VLRecyclerDragController : public std::enable_shared_from_this<VLRecyclerDragController> {
public:
    enum DragTriggerType : int64_t {
        kDragTriggerLongPress = 0,
        kDragTriggerPan = 1,
    };
    static constexpr double kCollectionPressDuration = 0.3;
    static constexpr double kFloatingScale = 1.2;
    static constexpr double kAnimationDuration = 0.3;

    bool isDragable() const { return isDragable_; }
    void setIsDragable(bool value) { isDragable_ = value; }
    bool isDragAnchor() const { return isDragAnchor_; }
    void setIsDragAnchor(bool value) { isDragAnchor_ = value; }
    std::shared_ptr<VLRecyclerDragControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLRecyclerDragControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    int64_t dragTriggerType() const { return dragTriggerType_; }
    void setDragTriggerType(int64_t type) { dragTriggerType_ = type; }

    std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_.lock(); }
    // Also puts the collection-wide long press on the view.
    void setCollectionView(const std::shared_ptr<platform::CollectionView>& collectionView);
    const std::shared_ptr<platform::CollectionViewCell>& dragingCell() const { return dragingCell_; }
    // Stores the floating cell hidden.
    void setDragingCell(std::shared_ptr<platform::CollectionViewCell> cell);
    const std::shared_ptr<platform::LongPressGestureRecognizer>& currentLongPress() const { return currentLongPress_; }

    const std::optional<platform::IndexPath>& startIndexPath() const { return startIndexPath_; }
    const std::optional<platform::IndexPath>& dragingIndexPath() const { return dragingIndexPath_; }
    const std::optional<platform::IndexPath>& targetIndexPath() const { return targetIndexPath_; }
    const std::vector<platform::IndexPath>& excludedAry() const { return excludedAry_; }

    // A cell the recycler shows: notes an exclusion and gives its drag handle a recogniser.
    void goThroughAnchor(const std::shared_ptr<VLComponent>& cell, const platform::IndexPath& indexPath);
    // The action of every recogniser the controller makes.
    void longPressMethod(platform::GestureRecognizer& recognizer);
    void dragBegin(platform::GestureRecognizer& recognizer);
    void dragChanged(platform::GestureRecognizer& recognizer);
    void dragEnd(platform::GestureRecognizer& recognizer);
    // The first shown item (in the collection view's order) whose cell holds the point, unless its item
    // number is excluded; and the last one, exclusions aside.
    std::optional<platform::IndexPath> getDragingIndexPathWithPoint(platform::Point point) const;
    std::optional<platform::IndexPath> getTargetIndexPathWithPoint(platform::Point point) const;

private:
    void placeDragingCell();
    platform::Rect cellFrameAt(const std::optional<platform::IndexPath>& indexPath) const;

    bool isDragable_ = false;
    bool isDragAnchor_ = false;
    std::weak_ptr<VLRecyclerDragControllerDelegate> delegate_;
    std::weak_ptr<platform::CollectionView> collectionView_;
    std::shared_ptr<platform::LongPressGestureRecognizer> currentLongPress_;
    std::optional<platform::IndexPath> startIndexPath_;
    std::optional<platform::IndexPath> dragingIndexPath_;
    std::optional<platform::IndexPath> targetIndexPath_;
    std::vector<platform::IndexPath> excludedAry_;
    std::shared_ptr<platform::CollectionViewCell> dragingCell_;
    int64_t dragTriggerType_ = kDragTriggerLongPress;
};
