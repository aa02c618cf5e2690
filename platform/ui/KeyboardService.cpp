/*
 * Slides a container holding an input view and an optional accessory in and out at the bottom of a
 * separate window, and posts the keyboard notifications around each slide. present and hide share
 * one pattern: update the state, post the "will" notifications, animate, then finish in a delayed
 * block. The generation counter lets a later present, hide or reset cancel that block. placed_
 * holds the frame the keyboard is heading for, not its position in mid-slide, and frame() and
 * window() refresh it while the keyboard is shown.
 */
#include "platform/ui/KeyboardService.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The keyboard's window: made outside the application's list, and transparent to touches wherever none
// of its views is.
class KeyboardWindow : public Window {
public:
    static std::shared_ptr<KeyboardWindow> make(const Rect& frame) {
        auto window = std::make_shared<KeyboardWindow>();
        prepare(window, frame);
        return window;
    }

    std::shared_ptr<View> hitTest(Point point, const Event* event) override {
        // A height change of the input view shows before the touch lands.
        KeyboardService::shared().window();
        std::shared_ptr<View> hit = Window::hitTest(point, event);
        return hit.get() == this ? nullptr : hit;
    }
};

Rect screenRect() {
    Screen::Size size = Screen::main().bounds();
    return Rect(0, 0, size.width, size.height);
}

// A missing view counts as zero height and a negative height is raised to zero, so the sums in
// layoutContents cannot shrink.
double heightOf(const std::shared_ptr<View>& view) {
    return view ? std::max(0.0, view->frame().height()) : 0;
}

} // namespace

// The delayed blocks in present and hide capture this as a raw pointer, so the instance has to
// outlive them.
KeyboardService& KeyboardService::shared() {
    static Immortal<KeyboardService> instance;
    return instance.get();
}

// A null handle gives an empty Rect, which a reader cannot tell from a keyboard of no size.
Rect KeyboardService::frameBegin(const Notification& notification) {
    std::shared_ptr<Rect> rect = notification.userInfo[kFrameBeginUserInfoKey].asHandle<Rect>();
    return rect ? *rect : Rect();
}

Rect KeyboardService::frameEnd(const Notification& notification) {
    std::shared_ptr<Rect> rect = notification.userInfo[kFrameEndUserInfoKey].asHandle<Rect>();
    return rect ? *rect : Rect();
}

// On a 400 by 800 screen a height of 300 gives (0, 500, 400, 300), while belowScreenFrame gives
// (0, 800, 400, 300), just out of sight.
Rect KeyboardService::onScreenFrame(double height) const {
    Rect screen = screenRect();
    return Rect(0, screen.height() - height, screen.width(), height);
}

Rect KeyboardService::belowScreenFrame(double height) const {
    Rect screen = screenRect();
    return Rect(0, screen.height(), screen.width(), height);
}

// While hidden, the answer keeps the last height, because hide leaves placed_ as it was; only
// reset clears it.
Rect KeyboardService::frame() {
    if (shown_) {
        place();
        return placed_;
    }
    return belowScreenFrame(placed_.height());
}

std::shared_ptr<Window> KeyboardService::window() {
    ensureWindow();
    if (shown_) {
        place();
    }
    return window_;
}

std::shared_ptr<View> KeyboardService::systemKeyboardView() {
    assertMainThread();
    if (!systemKeyboard_) {
        systemKeyboard_ = View::create(Rect(0, 0, screenRect().width(), systemHeight_));
        systemKeyboard_->setBackgroundColor(Color::deviceRGB(0.82, 0.84, 0.86, 1));
    }
    return systemKeyboard_;
}

// The height is stored first, so a view created by the next call already has it. The container
// does not move here: a shown keyboard takes up the new height at the next place(), for example
// through frame() or window().
void KeyboardService::setSystemKeyboardHeight(double height) {
    systemHeight_ = std::max(0.0, height);
    std::shared_ptr<View> view = systemKeyboardView();
    Rect f = view->frame();
    view->setFrame(Rect(f.origin, Size(f.width(), systemHeight_)));
}

void KeyboardService::ensureWindow() {
    assertMainThread();
    if (window_) {
        // The window covers the screen, also after the screen's size changed (a host or test sets it).
        if (window_->frame() != screenRect()) {
            View::performWithoutAnimation([&] { window_->setFrame(screenRect()); });
        }
        return;
    }
    window_ = KeyboardWindow::make(screenRect());
    container_ = View::create(belowScreenFrame(0));
    window_->addSubview(container_);
}

// Stacks the accessory above the input, stretching both to the screen's width but keeping their
// own heights. Heights of 44 and 216 on a 400 by 800 screen put the input at y 44 and return (0,
// 540, 400, 260). The container itself is left for the caller to move.
Rect KeyboardService::layoutContents() {
    const double width = screenRect().width();
    const double accessoryHeight = heightOf(accessory_);
    const double inputHeight = heightOf(input_);
    View::performWithoutAnimation([&] {
        if (accessory_) {
            accessory_->setFrame(Rect(0, 0, width, accessoryHeight));
        }
        if (input_) {
            input_->setFrame(Rect(0, accessoryHeight, width, inputHeight));
        }
    });
    return onScreenFrame(accessoryHeight + inputHeight);
}

// Called only while shown, when the container exists. During the slide in, placed_ already equals
// the end frame, so an unchanged height leaves the running animation alone. A changed height moves
// the container without posting.
void KeyboardService::place() {
    const Rect end = layoutContents();
    if (end != placed_) {
        View::performWithoutAnimation([&] { container_->setFrame(end); });
        placed_ = end;
    }
}

// The frames are boxed as shared Rects because frameBegin and frameEnd read them back with
// asHandle<Rect>.
void KeyboardService::post(const char* name, const Rect& begin, const Rect& end) {
    Value info = Value::dictionary({
        {kFrameBeginUserInfoKey, Value::handle(std::make_shared<Rect>(begin), "NSRect")},
        {kFrameEndUserInfoKey, Value::handle(std::make_shared<Rect>(end), "NSRect")},
        {kAnimationDurationUserInfoKey, Value(kAnimationDuration)},
        {kAnimationCurveUserInfoKey, Value(kAnimationCurve)},
    });
    NotificationCenter::defaultCenter().post(name, Value(), info);
}

// A responder that shows no keyboard takes down the one that is up. Otherwise its input view, or
// the system keyboard in its absence, replaces the current contents, also when the keyboard is
// already shown.
void KeyboardService::present(const std::shared_ptr<View>& responder) {
    assertMainThread();
    if (!responder->showsKeyboard()) {
        if (shown_) {
            hide();
        }
        return;
    }
    ensureWindow();
    std::shared_ptr<View> input = responder->inputView();
    if (!input) {
        input = systemKeyboardView();
    }
    std::shared_ptr<View> accessory = responder->inputAccessoryView();
    // One view cannot fill both places, so it counts as the input and its height is added once.
    if (accessory == input) {
        accessory = nullptr;
    }
    // The new views replace the old ones in the container and take their places at once; only the
    // container slides, from where it is (below the screen when the keyboard was down).
    for (const std::shared_ptr<View>& old : {input_, accessory_}) {
        // Views used again stay where they are, and a view that has since moved to another parent
        // is not pulled out of it.
        if (old && old != input && old != accessory && old->superview() == container_) {
            old->removeFromSuperview();
        }
    }
    input_ = input;
    accessory_ = accessory;
    View::performWithoutAnimation([&] {
        if (accessory_) {
            container_->addSubview(accessory_);
        }
        container_->addSubview(input_);
    });
    const Rect end = layoutContents();
    // A shown keyboard slides from its previous frame; one that was down starts below the screen
    // at the new height, so the whole of it rises.
    const Rect begin = shown_ ? placed_ : belowScreenFrame(end.height());
    if (!shown_) {
        View::performWithoutAnimation([&] { container_->setFrame(begin); });
    }
    owner_ = responder;
    shown_ = true;
    placed_ = end;
    // The state is complete before the posts, so an observer that calls frame() gets the end
    // frame. The new number also disarms the block of an earlier hide, which would otherwise hide
    // the window and remove the views just added.
    const unsigned long generation = ++generation_;
    window_->setHidden(false);

    post(kWillChangeFrameNotification, begin, end);
    post(kWillShowNotification, begin, end);
    View::animate(kAnimationDuration, 0, ViewAnimationOptions::kCurveEaseInOut, [&] { container_->setFrame(end); });
    DispatchQueue::main()->after(kAnimationDuration, [this, generation, begin, end] {
        // If a hide follows within the duration, the numbers differ and no "did show" is posted
        // for a keyboard already leaving.
        if (generation != generation_) {
            return;
        }
        post(kDidShowNotification, begin, end);
        post(kDidChangeFrameNotification, begin, end);
    });
}

// When focus has moved on, the new owner is first responder by the time the old one resigns its
// claim, and the keyboard stays. It goes down if the owner is gone, is this responder or is no
// longer first responder.
void KeyboardService::dismiss(const View& responder) {
    if (!shown_) {
        return;
    }
    std::shared_ptr<View> owner = owner_.lock();
    if (owner && owner.get() != &responder && owner->isFirstResponder()) {
        return;
    }
    hide();
}

// Needs a shown keyboard, which both callers check. place() runs first so that the slide starts
// from the current height of the views.
void KeyboardService::hide() {
    place();
    const Rect begin = placed_;
    const Rect end = belowScreenFrame(begin.height());
    shown_ = false;
    const unsigned long generation = ++generation_;
    post(kWillChangeFrameNotification, begin, end);
    post(kWillHideNotification, begin, end);
    View::animate(kAnimationDuration, 0, ViewAnimationOptions::kCurveEaseInOut, [&] { container_->setFrame(end); });
    DispatchQueue::main()->after(kAnimationDuration, [this, generation, begin, end] {
        if (generation != generation_) {
            return;
        }
        // The views stay in the container until the slide is over, so they remain visible on the
        // way down; a present in the meantime skips this clean-up.
        window_->setHidden(true);
        for (const std::shared_ptr<View>& view : {input_, accessory_}) {
            if (view && view->superview() == container_) {
                view->removeFromSuperview();
            }
        }
        input_.reset();
        accessory_.reset();
        post(kDidHideNotification, begin, end);
        post(kDidChangeFrameNotification, begin, end);
    });
}

// Returns to the hidden state at once, posting nothing. The window and container are kept for
// reuse.
void KeyboardService::reset() {
    assertMainThread();
    // Disarms a delayed block still waiting from present or hide.
    ++generation_;
    shown_ = false;
    owner_.reset();
    if (container_) {
        for (const std::shared_ptr<View>& view : {input_, accessory_}) {
            if (view && view->superview() == container_) {
                view->removeFromSuperview();
            }
        }
        View::performWithoutAnimation([&] { container_->setFrame(belowScreenFrame(0)); });
        container_->layer()->removeAllAnimations();
    }
    if (window_) {
        window_->setHidden(true);
    }
    input_.reset();
    accessory_.reset();
    placed_ = Rect();
    systemHeight_ = kDefaultSystemKeyboardHeight;
    // Dropped so that the next use builds a view at the default height.
    systemKeyboard_.reset();
}

} // namespace platform
