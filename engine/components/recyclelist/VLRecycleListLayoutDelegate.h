#pragma once
// What the recycle list's layout asks the list: whether a row's template is sticky.

#include "platform/foundation/IndexPath.h"

namespace platform {
class CollectionView;
}
class VLRecycleListLayout;

class VLRecycleListLayoutDelegate {
public:
    virtual ~VLRecycleListLayoutDelegate() = default;
    virtual bool collectionViewLayoutIsNeedStickyForIndexPath(platform::CollectionView& collectionView,
                                                              VLRecycleListLayout& layout,
                                                              const platform::IndexPath& indexPath) = 0;
};
