/*
 * Corrects each content offset before the platform class receives it, and passes the end of a
 * layout pass on to the linked component.
 */
#include "engine/components/recycler/VLCollectionView.h"

#include "engine/component/base/VLComponent.h"
#include "engine/components/recycler/VLMultiColumnLayout.h"
#include "engine/runtime/view/VLViewComponent.h"

#include <cmath>

std::shared_ptr<VLCollectionView> VLCollectionView::create(const platform::Rect& frame,
                                                           std::shared_ptr<platform::CollectionViewLayout> layout) {
    auto view = std::make_shared<VLCollectionView>(std::move(layout));
    view->setFrame(frame);
    return view;
}

VLCollectionView::VLCollectionView(std::shared_ptr<platform::CollectionViewLayout> layout)
    : platform::CollectionView(std::move(layout)) {}

VLCollectionView::~VLCollectionView() {
    // Both links are weak already; the layout's link to this view goes with it.
    if (auto layout = std::dynamic_pointer_cast<VLMultiColumnLayout>(collectionViewLayout())) {
        // Only a waterfall layout has this link; for other layouts the cast gives null.
        layout->setWeak_collectionView({});
    }
}

void VLCollectionView::setContentOffset(platform::Point offset) {
    if (std::isnan(offset.x)) {
        offset.x = 0;
    }
    // NaN needs its own test, since comparing it with 0.5 is false. A y of 0.4 or -0.3 becomes 0,
    // while 0.5 stays.
    if (std::isnan(offset.y) || std::fabs(offset.y) < 0.5) {
        offset.y = 0;
    }
    platform::CollectionView::setContentOffset(offset);
}

void VLCollectionView::layoutSubviews() {
    // The platform's pass runs first, so the component hears of a finished layout.
    platform::CollectionView::layoutSubviews();
    if (auto component = std::dynamic_pointer_cast<VLComponent>(vl_component(*this))) {
        component->layoutDidFinish();
    }
}
