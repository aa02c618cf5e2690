#pragma once
// The scroll view of a scroller. Its pan asks the owning component (the view's vl_component link) whether
// it may take a touch, so that a page's stop-propagation listener can keep a drag from an enclosing
// scroller; and an animated programmatic scroll reports "scrollstart" as a drag does.

#include "platform/ui/ScrollView.h"

class VLScrollerComponentView : public platform::ScrollView {
public:
    static std::shared_ptr<VLScrollerComponentView> create(const platform::Rect& frame = platform::Rect());

    // The owner's requestGestureShouldStopPropagation when it answers one; otherwise every touch.
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
    using platform::ScrollView::setContentOffset;
    // After moving: an animated move to another point tells the owner's "scrollstart" listener and hook.
    void setContentOffset(platform::Point offset, bool animated) override;
};
