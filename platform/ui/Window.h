#pragma once
// A window: the root of a view tree on the screen (the main screen's bounds by default), with its root
// controller, key status, safe-area insets, and the entry for touch events. sendEvent delivers touches:
// the hit test at touch-down fixes each touch's view; the recognisers of that view and its ancestors
// (innermost first) that accept the touch get it before the view does; the view then hears the touches
// its recognisers have not cancelled. Windows are hidden until made visible; the root controller's view
// enters the window then. A change of the device's interface style reaches every view and controller of
// a window through traitCollectionDidChange; a change of its safe-area insets or of its size reaches every
// view through safeAreaInsetsDidChange. Each window knows its first responder (View.h tells how a view
// becomes it).
//
// Main thread only.

#include "platform/graphics/EdgeInsets.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform {

class Event;
class NotificationCenter;
class ViewController;

class Window : public View {
public:
    static std::shared_ptr<Window> create();
    static std::shared_ptr<Window> create(const Rect& frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    // The view of this window that is first responder, if any.
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;

    // The insets of the screen's unsafe edges: (44, 0, 34, 0) on the default 375 × 812 screen, (20, 0, 0,
    // 0) on others, until set.
    EdgeInsets windowSafeAreaInsets() const { return safeArea_; }
    void setSafeAreaInsets(const EdgeInsets& insets);

    // Delivers one touch event (see above).
    void sendEvent(const Event& event);

    void layoutSubviews() override;

protected:
    // Sets up a window made by a subclass (frame, hidden, safe area, trait changes) without registering
    // it with the application: for the system's own windows, such as the keyboard's.
    static void prepare(const std::shared_ptr<Window>& window, const Rect& frame);

private:
    friend class View;

    void installRootView();
    void deliverTraitChange(View& view, const TraitCollection& previous);
    void deliverSafeAreaChange(View& view);

    std::shared_ptr<ViewController> root_;
    EdgeInsets safeArea_;
    // The size of the last layout pass, so that a change of size is told to the views once.
    Size laidOutSize_;
    std::shared_ptr<void> styleObserver_;
    std::weak_ptr<View> firstResponder_;
};

} // namespace platform
