#pragma once
// "loading": the load-more area just after the end of a scroller's content. It takes no room in the
// content (its layout position is absolute); the scroller places it where the content ends after each of
// its layouts, keeps the last one inserted (weakly) and fires "loading" through it when a drag ends with
// the whole area in view. "display" "show" scrolls the area into view, "hide" scrolls it away (both by a
// view animation queued on the main queue); "loading" fires only while hidden.
//
// Threads: creation and child insertion on the component thread; everything else on the main thread.

#include "engine/component/base/VLComponent.h"

#include <memory>
#include <mutex>

class VLLoadingIndicator;

class VLLoadingComponent : public VLComponent {
public:
    // The length of the view animation that scrolls the area in or out.
    static constexpr double kScrollAnimationDuration = 0.25;

    // ---- Component thread ----
    // Reads "display"; the area leaves the content flow.
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // The last loading-indicator child inserted becomes the indicator.
    bool _insertSubcomponent(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;

    // ---- Main thread ----
    // The state recorded so far is applied once the view exists.
    void viewDidLoad() override;
    void viewWillUnload() override;
    // "display" when present: the state (an unknown value is logged and keeps it), then setDisplay.
    void updateAttributes(const platform::Value& attributes) override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;

    // What the scroller calls.
    // Fires "loading" when the page listens and the area is not shown.
    virtual void loading();
    // Whether the page shows the area ("display" "show").
    virtual bool displayState() const { return displayState_; }
    // Places the area where the nearest scroller's content ends (at its calculated y without a scroller).
    virtual void resizeFrame();

    // Shows or hides the view and the indicator, and scrolls the area into or out of view.
    void setDisplay();

    // ---- Properties (main thread) ----
    std::shared_ptr<VLLoadingIndicator> indicator() const;
    bool initFinished() const { return initFinished_; }
    bool loadingEvent() const { return loadingEvent_; }

private:
    bool initFinished_ = false;
    bool loadingEvent_ = false;
    bool displayState_ = false;
    // Written on the component thread, read on the main thread.
    mutable std::mutex indicatorMutex_;
    std::weak_ptr<VLLoadingIndicator> indicator_;
};
