#pragma once
// The list's native view: a plain-style table view that reaches its list through the component base's
// view link (vl_component). The list is its data source and delegate. On top of the platform table it
// normalises content offsets (undefined coordinates and sub-half-point ys become 0, so the page never sees
// a row edge half a point off), keeps the content attached to the bottom when the list asks for it, reports
// programmatic animated scrolls as "scrollstart", lets the component arbitrate its pan's touches and tells
// the component when its layout has finished.
//
// The platform table never moves its own content offset (only the list and the page do), so the offset
// it shows is always the one that was set.

#include "platform/ui/TableView.h"

#include <memory>

class VLTableView : public platform::TableView {
public:
    static std::shared_ptr<VLTableView> create(const platform::Rect& frame = platform::Rect());

    // The owning component's requestGestureShouldStopPropagation when it answers one; otherwise every touch.
    bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, platform::Touch& touch) override;
    // The table's layout, then the owning component's layoutDidFinish.
    void layoutSubviews() override;
    // Every offset passes here (drags, decelerations, animation frames, programmatic sets): an undefined x
    // becomes 0; an undefined y, or one closer to 0 than half a point, becomes 0.
    void setContentOffset(platform::Point offset) override;
    // After moving: an animated move to another point tells the owner's "scrollstart" listener and hook.
    void setContentOffset(platform::Point offset, bool animated) override;
    // With "contentAttachBottom", each frame change shows the end of the content (when it is taller than
    // the table), without animation.
    void setFrame(const platform::Rect& frame) override;
};
