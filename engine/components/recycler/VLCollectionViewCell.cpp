/*
 * Creates cells with a frame and, on reuse, unloads the view of the component shown last, if it
 * passes the checks.
 */
#include "engine/components/recycler/VLCollectionViewCell.h"

#include "engine/components/list/VLCellComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

std::shared_ptr<VLCollectionViewCell> VLCollectionViewCell::create(const platform::Rect& frame) {
    auto cell = std::make_shared<VLCollectionViewCell>();
    cell->setFrame(frame);
    return cell;
}

void VLCollectionViewCell::prepareForReuse() {
    platform::CollectionViewCell::prepareForReuse();
    auto component = std::dynamic_pointer_cast<VLCellComponent>(vl_component(*this));
    // A missing link or another component type gives null here. view() is asked only once a view
    // is known to be loaded.
    if (!component || !component->isRecycle() || !component->isViewLoaded()) {
        return;
    }
    // A view that another reusable cell took over since is not this cell's to unload.
    const std::shared_ptr<platform::View> shown = component->view();
    if (shown && shown->superview() == contentView()) {
        component->_unloadViewWithReusing(true);
    }
}
