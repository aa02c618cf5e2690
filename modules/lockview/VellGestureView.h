#pragma once
// The page component "vell-lockview": a gesture lock in a page. It copies its attributes onto the lock
// view (at load and on every update), reports a touch's start ("onStart"), the finished pattern
// ("onComplete" {"text"}) and changes of the screen's capture state ("onCaptured" {"status"}) as page
// events, and offers the page the methods "clear" and "error".
//
// The preset pattern ("defaultSelected") may be the user's own pattern: it is never written to the log.
//
// Threads: created on the component thread; the view, attribute updates, the methods, the touches and
// the notifications on the main thread. The view's blocks and the observer hold the component weakly.

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/module/VLExportTable.h"
#include "modules/lockview/GestureView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VellGestureView : public VLComponent {
public:
    static constexpr const char* kStartEvent = "onStart";
    static constexpr const char* kCompleteEvent = "onComplete";
    static constexpr const char* kCapturedEvent = "onCaptured";
    static constexpr const char* kRecordingStarted = "屏幕正在录制";
    static constexpr const char* kRecordingStopped = "屏幕停止录制";
    // What the log shows in place of the preset pattern.
    static constexpr const char* kHiddenValue = "(hidden)";

    static void vl_exports(VLExportTable& table);

    VellGestureView() = default;
    ~VellGestureView() override;

    // Logs the attributes, the preset's value left out (component thread).
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    // View hooks (main thread).
    std::shared_ptr<platform::View> loadView() override;
    void updateAttributes(const platform::Value& attributes) override;
    void viewDidUnload() override;

    // Script methods (main thread); nothing happens before the view exists.
    void clear();
    void error();

    void onRecordingScreen(const platform::Notification& notification);

    const std::shared_ptr<GestureView>& gestureView() const { return gestureView_; }

private:
    // Copies each attribute present onto the view's field of the same name.
    void applyAttributes(const platform::Value& attributes);
    void removeObserver();

    std::shared_ptr<GestureView> gestureView_;
    std::shared_ptr<platform::NotificationCenter::Token> captureObserver_;
};
