#pragma once
// A collection view's layout: it places the elements (cells and supplementary views) of the collection
// view it is attached to. The collection view prepares an invalid layout before it asks anything else of
// it (so preparation is the place to compute every frame), reads the content size from it, and asks for
// the elements in its bounds at every layout pass. The base places nothing; layouts override the queries.
//
// Main thread only once attached (before, it may be made and set up anywhere). A layout serves one
// collection view at a time, which holds it; the layout holds its collection view weakly.

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Size.h"
#include "platform/ui/CollectionViewLayoutAttributes.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class CollectionView;

class CollectionViewLayout {
public:
    CollectionViewLayout() = default;
    CollectionViewLayout(const CollectionViewLayout&) = delete;
    CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;
    virtual ~CollectionViewLayout() = default;

    // The collection view the layout is attached to: set when it is attached, none once it goes.
    std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

    // Called by the collection view before its first question after an invalidation.
    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() { return Size(); }
    // The elements whose frames meet the rectangle (in the content's space), each an object of its own
    // that the caller may change.
    virtual std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
    layoutAttributesForElementsInRect(const Rect& rect) {
        (void)rect;
        return {};
    }
    virtual std::shared_ptr<CollectionViewLayoutAttributes>
    layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) {
        (void)indexPath;
        return nullptr;
    }
    virtual std::shared_ptr<CollectionViewLayoutAttributes>
    layoutAttributesForSupplementaryViewOfKind(const std::string& kind, const IndexPath& indexPath) {
        (void)kind;
        (void)indexPath;
        return nullptr;
    }
    // Asked before every change of the collection view's bounds (a scroll step, a new frame) with the
    // bounds to come; true invalidates the layout. The base answers false.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
        (void)newBounds;
        return false;
    }
    // Marks the layout invalid, so that it is prepared again, and asks its collection view for a layout
    // pass. Overrides call this one.
    virtual void invalidateLayout();
    // Whether the layout waits for its next preparation (as a new layout does).
    bool isInvalid() const { return invalid_; }

private:
    friend class CollectionView;

    std::weak_ptr<CollectionView> collectionView_;
    bool invalid_ = true;
};

} // namespace platform
