#pragma once
// "refresh": the pull-to-refresh area above a scroller's content. It takes no room in the content (its
// layout position is absolute) and lies just above the content's top. The scroller keeps the last one
// inserted (weakly) and drives it from its scroll callbacks; the area reaches back to its nearest scroller
// to show itself (by the content offset, or by the top inset in the "refreshForAppear" mode) and to hide.
//
// "display" "show" / "hide" is the page's state: "refresh" fires only while hidden, so a refresh in
// progress is not fired again. A "display" before the view has loaded only records the state; it takes
// effect with the next "display" update.
//
// Threads: creation and child insertion on the component thread; everything else on the main thread.

#include "engine/component/base/VLComponent.h"

#include <memory>
#include <mutex>

class VLLoadingIndicator;
class VLScrollerProtocol;

class VLRefreshComponent : public VLComponent {
public:
    // Hiding sooner than this after showing scrolls back with the scroll view's own animation (the
    // showing one may still run); later with a view animation of kHideAnimationDuration.
    static constexpr double kQuickHideInterval = 0.3;
    static constexpr double kHideAnimationDuration = 0.25;

    // ---- Component thread ----
    // Reads "display"; the area leaves the content flow.
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // The last loading-indicator child inserted becomes the indicator.
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;

    // ---- Main thread ----
    void viewDidLoad() override;
    void viewWillUnload() override;
    // "display" when present: the state (an unknown value is logged and keeps it), then setDisplay.
    void updateAttributes(const platform::Value& attributes) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    // After the base placed the view: moved up by its height, above the content.
    void layoutDidFinish() override;

    // What the scroller calls.
    // Fires "refresh" when the page listens and the area is not shown.
    virtual void refresh();
    // Fires "pullingdown" with the scroller's payload when the page listens.
    virtual void pullingdown(const platform::Value& payload);
    // Hides or shows the indicator and, in the "refreshForAppear" mode, the scroller's top inset.
    virtual void setIndicatorHidden(bool hidden);
    // Whether the page shows the area ("display" "show").
    virtual bool displayState() const { return displayState_; }

    // Applies the display state to the nearest scroller (nothing before the view has loaded).
    void setDisplay();

    // ---- Properties (main thread) ----
    std::shared_ptr<VLLoadingIndicator> indicator() const;
    bool initFinished() const { return initFinished_; }
    bool refreshEvent() const { return refreshEvent_; }
    bool pullingdownEvent() const { return pullingdownEvent_; }
    // Wall-clock seconds of the last "show" by offset.
    double refreshStateTriggerTime() const { return refreshStateTriggerTime_; }

private:
    // Whether the scroller shows the area by its top inset.
    static bool isInsetMode(VLScrollerProtocol& scroller);
    void showIndicator();
    void stopIndicator();

    double refreshStateTriggerTime_ = 0;
    bool displayState_ = false;
    bool initFinished_ = false;
    bool refreshEvent_ = false;
    bool pullingdownEvent_ = false;
    // Written on the component thread, read on the main thread.
    mutable std::mutex indicatorMutex_;
    std::weak_ptr<VLLoadingIndicator> indicator_;
};
