/*
 * Places headers and cells from sizes the delegate gives and answers layout queries from the
 * stored frames. prepareLayout fills local tables section by section, with columnsMaxHeights_ as
 * the running state, and publishes them only at its end, when it sets stored_. The rect, item and
 * header queries read those tables; of these only the item query prepares by itself. Sticky
 * headers are moved during the rect query, in the stored header itself, so they rely on a new
 * preparation after a bounds change to start again from their natural place.
 */
#include "engine/components/recycler/VLMultiColumnLayout.h"

#include "engine/runtime/log/VLLog.h"

#include "platform/foundation/Device.h"

#include <cstdio>
#include <exception>
#include <limits>

using platform::CollectionView;
using platform::CollectionViewLayoutAttributes;
using platform::EdgeInsets;
using platform::IndexPath;
using platform::Rect;
using platform::Size;

namespace {

// Ten significant digits without trailing zeros, so 375.0 gives "375"; even with a sign and an
// exponent the text fits well within the 32 bytes.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// "{{0, 0}, {375, 812}}", as the platform writes a rectangle.
std::string rectText(const Rect& rect) {
    return "{{" + number(rect.origin.x) + ", " + number(rect.origin.y) + "}, {" + number(rect.size.width) + ", " +
           number(rect.size.height) + "}}";
}

std::string listText(const std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>& list) {
    if (list.empty()) {
        return "(\n)";
    }
    std::string text = "(";
    for (size_t i = 0; i < list.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + list[i]->description();
    }
    return text + "\n)";
}

std::string attributesText(const std::shared_ptr<CollectionViewLayoutAttributes>& attributes) {
    return attributes ? attributes->description() : "(null)";
}

} // namespace

// May be null: the recycler's link is weak and gives nothing before it is set or once the view is
// gone, so callers test the result first.
std::shared_ptr<CollectionView> VLMultiColumnLayout::weakCollectionView() const {
    if (!platform::Device::current().isSystemVersionAtLeast("10")) {
        return weak_collectionView();
    }
    return collectionView();
}

// Setters.

void VLMultiColumnLayout::setColumnCount(std::optional<VLLength> columnCount) {
    // Two auto lengths with the same integer count as one value. If either side is missing or not
    // auto, the new one is stored, so passing none clears the count.
    const bool sameAuto = columnCount_ && columnCount && columnCount_->isAuto() && columnCount->isAuto() &&
                          columnCount_->intValue() == columnCount->intValue();
    if (!sameAuto) {
        columnCount_ = columnCount;
    }
    cleanComputed();
}

void VLMultiColumnLayout::setColumnWidth(std::optional<VLLength> columnWidth) {
    const bool sameAuto = columnWidth_ && columnWidth && columnWidth_->isAuto() && columnWidth->isAuto() &&
                          columnWidth_->floatValue() == columnWidth->floatValue();
    if (!sameAuto) {
        columnWidth_ = columnWidth;
    }
    cleanComputed();
}

void VLMultiColumnLayout::setColumnGap(float columnGap) {
    if (columnGap != columnGap_) {
        columnGap_ = columnGap;
    }
    cleanComputed();
}

void VLMultiColumnLayout::setLeftGap(float leftGap) {
    if (leftGap != leftGap_) {
        leftGap_ = leftGap;
    }
    cleanComputed();
}

void VLMultiColumnLayout::setRightGap(float rightGap) {
    if (rightGap != rightGap_) {
        rightGap_ = rightGap;
    }
    cleanComputed();
}

// Derived values.

double VLMultiColumnLayout::contentWidth() {
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    std::shared_ptr<VLMultiColumnLayoutDelegate> delegate = this->delegate();
    return collectionView && delegate ? delegate->collectionViewContentWidthForLayout(*collectionView, *this) : 0;
}

double VLMultiColumnLayout::computedHeaderWidth() {
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    std::shared_ptr<VLMultiColumnLayoutDelegate> delegate = this->delegate();
    if (!collectionView || !delegate) {
        return 0;
    }
    const EdgeInsets insets = delegate->collectionViewInsetForLayout(*collectionView, *this);
    // A content width of 375 with side insets of 10 each gives 355. Nothing clamps it, so insets
    // wider than the content give a negative width.
    return contentWidth() - insets.left - insets.right;
}

double VLMultiColumnLayout::contentHeight() const {
    return maxHeightForAllColumns();
}

// Running heights. They are kept as the frames give them and read back in single precision.

void VLMultiColumnLayout::cleanup() {
    // The flag falls together with the tables, so a preparation that ends early leaves no frames
    // of the previous one to be answered.
    stored_ = false;
    headers_.clear();
    cells_.clear();
    columnsMaxHeights_.clear();
}

void VLMultiColumnLayout::columnsReachToHeight(double height) {
    for (double& column : columnsMaxHeights_) {
        column = height;
    }
}

// With no columns this still answers 0, which is then no valid index; prepareLayout checks it
// against the number of columns before using it. Heights are compared as floats, so 16777217 and
// 16777216 tie.
size_t VLMultiColumnLayout::minHeightColumnForAllColumns() const {
    // Only a strictly smaller height wins, so of equal columns the leftmost takes the cell.
    float minimum = std::numeric_limits<float>::max();
    size_t column = 0;
    for (size_t i = 0; i < columnsMaxHeights_.size(); ++i) {
        const float height = static_cast<float>(columnsMaxHeights_[i]);
        if (height < minimum) {
            minimum = height;
            column = i;
        }
    }
    return column;
}

double VLMultiColumnLayout::maxHeightForAllColumns() const {
    // Starting from 0 makes 0 the answer when there are no columns, and also when every height is
    // negative.
    float maximum = 0;
    for (double column : columnsMaxHeights_) {
        const float height = static_cast<float>(column);
        if (height > maximum) {
            maximum = height;
        }
    }
    return maximum;
}

// Preparation.

void VLMultiColumnLayout::prepareLayout() {
    CollectionViewLayout::prepareLayout();
    cleanup();
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    std::shared_ptr<VLMultiColumnLayoutDelegate> delegate = this->delegate();
    const bool asks = collectionView && delegate;

    // No view means no sections, so the loop below can use the view without testing it. A view
    // without a delegate still runs, with zero insets, no headers and item heights of 0.
    const size_t sections = collectionView ? collectionView->numberOfSections() : 0;
    const EdgeInsets insets = asks ? delegate->collectionViewInsetForLayout(*collectionView, *this) : EdgeInsets();
    const float width = computedColumnWidth();
    const int32_t count = computedColumnCount();
    const float gap = columnGap_;
    std::vector<std::shared_ptr<VLMultiColumnLayoutHeaderAttributes>> headers(sections);
    std::vector<std::vector<Rect>> cells(sections);

    // The guard keeps a negative count from turning into a huge size; for zero or less the running
    // heights stay empty.
    if (count > 0) {
        columnsMaxHeights_.assign(static_cast<size_t>(count), insets.top);
    }
    double current = insets.top;
    for (size_t section = 0; section < sections; ++section) {
        if (asks && delegate->collectionViewLayoutHasHeaderInSection(*collectionView, *this, section)) {
            auto header = std::make_shared<VLMultiColumnLayoutHeaderAttributes>(section);
            const double height =
                delegate->collectionViewLayoutHeightForHeaderInSection(*collectionView, *this, section);
            header->setFrame(Rect(insets.left, current, computedHeaderWidth(), height));
            const bool sticky =
                delegate->collectionViewLayoutIsNeedStickyForHeaderInSection(*collectionView, *this, section) != 0;
            header->setIsSticky(sticky);
            header->setZIndex(sticky ? 1 : 0);
            // Every column continues from the header's bottom: with a top inset of 10 and a header
            // of 40, the first cells start at 50.
            columnsReachToHeight(header->frame().maxY());
            headers[section] = std::move(header);
        }
        try {
            const size_t items = collectionView->numberOfItemsInSection(section);
            std::vector<Rect>& frames = cells[section];
            frames.reserve(items);
            for (size_t item = 0; item < items; ++item) {
                const double height = asks ? delegate->collectionViewLayoutHeightForItemAtIndexPath(
                                                 *collectionView, *this, IndexPath{section, item})
                                           : 0;
                // With two columns level at 50, cells of height 100, 60 and 30 go to columns 0, 1
                // and 1: the heights become 150 and 50, then 150 and 110, then 150 and 140.
                const size_t column = minHeightColumnForAllColumns();
                if (column >= columnsMaxHeights_.size()) {
                    // No columns at all: nothing is stored, headers included.
                    return;
                }
                // With a width of 100 and a gap of 10, column 2 steps 220; a left inset of 15 and
                // a left gap of 5 then put the cell at x = 240.
                const float step = (width + gap) * static_cast<float>(column);
                const Rect frame(insets.left + step + leftGap_, static_cast<float>(columnsMaxHeights_[column]), width,
                                 height);
                frames.push_back(frame);
                columnsMaxHeights_[column] = frame.maxY();
            }
        } catch (const std::exception& exception) {
            // The section keeps the items placed so far; the next one starts below them.
            VL_LOG(VLLogFlagLog, "%@", exception.what());
        }
        // Levels the columns at the tallest one, so 150 and 140 both become 150 and the next
        // section starts below every cell.
        current = maxHeightForAllColumns();
        columnsReachToHeight(current);
    }
    // The bottom inset goes into the running heights because contentHeight reads them: 150 with an
    // inset of 20 makes 170.
    columnsReachToHeight(current + insets.bottom);
    // Both tables have one entry per section and are replaced together;
    // layoutAttributesForElementsInRect indexes headers_ by the size of cells_ and depends on
    // that.
    headers_ = std::move(headers);
    cells_ = std::move(cells);
    stored_ = true;
}

Size VLMultiColumnLayout::collectionViewContentSize() {
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    // Without the section test, a view with no sections would still be given the top and bottom
    // insets as its height whenever there are columns.
    if (!collectionView || collectionView->numberOfSections() == 0) {
        return Size();
    }
    return Size(contentWidth(), contentHeight());
}

// Queries.

void VLMultiColumnLayout::adjustStickyForHeaderAttributes(VLMultiColumnLayoutHeaderAttributes& header,
                                                          const VLMultiColumnLayoutHeaderAttributes* next,
                                                          const CollectionView& collectionView) const {
    const Rect bounds = collectionView.bounds();
    Rect frame = header.frame();
    const double top = bounds.origin.y + collectionView.contentInset().top;
    const double limit = (next ? next->frame().origin.y : bounds.maxY()) - frame.size.height;
    // The limit is applied last and so wins over the top. A header of height 40 at y = 100, with
    // the visible top at 480 and the next sticky header at 500, goes to 480 and then back to 460,
    // where its bottom touches the next one.
    frame.origin.y = std::min(std::max(frame.origin.y, top), limit);
    header.setFrame(frame);
    header.setHidden(false);
}

std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
VLMultiColumnLayout::layoutAttributesForElementsInRect(const Rect& rect) {
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    std::shared_ptr<VLMultiColumnLayoutDelegate> delegate = this->delegate();
    std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> result;
    // Walked in section order, so the sticky headers come sorted by section.
    std::vector<VLMultiColumnLayoutHeaderAttributes*> sticky;
    for (size_t section = 0; section < cells_.size(); ++section) {
        if (const auto& header = headers_[section]) {
            // Stickiness is asked of the delegate again here, not read from the flag stored at
            // preparation.
            if (header->representedElementKind() == kCollectionSupplementaryViewKindHeader && collectionView &&
                delegate &&
                delegate->collectionViewLayoutIsNeedStickyForHeaderInSection(*collectionView, *this, section) != 0) {
                sticky.push_back(header.get());
            } else if (header->frame().intersects(rect)) {
                result.push_back(header->copy());
            }
        }
        const std::vector<Rect>& frames = cells_[section];
        for (size_t item = 0; item < frames.size(); ++item) {
            if (frames[item].intersects(rect)) {
                auto cell = CollectionViewLayoutAttributes::forCell(IndexPath{section, item});
                cell->setFrame(frames[item]);
                result.push_back(std::move(cell));
            }
        }
    }
    // A header is collected only when a collection view was found, so the dereference holds. Going
    // forwards, each header is measured against its successor's position before this pass moves
    // that one.
    for (size_t i = 0; i < sticky.size(); ++i) {
        adjustStickyForHeaderAttributes(*sticky[i], i + 1 < sticky.size() ? sticky[i + 1] : nullptr, *collectionView);
        result.push_back(sticky[i]->copy());
    }
    // The text describes every result, so it is built only when debug output passes.
    if (VLLog::passes(VLLogFlagDebug)) {
        VL_LOG_DEBUG("return result attributes:%@ for rect:%@", listText(result), rectText(rect));
    }
    return result;
}

std::shared_ptr<CollectionViewLayoutAttributes>
VLMultiColumnLayout::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) {
    if (!stored_) {
        prepareLayout();
    }
    std::shared_ptr<CollectionViewLayoutAttributes> attributes;
    const size_t section = indexPath.section();
    const size_t item = indexPath.item();
    // An index outside the tables leaves the attributes null, as does a preparation that stored
    // nothing.
    if (section < cells_.size() && item < cells_[section].size()) {
        attributes = CollectionViewLayoutAttributes::forCell(indexPath);
        attributes->setFrame(cells_[section][item]);
    }
    if (VLLog::passes(VLLogFlagDebug)) {
        VL_LOG_DEBUG("return item attributes:%@ for index path:%@", attributesText(attributes),
                     indexPath.description());
    }
    return attributes;
}

std::shared_ptr<CollectionViewLayoutAttributes>
VLMultiColumnLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind, const IndexPath& indexPath) {
    if (kind != kCollectionSupplementaryViewKindHeader) {
        return nullptr;
    }
    std::shared_ptr<CollectionViewLayoutAttributes> attributes;
    const size_t section = indexPath.section();
    if (section < headers_.size() && headers_[section]) {
        // A sticky header's copy carries the place the last rect query gave it, if one ran since
        // the preparation.
        attributes = headers_[section]->copy();
    } else {
        attributes = CollectionViewLayoutAttributes::forSupplementaryView(kind, indexPath);
        attributes->setHidden(true);
    }
    if (VLLog::passes(VLLogFlagDebug)) {
        VL_LOG_DEBUG("return header attributes:%@ for index path:%@", attributesText(attributes),
                     indexPath.description());
    }
    return attributes;
}

bool VLMultiColumnLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) {
    // A pinned header's place depends on the scroll position, so it must be worked out again even
    // when the width stays the same.
    for (const auto& header : headers_) {
        if (header && header->isSticky()) {
            return true;
        }
    }
    std::shared_ptr<CollectionView> collectionView = weakCollectionView();
    const double width = collectionView ? collectionView->bounds().width() : 0;
    return newBounds.width() != width;
}

// The stored tables stay as they are until the next prepareLayout empties them, so an item query
// made in between is still answered from the earlier frames.
void VLMultiColumnLayout::invalidateLayout() {
    CollectionViewLayout::invalidateLayout();
    cleanComputed();
}
