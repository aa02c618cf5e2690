#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/MainThread.h"

namespace platform {

void CollectionViewLayout::invalidateLayout() {
    assertMainThread();
    invalid_ = true;
    if (std::shared_ptr<CollectionView> view = collectionView()) {
        view->setNeedsLayout();
    }
}

} // namespace platform
