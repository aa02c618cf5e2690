#pragma once
// The root view of a page: it reports frame changes to the page's onLayoutChange, notes the first touch
// (which ends the page's interaction statistics) before the ordinary hit test, and turns changes of the
// system's light or dark appearance into scheme changes of its page. Main thread only.

#include "platform/ui/TraitCollection.h"
#include "platform/ui/View.h"

#include <memory>

class VLSDKInstance;

class VLRootView : public platform::View {
public:
    static std::shared_ptr<VLRootView> create(const platform::Rect& frame = platform::Rect());

    // With an onLayoutChange block on the page: applies the frame and calls the block with this view only
    // when the frame changed. Without one the frame is applied and nothing else happens. Either way the
    // view's safe-area insets are published again.
    void setFrame(const platform::Rect& frame) override;

    // The page's insets are published for the other threads' style conversion (VLPageSafeArea).
    void safeAreaInsetsDidChange() override;

    // Notes the touch, tells the page-event handler, then answers the ordinary hit test.
    std::shared_ptr<platform::View> hitTest(platform::Point point, const platform::Event* event) override;
    // Whether a touch has reached the page; never cleared.
    bool isHasEvent() const { return mHasEvent_; }

    // A change of the interface style (system 13 or later): the first is applied 0.2 s later on the main
    // queue; a second one inside that time is applied at once and the delayed first one is dropped.
    void traitCollectionDidChange(const platform::TraitCollection& previous) override;
    // When the style no longer matches the scheme the script environment was built for, the engine
    // rebuilds its environment record and the bridge manager resets the scripts' environment.
    void checkUpdateEnvironment(platform::Device::InterfaceStyle style);

    std::shared_ptr<VLSDKInstance> instance() const { return instance_.lock(); }
    void setInstance(const std::shared_ptr<VLSDKInstance>& instance) { instance_ = instance; }

private:
    std::weak_ptr<VLSDKInstance> instance_;
    bool mHasEvent_ = false;
    bool hasFirstTraitCollectionChange_ = false;
    // The delayed change's permit: dropped (set false) when a second change takes over.
    std::shared_ptr<bool> allowFirstTraitCollectionChange_;

    void applyStyle(platform::Device::InterfaceStyle style);
    void publishSafeArea();
};
