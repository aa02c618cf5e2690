/*
 * Computes the items' frames once in prepareLayout() and answers the later queries from that
 * stored result. The setters clean their input and invalidate on a real change. Preparation then
 * reads the collection view's bounds, insets, item counts and delegate, and fills the frames, the
 * lines and the content size together. The rectangle query uses the lines to jump to the part it
 * needs and the frames for the exact test, so its answers hold for the last preparation until the
 * next one runs.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Widths that add up to a line's width exactly may come out a hair over it in floating point.
constexpr double kTolerance = 1e-9;

// Infinity counts as 0 as well, so the sums in preparation start from finite numbers of 0 or more.
double length(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

Size sanitized(Size size) {
    return Size(length(size.width), length(size.height));
}

EdgeInsets sanitized(const EdgeInsets& inset) {
    return EdgeInsets(length(inset.top), length(inset.left), length(inset.bottom), length(inset.right));
}

} // namespace

void CollectionViewFlowLayout::setItemSize(Size size) {
    size = sanitized(size);
    if (size != itemSize_) {
        itemSize_ = size;
        invalidateLayout();
    }
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
    spacing = length(spacing);
    // Compared after cleaning: setting -5 over a stored 0 changes nothing and asks for no new
    // layout.
    if (spacing != lineSpacing_) {
        lineSpacing_ = spacing;
        invalidateLayout();
    }
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
    spacing = length(spacing);
    if (spacing != interitemSpacing_) {
        interitemSpacing_ = spacing;
        invalidateLayout();
    }
}

void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& inset) {
    const EdgeInsets clean = sanitized(inset);
    if (clean != sectionInset_) {
        sectionInset_ = clean;
        invalidateLayout();
    }
}

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
    if (direction != direction_) {
        direction_ = direction;
        invalidateLayout();
    }
}

// Preparation works in two axes: along the scrolling (where lines follow each other) and across it (where
// items fill a line); only the frames are turned back into x and y.
void CollectionViewFlowLayout::prepareLayout() {
    CollectionViewLayout::prepareLayout();
    // Emptied before the check for a view, so a layout prepared without one answers no items and
    // an empty size instead of old frames.
    frames_.clear();
    lines_.clear();
    contentSize_ = Size();
    std::shared_ptr<CollectionView> view = collectionView();
    if (!view) {
        return;
    }
    const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    const Rect bounds = view->bounds();
    const EdgeInsets inset = view->contentInset();
    const double across = std::max(0.0, vertical ? bounds.width() - inset.left - inset.right
                                                 : bounds.height() - inset.top - inset.bottom);
    const double leadAlong = vertical ? sectionInset_.top : sectionInset_.left;
    const double trailAlong = vertical ? sectionInset_.bottom : sectionInset_.right;
    const double leadAcross = vertical ? sectionInset_.left : sectionInset_.top;
    // This may go negative when the insets exceed the view; each item then gets a line of its own.
    // With 375 across and section insets of 10 on both sides it is 355.
    const double lineLimit = across - leadAcross - (vertical ? sectionInset_.right : sectionInset_.bottom);
    std::shared_ptr<CollectionViewDelegate> delegate = view->delegate();

    const size_t sections = view->numberOfSections();
    frames_.resize(sections);
    double along = 0;
    for (size_t s = 0; s < sections; ++s) {
        along += leadAlong;
        std::vector<Rect>& frames = frames_[s];
        frames.resize(view->numberOfItemsInSection(s));
        // Sizes first, as (across, along) extents in the frames' sizes.
        for (size_t i = 0; i < frames.size(); ++i) {
            std::optional<Size> answer;
            if (delegate) {
                answer = delegate->collectionViewLayoutSizeForItemAtIndexPath(*view, *this, IndexPath{s, i});
            }
            const Size size = answer ? sanitized(*answer) : itemSize_;
            // From here to the placing loop, width means across and height means along. Scrolling
            // horizontally, an item 30 wide and 80 high is held as (80, 30).
            frames[i].size = vertical ? size : Size(size.height, size.width);
        }
        size_t i = 0;
        bool firstLine = true;
        while (i < frames.size()) {
            const size_t first = i;
            // The first item is taken without a test, so an item wider than the limit still gets
            // placed and the outer loop moves on.
            double used = frames[i].size.width;
            double thickness = frames[i].size.height;
            // With a limit of 355, items of 50 and a spacing of 10, the sixth item brings the line
            // to 350 and the seventh would need 410, so the line holds six.
            for (++i; i < frames.size() && used + interitemSpacing_ + frames[i].size.width <= lineLimit + kTolerance;
                 ++i) {
                used += interitemSpacing_ + frames[i].size.width;
                thickness = std::max(thickness, frames[i].size.height);
            }
            // Line spacing goes between the lines of one section; before the first line there is
            // just the section's leading inset.
            if (!firstLine) {
                along += lineSpacing_;
            }
            firstLine = false;
            double position = leadAcross;
            for (size_t k = first; k < i; ++k) {
                // Copied, because the assignment below overwrites the entry this size comes from.
                const Size extent = frames[k].size; // across, along
                const double start = along + (thickness - extent.height) / 2;
                frames[k] = vertical ? Rect(position, start, extent.width, extent.height)
                                     : Rect(start, position, extent.height, extent.width);
                position += extent.width + interitemSpacing_;
            }
            lines_.push_back(Line{along, along + thickness, s, first, i - first});
            along += thickness;
        }
        along += trailAlong;
    }
    // Across the scrolling the content takes the whole available extent, however short its lines
    // are.
    contentSize_ = vertical ? Size(across, along) : Size(along, across);
}

Size CollectionViewFlowLayout::collectionViewContentSize() {
    return contentSize_;
}

std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) {
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> elements;
    if (rect.isNull()) {
        return elements;
    }
    const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    const double low = vertical ? rect.minY() : rect.minX();
    const double high = vertical ? rect.maxY() : rect.maxX();
    // Lines follow each other, so their ends rise in order: the first that ends past the rectangle's start
    // is the first that can meet it.
    auto line = std::partition_point(lines_.begin(), lines_.end(), [low](const Line& l) { return l.end <= low; });
    // Take lines at 0 to 50 and 60 to 110 and a rectangle from 55 to 100: the search skips the
    // first, whose end is not past 55, and the loop takes the second.
    for (; line != lines_.end() && line->start < high; ++line) {
        for (size_t i = line->first; i < line->first + line->count; ++i) {
            const Rect& frame = frames_[line->section][i];
            // Needed for each item, since a line can meet the rectangle while an item in it is
            // thinner than the line or lies to the side.
            if (frame.intersects(rect)) {
                auto attributes = CollectionViewLayoutAttributes::forCell(IndexPath{line->section, i});
                attributes->setFrame(frame);
                elements.push_back(std::move(attributes));
            }
        }
    }
    return elements;
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) {
    const size_t s = indexPath.section(), i = indexPath.item();
    // The bounds are those of the last preparation; before the first one there are no sections, so
    // any path answers null.
    if (indexPath.length() != 2 || s >= frames_.size() || i >= frames_[s].size()) {
        return nullptr;
    }
    auto attributes = CollectionViewLayoutAttributes::forCell(indexPath);
    attributes->setFrame(frames_[s][i]);
    return attributes;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
    std::shared_ptr<CollectionView> view = collectionView();
    if (!view) {
        return false;
    }
    const Rect current = view->bounds();
    // A scroll step moves the origin and leaves the size alone, so it keeps the prepared frames.
    return direction_ == CollectionViewScrollDirection::Vertical ? newBounds.width() != current.width()
                                                                 : newBounds.height() != current.height();
}

} // namespace platform
