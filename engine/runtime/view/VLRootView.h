#pragma once
// The root view of a page: it reports frame changes to the page's onLayoutChange, and notes the first
// touch (which ends the page's interaction statistics) before the ordinary hit test. Main thread only.

#include "platform/ui/View.h"

#include <memory>

class VLSDKInstance;

class VLRootView : public platform::View {
public:
    static std::shared_ptr<VLRootView> create(const platform::Rect& frame = platform::Rect());

    // With an onLayoutChange block on the page: applies the frame and calls the block with this view only
    // when the frame changed. Without one the frame is applied and nothing else happens. The platform's
    // setFrame is not virtual, so the page sets its root view's frame through this class.
    void setFrame(const platform::Rect& frame);

    // Notes the touch, tells the page-event handler, then answers the ordinary hit test.
    std::shared_ptr<platform::View> hitTest(platform::Point point, const platform::Event* event) override;
    // Whether a touch has reached the page; never cleared.
    bool isHasEvent() const { return mHasEvent_; }

    std::shared_ptr<VLSDKInstance> instance() const { return instance_.lock(); }
    void setInstance(const std::shared_ptr<VLSDKInstance>& instance) { instance_ = instance; }

private:
    std::weak_ptr<VLSDKInstance> instance_;
    bool mHasEvent_ = false;
};
