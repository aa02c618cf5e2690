/*
 * Ties a scroll view to its owning component, which is looked up through vl_component on each call
 * instead of being stored. The owner decides about touches if it answers the stop-propagation
 * operation. An animated offset change ends in the owner's fireScrollStart, provided the owner has
 * a start event or a scroll listener.
 */
#include "engine/components/scroller/VLScrollerComponentView.h"

#include "engine/components/scroller/VLScrollerComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

#include <cmath>

namespace {

// Two offsets closer than this on both axes are the same point.
constexpr double kSameOffset = 0.00001;

} // namespace

std::shared_ptr<VLScrollerComponentView> VLScrollerComponentView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLScrollerComponentView>();
    view->setFrame(frame);
    view->panGestureRecognizer();
    return view;
}

bool VLScrollerComponentView::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    auto scroller = std::dynamic_pointer_cast<VLScrollerProtocol>(vl_component(*this));
    if (scroller && scroller->answers(VLScrollerProtocol::Operation::RequestGestureShouldStopPropagation)) {
        return scroller->requestGestureShouldStopPropagation(recognizer, touch);
    }
    return true;
}

void VLScrollerComponentView::setContentOffset(platform::Point offset, bool animated) {
    platform::ScrollView::setContentOffset(offset, animated);
    if (!animated) {
        return;
    }
    auto component = std::dynamic_pointer_cast<VLScrollerComponent>(vl_component(*this));
    if (!component || (!component->scrollStartEvent() && !component->scrollEventListener())) {
        return;
    }
    // Read after the base call, so the start is reported only if contentOffset() still differs
    // from the target here: with (0, 0) read and (0, 200) asked for, it fires.
    const platform::Point current = contentOffset();
    if (std::abs(offset.x - current.x) < kSameOffset && std::abs(offset.y - current.y) < kSameOffset) {
        return;
    }
    component->fireScrollStart(*this);
}
