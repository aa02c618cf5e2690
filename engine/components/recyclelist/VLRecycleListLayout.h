#pragma once
// The recycle list's flow layout: rows at z-index 1, and rows whose template is sticky pinned to the top
// of the visible area (z-index 99) until the last row of their run pushes them out.

#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/CollectionViewLayoutAttributes.h"

#include <map>
#include <memory>
#include <optional>

class VLRecycleListLayoutDelegate;

class VLRecycleListLayout : public platform::CollectionViewFlowLayout {
public:
    void setDelegate(const std::shared_ptr<VLRecycleListLayoutDelegate>& delegate) { delegate_ = delegate; }

    std::vector<std::shared_ptr<platform::CollectionViewLayoutAttributes>>
    layoutAttributesForElementsInRect(const platform::Rect& rect) override;
    // While a sticky row is known every bounds change invalidates, so pinned rows follow each scroll step.
    bool shouldInvalidateLayoutForBoundsChange(const platform::Rect& newBounds) override;
    void _adjustStickyForCellAttributes(platform::CollectionViewLayoutAttributes& sticky,
                                        const platform::CollectionViewLayoutAttributes& last) const;
    // The attributes last seen for each sticky item (for tests).
    const std::optional<std::map<size_t, std::shared_ptr<platform::CollectionViewLayoutAttributes>>>&
    stickyCellsAttributes() const {
        return stickyCellsAttributes_;
    }

private:
    std::weak_ptr<VLRecycleListLayoutDelegate> delegate_;
    std::optional<std::map<size_t, std::shared_ptr<platform::CollectionViewLayoutAttributes>>> stickyCellsAttributes_;
};
