#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/MainThread.h"

namespace platform {

// A layout that is not attached yet is plain data, which its maker may set up on any thread.
void CollectionViewLayout::invalidateLayout() {
    invalid_ = true;
    if (std::shared_ptr<CollectionView> view = collectionView()) {
        assertMainThread();
        view->setNeedsLayout();
    }
}

} // namespace platform
