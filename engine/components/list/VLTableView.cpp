/*
 * Ties a platform table view to the component that owns it. The overrides that need the owner look
 * it up through vl_component on each call and cast it to the kind they use, so a view without a
 * fitting owner behaves as a plain table. A frame change can set a new offset, and an animated
 * offset change can fire an event at the owner.
 */
#include "engine/components/list/VLTableView.h"

#include "engine/component/base/VLComponent.h"
#include "engine/components/list/VLListComponent.h"
#include "engine/runtime/view/VLViewComponent.h"

#include <cmath>

namespace {

// Two offsets closer than this on both axes are the same point.
constexpr double kSameOffset = 0.00001;
// A vertical offset closer to 0 than this is 0.
constexpr double kOffsetSnapToZero = 0.5;

} // namespace

std::shared_ptr<VLTableView> VLTableView::create(const platform::Rect& frame) {
    auto view = std::make_shared<VLTableView>();
    view->setFrame(frame);
    // The pan is attached here: a view made by make_shared cannot attach it in its constructor.
    view->panGestureRecognizer();
    return view;
}

bool VLTableView::shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) {
    auto scroller = std::dynamic_pointer_cast<VLScrollerProtocol>(vl_component(*this));
    if (scroller && scroller->answers(VLScrollerProtocol::Operation::RequestGestureShouldStopPropagation)) {
        return scroller->requestGestureShouldStopPropagation(recognizer, touch);
    }
    return true;
}

void VLTableView::layoutSubviews() {
    platform::TableView::layoutSubviews();
    if (auto component = std::dynamic_pointer_cast<VLComponent>(vl_component(*this))) {
        component->layoutDidFinish();
    }
}

void VLTableView::setContentOffset(platform::Point offset) {
    if (std::isnan(offset.x)) {
        offset.x = 0;
    }
    // Offsets of 0.4 and -0.3 both become 0, while 0.5 is kept; only y is snapped.
    if (std::isnan(offset.y) || std::abs(offset.y) < kOffsetSnapToZero) {
        offset.y = 0;
    }
    platform::TableView::setContentOffset(offset);
}

void VLTableView::setContentOffset(platform::Point offset, bool animated) {
    platform::TableView::setContentOffset(offset, animated);
    if (!animated) {
        return;
    }
    auto component = std::dynamic_pointer_cast<VLScrollerComponent>(vl_component(*this));
    if (!component || (!component->scrollStartEvent() && !component->scrollEventListener())) {
        return;
    }
    // Read right after the call: where the animation starts from.
    const platform::Point current = contentOffset();
    if (std::abs(offset.x - current.x) < kSameOffset && std::abs(offset.y - current.y) < kSameOffset) {
        return;
    }
    component->fireScrollStart(*this);
}

void VLTableView::setFrame(const platform::Rect& frame) {
    // The new frame must be in place first, because bounds() below has to give the new height.
    platform::TableView::setFrame(frame);
    auto list = std::dynamic_pointer_cast<VLListComponent>(vl_component(*this));
    if (!list || !list->contentAttachBottom()) {
        return;
    }
    // Content of 1000 in a table of 600 ends at offset 400; shorter content gives a negative value
    // and leaves the offset alone.
    const double bottom = contentSize().height - bounds().size.height;
    if (bottom >= 0) {
        // Not animated, so this move returns before the scroll start event.
        setContentOffset(platform::Point(0, bottom), false);
    }
}
