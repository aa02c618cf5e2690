/*
 * Creates image views that take their backing layer from VLView.
 */
#include "engine/component/image/VLImageView.h"

#include "engine/runtime/view/VLView.h"

std::shared_ptr<VLImageView> VLImageView::create() {
    return std::make_shared<VLImageView>();
}

std::shared_ptr<platform::Layer> VLImageView::makeLayer() const {
    // A static call, as VLView is not a base here.
    return VLView::makeLayerOfClass();
}
