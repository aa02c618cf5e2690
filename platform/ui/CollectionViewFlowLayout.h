#pragma once
// The flow layout: items in lines, one section after another. Scrolling vertically, items fill a line
// from the left the minimum inter-item spacing apart, and the next line begins when an item would cross
// the line's width (the bounds less the content insets and the section insets; an item wider than that
// gets a line of its own); a line is as tall as its tallest item, the others centred in it; lines are the
// minimum line spacing apart, and sections stack with their insets around them. Scrolling horizontally the
// axes swap: items fill a column from the top, columns follow each other to the right.
//
// An item's size is the collection view's delegate's answer when it gives one, else the item size. Every
// query answers new attributes objects, which callers (subclasses) may change. The layout invalidates
// itself on a bounds change only when the extent across the scrolling changes (the width when vertical).
//
// Main thread only.

#include "platform/graphics/EdgeInsets.h"
#include "platform/ui/CollectionViewLayout.h"

#include <memory>
#include <vector>

namespace platform {

// The platform's numbers.
enum class CollectionViewScrollDirection {
    Vertical = 0,
    Horizontal = 1,
};

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    // Each setter invalidates the layout when the value changes. Sizes, spacings and insets that are not
    // numbers or negative count as 0.
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double spacing);
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& inset);
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection direction);

    void prepareLayout() override;
    Size collectionViewContentSize() override;
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
    layoutAttributesForElementsInRect(const Rect& rect) override;
    std::shared_ptr<CollectionViewLayoutAttributes>
    layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) override;
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override;

private:
    // One line of items, from its start to its end along the scrolling axis.
    struct Line {
        double start;
        double end;
        size_t section;
        size_t first;
        size_t count;
    };

    Size itemSize_ = Size(50, 50);
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;

    // Filled by preparation: every item's frame by section, the lines in order, the content size.
    std::vector<std::vector<Rect>> frames_;
    std::vector<Line> lines_;
    Size contentSize_;
};

} // namespace platform
