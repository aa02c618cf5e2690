#pragma once
// The keyboard: a full-screen window of the system's own (it follows the screen's size), above the app's
// windows (it is not one of Application::windows() and never becomes key; touches on its empty area pass
// on to the windows below), holding a container at the screen's bottom: the first responder's input view
// (its own height, the screen's width; without one, the system keyboard view, 291 points high unless set)
// with its accessory view above it. The keys of the system keyboard are not modelled: tests type through
// TypingInjector.
//
// Responders drive it (View.h): a first responder's begin steps show its input views, resigning hides
// them. Showing posts will-change-frame and will-show, slides the container up by a view animation of
// 0.25 s, and posts did-show and did-change-frame when it is over; hiding does the same with will-hide
// and did-hide, the end frame below the screen. Focus moving from one responder to another posts one
// will-show for the new views and no will-hide. The notifications have no object; their user info holds
// the frames (Rect handles, read them with frameBegin/frameEnd), the duration 0.25 and the curve 7. A
// change of the shown input view's height re-places the container at once, silently.
//
// Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Rect.h"

#include <memory>

namespace platform {

class View;
class Window;

class KeyboardService {
public:
    static constexpr const char* kWillShowNotification = "UIKeyboardWillShowNotification";
    static constexpr const char* kDidShowNotification = "UIKeyboardDidShowNotification";
    static constexpr const char* kWillHideNotification = "UIKeyboardWillHideNotification";
    static constexpr const char* kDidHideNotification = "UIKeyboardDidHideNotification";
    static constexpr const char* kWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
    static constexpr const char* kDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
    static constexpr const char* kFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
    static constexpr const char* kFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
    static constexpr const char* kAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
    static constexpr const char* kAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;
    static constexpr double kDefaultSystemKeyboardHeight = 291;

    static KeyboardService& shared();

    // The frames of a keyboard notification, in screen coordinates (empty when absent).
    static Rect frameBegin(const Notification& notification);
    static Rect frameEnd(const Notification& notification);

    // Up, or on its way up.
    bool isShown() const { return shown_; }
    // Where the keyboard is when shown (after the slide), else where it rests below the screen.
    Rect frame();
    // The keyboard window (made on first use), its container placed for the current input views.
    std::shared_ptr<Window> window();
    // The responder whose input views are shown (or were shown last).
    std::shared_ptr<View> responder() const { return owner_.lock(); }
    // The view that stands for the system keyboard.
    std::shared_ptr<View> systemKeyboardView();
    double systemKeyboardHeight() const { return systemHeight_; }
    void setSystemKeyboardHeight(double height);

    // Hidden at once, with no notifications; no input views, the default height (tests).
    void reset();

private:
    friend class View;
    KeyboardService() = default;

    // Shows the responder's input views, or hides the keyboard when it shows none.
    void present(const std::shared_ptr<View>& responder);
    // Hides the keyboard when it shows the responder's views (or those of a responder that has resigned).
    void dismiss(const View& responder);
    void hide();
    void ensureWindow();
    // Places the input and accessory views in the container for their heights now, and answers where
    // the container belongs on screen.
    Rect layoutContents();
    // Moves the container there at once when it is not there (a height change of a shown input view).
    void place();
    Rect onScreenFrame(double height) const;
    Rect belowScreenFrame(double height) const;
    void post(const char* name, const Rect& begin, const Rect& end);

    std::shared_ptr<Window> window_;
    std::shared_ptr<View> container_;
    std::shared_ptr<View> systemKeyboard_;
    std::shared_ptr<View> input_;
    std::shared_ptr<View> accessory_;
    std::weak_ptr<View> owner_;
    Rect placed_;
    bool shown_ = false;
    double systemHeight_ = kDefaultSystemKeyboardHeight;
    unsigned long generation_ = 0;

    template <typename T> friend class Immortal;
};

} // namespace platform
