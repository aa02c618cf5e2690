/*
 * Pins sticky rows on top of an ordinary flow layout. Each pass takes the flow layout's attributes
 * for the rectangle, asks the delegate which rows are sticky, and groups the other rows into runs
 * by the sticky row before them. For each run it then finds the sticky row, even one above the
 * rectangle, and swaps its attributes for a moved copy. The sticky rows found are remembered
 * between passes, which is what makes the second case possible and keeps the layout invalidating
 * during scrolls.
 */
#include "engine/components/recyclelist/VLRecycleListLayout.h"

#include "engine/components/recyclelist/VLRecycleListLayoutDelegate.h"
#include "platform/ui/CollectionView.h"

#include <algorithm>

using platform::CollectionViewLayoutAttributes;

std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
VLRecycleListLayout::layoutAttributesForElementsInRect(const platform::Rect& rect) {
    auto attributes = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    auto view = collectionView();
    auto delegate = delegate_.lock();
    // Sticky index (-1 before any sticky row) → the last row of that run seen in this pass.
    std::map<long, std::shared_ptr<CollectionViewLayoutAttributes>> lastCells;
    // Relies on rows arriving in item order. With rows 2 to 7 in the rectangle and 3 and 6 sticky,
    // lastCells ends as -1 → 2, 3 → 5 and 6 → 7.
    long currentSticky = -1;
    for (const auto& element : attributes) {
        const size_t item = element->indexPath().item();
        if (view && delegate &&
            delegate->collectionViewLayoutIsNeedStickyForIndexPath(*view, *this, element->indexPath())) {
            if (!stickyCellsAttributes_) {
                stickyCellsAttributes_.emplace();
            }
            currentSticky = static_cast<long>(item);
            (*stickyCellsAttributes_)[item] = element->copy();
        } else {
            if (stickyCellsAttributes_) {
                // Forgets a row that was sticky in an earlier pass but is not now; otherwise the
                // search below could still pin it.
                stickyCellsAttributes_->erase(item);
            }
            auto found = lastCells.find(currentSticky);
            if (found == lastCells.end() || found->second->indexPath().item() < item) {
                lastCells[currentSticky] = element;
            }
        }
        element->setZIndex(1);
    }
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> result = attributes;
    for (const auto& [stickyIndex, last] : lastCells) {
        std::shared_ptr<CollectionViewLayoutAttributes> sticky;
        if (stickyCellsAttributes_ && stickyIndex >= 0) {
            auto found = stickyCellsAttributes_->find(static_cast<size_t>(stickyIndex));
            if (found != stickyCellsAttributes_->end()) {
                // Pinning changes the frame, so it works on a copy and leaves the remembered
                // attributes as the flow layout gave them.
                sticky = found->second->copy();
            }
        }
        // Reached mostly by the run under -1: with rows 8 to 12 in the rectangle and row 3
        // remembered as sticky, the search walks from 12 down to 3 and pins row 3. When nothing is
        // found the run is left as it is.
        if (!sticky && stickyCellsAttributes_ && view) {
            // The sticky row of this run lies above the rectangle: the nearest known one at or before
            // the run's last row, at its current place.
            for (long item = static_cast<long>(last->indexPath().item()); item >= 0; --item) {
                if (stickyCellsAttributes_->count(static_cast<size_t>(item)) > 0) {
                    auto current = view->layoutAttributesForItemAtIndexPath(platform::IndexPath::forItem(item, 0));
                    sticky = current ? current->copy() : nullptr;
                    break;
                }
            }
        }
        if (!sticky) {
            continue;
        }
        // One set of attributes per item: the pinned one replaces the row's ordinary one.
        std::erase_if(result, [&](const std::shared_ptr<CollectionViewLayoutAttributes>& element) {
            return element->representedElementKind().empty() && element->indexPath() == sticky->indexPath();
        });
        _adjustStickyForCellAttributes(*sticky, *last);
        result.push_back(sticky);
    }
    return result;
}

bool VLRecycleListLayout::shouldInvalidateLayoutForBoundsChange(const platform::Rect& newBounds) {
    if (stickyCellsAttributes_ && !stickyCellsAttributes_->empty()) {
        return true;
    }
    return CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(newBounds);
}

// Keeps the row at its own place until the visible top passes it, then at that top, but never
// lower than the end of its run. For a row at y 200 of height 40 whose run ends at 520, a top of
// 300 gives y 300; a top of 500 gives min(500, 480) = 480, so the row is already 20 out of view.
void VLRecycleListLayout::_adjustStickyForCellAttributes(CollectionViewLayoutAttributes& sticky,
                                                         const CollectionViewLayoutAttributes& last) const {
    sticky.setZIndex(99);
    sticky.setHidden(false);
    auto view = collectionView();
    const double top = view ? view->bounds().minY() + view->contentInset().top : 0;
    const platform::Rect frame = sticky.frame();
    const double limit = last.frame().maxY() - frame.size.height;
    const double y = std::min(std::max(top, frame.origin.y), limit);
    sticky.setFrame(platform::Rect(frame.origin.x, y, frame.size.width, frame.size.height));
}
