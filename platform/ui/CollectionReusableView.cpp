/*
 * Makes plain reusable views and gives them a layout's values; applyLayoutAttributes overwrites
 * all four of them on each call, so a reused view keeps none from its earlier element.
 */
#include "platform/ui/CollectionReusableView.h"

#include "platform/ui/CollectionViewLayoutAttributes.h"

namespace platform {

std::shared_ptr<CollectionReusableView> CollectionReusableView::create(const Rect& frame) {
    auto view = std::make_shared<CollectionReusableView>();
    view->setFrame(frame);
    return view;
}

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
    setFrame(attributes.frame());
    layer()->setZPosition(static_cast<double>(attributes.zIndex()));
    setHidden(attributes.isHidden());
    setAlpha(attributes.alpha());
}

} // namespace platform
