#pragma once
// The waterfall layout behind the recycler: cells in a fixed number of equal-width columns, each new cell
// in the column that is shortest at that moment (the leftmost of equal ones), and an optional full-width
// header at the top of every section, below which all columns start level. Sticky headers stay at the top
// of the visible area while their section passes, until the next sticky header pushes them up; while any
// header is sticky, every bounds change prepares the layout again.
//
// Every size comes from the delegate; preparation places every element and keeps all their frames (the
// header table by section, the cell table by section and item), rebuilt from scratch each time, with one
// running height per column. Columns always run from the left edge, x = left inset + (W + G) × column +
// left gap, with the step and the width W in single precision, as the running heights are read back.
//
// Main thread only (it may be made and set up before it is attached).

#include "engine/components/recycler/VLMultiColumnLayoutDelegate.h"
#include "engine/components/recycler/VLMultiColumnLayoutHeaderAttributes.h"

#include "engine/component/convert/VLLength.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class VLMultiColumnLayout : public platform::CollectionViewLayout {
public:
    VLMultiColumnLayout() = default;

    // The count's integer value and the width's float value are used whatever the lengths' types (none
    // reads as 0). Setting an auto length over an auto one of the same count (or width) keeps the stored
    // one. New values take effect at the next preparation.
    const std::optional<VLLength>& columnCount() const { return columnCount_; }
    void setColumnCount(std::optional<VLLength> columnCount);
    const std::optional<VLLength>& columnWidth() const { return columnWidth_; }
    void setColumnWidth(std::optional<VLLength> columnWidth);
    // Points between two columns, before the first column, and after the last (stored for the recycler;
    // placement does not read it).
    float columnGap() const { return columnGap_; }
    void setColumnGap(float columnGap);
    float leftGap() const { return leftGap_; }
    void setLeftGap(float leftGap);
    float rightGap() const { return rightGap_; }
    void setRightGap(float rightGap);

    std::shared_ptr<VLMultiColumnLayoutDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VLMultiColumnLayoutDelegate> delegate) { delegate_ = std::move(delegate); }
    // The link the recycler sets when its view loads and clears when it unloads.
    std::shared_ptr<platform::CollectionView> weak_collectionView() const { return weak_collectionView_.lock(); }
    void setWeak_collectionView(std::weak_ptr<platform::CollectionView> collectionView) {
        weak_collectionView_ = std::move(collectionView);
    }
    // The collection view measured: on systems before version 10 the recycler's link, from 10 on the one
    // the layout is attached to.
    std::shared_ptr<platform::CollectionView> weakCollectionView() const;

    float computedColumnWidth() const { return columnWidth_ ? columnWidth_->floatValue() : 0; }
    int32_t computedColumnCount() const { return columnCount_ ? columnCount_->intValue() : 0; }
    // The delegate's content width less the side insets, and the delegate's content width.
    double computedHeaderWidth();
    double contentWidth();
    // The largest running height: after preparation the bottom of the longest column plus the bottom inset.
    double contentHeight() const;
    // One running height per column: where the next cell of that column would start.
    const std::vector<double>& columnsMaxHeights() const { return columnsMaxHeights_; }

    void prepareLayout() override;
    platform::Size collectionViewContentSize() override;
    // Every sticky header of a sticky section wherever it is (after the sticky adjustment, in section
    // order, last), and every other element that meets the rectangle.
    std::vector<std::shared_ptr<platform::CollectionViewLayoutAttributes>>
    layoutAttributesForElementsInRect(const platform::Rect& rect) override;
    // Prepares first while nothing is stored.
    std::shared_ptr<platform::CollectionViewLayoutAttributes>
    layoutAttributesForItemAtIndexPath(const platform::IndexPath& indexPath) override;
    // Only for the header kind: the section's header, or hidden attributes of zero frame for a section
    // without one.
    std::shared_ptr<platform::CollectionViewLayoutAttributes>
    layoutAttributesForSupplementaryViewOfKind(const std::string& kind, const platform::IndexPath& indexPath) override;
    // Yes while any stored header is sticky; otherwise only for a change of width.
    bool shouldInvalidateLayoutForBoundsChange(const platform::Rect& newBounds) override;
    void invalidateLayout() override;

private:
    // Nothing is cached between preparations, so there is nothing to forget; every setter and
    // invalidation passes here, where a cache would be dropped.
    void cleanComputed() {}
    void cleanup();
    void columnsReachToHeight(double height);
    size_t minHeightColumnForAllColumns() const;
    double maxHeightForAllColumns() const;
    // Pins a sticky header between the top of the visible area and the next sticky header (or the bottom
    // of the visible area), less its height; the stored header itself changes.
    void adjustStickyForHeaderAttributes(VLMultiColumnLayoutHeaderAttributes& header,
                                         const VLMultiColumnLayoutHeaderAttributes* next,
                                         const platform::CollectionView& collectionView) const;

    std::optional<VLLength> columnCount_;
    std::optional<VLLength> columnWidth_;
    float columnGap_ = 0;
    float leftGap_ = 0;
    float rightGap_ = 0;
    std::weak_ptr<VLMultiColumnLayoutDelegate> delegate_;
    std::weak_ptr<platform::CollectionView> weak_collectionView_;

    // The tables of the last complete preparation ("VLMultiColumnLayoutHeader": headers by section, none
    // for a section without one; "VLMultiColumnLayoutCell": cell frames by section and item). Cells are
    // kept as frames and answered as new attributes objects.
    bool stored_ = false;
    std::vector<std::shared_ptr<VLMultiColumnLayoutHeaderAttributes>> headers_;
    std::vector<std::vector<platform::Rect>> cells_;
    std::vector<double> columnsMaxHeights_;
};
