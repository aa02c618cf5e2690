/*
 * Bridges the collection view and its list, which is held weakly: touches are passed to the list's
 * gesture answer when it has one, and animated scrolls that move the content are reported to it.
 */
#include "engine/components/recyclelist/VLRecycleListComponentView.h"

#include "engine/components/scroller/VLScrollerComponent.h"

#include <cmath>

bool VLRecycleListComponentView::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    auto list = list_.lock();
    if (list && list->answers(VLScrollerProtocol::Operation::RequestGestureShouldStopPropagation)) {
        return list->requestGestureShouldStopPropagation(recognizer, touch);
    }
    return true;
}

void VLRecycleListComponentView::setContentOffset(platform::Point offset, bool animated) {
    platform::CollectionView::setContentOffset(offset, animated);
    auto list = list_.lock();
    if (!animated || !list) {
        return;
    }
    // A scroll to where the content already is moves nothing and starts nothing.
    const platform::Point current = contentOffset();
    // The tolerance absorbs floating-point noise: an animated scroll to y 100 while the content is
    // at 100 differs by 0 and reports nothing.
    if (std::fabs(current.x - offset.x) >= 0.00001 || std::fabs(current.y - offset.y) >= 0.00001) {
        list->fireScrollStart(*this);
    }
}
