#pragma once
// Where the waterfall layout gets every size it places (the recycler answers): the insets of its content,
// the content width, the height of each cell and of each section's header, which sections have a header
// and which headers stick (any value but 0).

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/EdgeInsets.h"

#include <cstddef>

namespace platform {
class CollectionView;
}
class VLMultiColumnLayout;

class VLMultiColumnLayoutDelegate {
public:
    virtual ~VLMultiColumnLayoutDelegate() = default;

    virtual platform::EdgeInsets collectionViewInsetForLayout(platform::CollectionView& collectionView,
                                                              VLMultiColumnLayout& layout) = 0;
    virtual double collectionViewContentWidthForLayout(platform::CollectionView& collectionView,
                                                       VLMultiColumnLayout& layout) = 0;
    virtual double collectionViewLayoutHeightForItemAtIndexPath(platform::CollectionView& collectionView,
                                                                VLMultiColumnLayout& layout,
                                                                const platform::IndexPath& indexPath) = 0;
    virtual double collectionViewLayoutHeightForHeaderInSection(platform::CollectionView& collectionView,
                                                                VLMultiColumnLayout& layout, size_t section) = 0;
    virtual bool collectionViewLayoutHasHeaderInSection(platform::CollectionView& collectionView,
                                                        VLMultiColumnLayout& layout, size_t section) = 0;
    virtual double collectionViewLayoutIsNeedStickyForHeaderInSection(platform::CollectionView& collectionView,
                                                                      VLMultiColumnLayout& layout, size_t section) = 0;
};
