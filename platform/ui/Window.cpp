/*
 * Hosts a root controller's view and carries screen-wide changes and touches down the view tree.
 * Creation prepares a hidden window and then registers it; the root view is loaded and inserted
 * only once the window is shown. Trait and safe-area changes walk the tree recursively, parents
 * before children. A touch event goes through three stages in a fixed order: new touches are bound
 * to a view and its recognisers, the recognisers hear the event, and then the views hear what is
 * left. The touch objects hold the state that links these stages, and the gesture arena is settled
 * last.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

#include <algorithm>

namespace platform {

namespace {

// The touches one receiver gets from an event, by phase; a stationary touch goes to no one.
struct PhasedTouches {
    TouchSet began;
    TouchSet moved;
    TouchSet ended;
    TouchSet cancelled;

    void add(const std::shared_ptr<Touch>& touch) {
        switch (touch->phase()) {
        case Touch::Phase::Began:
            began.push_back(touch);
            break;
        case Touch::Phase::Moved:
            moved.push_back(touch);
            break;
        case Touch::Phase::Ended:
            ended.push_back(touch);
            break;
        case Touch::Phase::Cancelled:
            cancelled.push_back(touch);
            break;
        case Touch::Phase::Stationary:
            break;
        }
    }
};

} // namespace

std::shared_ptr<Window> Window::create() {
    Screen::Size size = Screen::main().bounds();
    return create(Rect(0, 0, size.width, size.height));
}

std::shared_ptr<Window> Window::create(const Rect& frame) {
    assertMainThread();
    auto window = std::make_shared<Window>();
    prepare(window, frame);
    Application::shared().registerWindow(window);
    return window;
}

// The observer needs a weak pointer to the window, which a constructor cannot provide, so this
// set-up runs after make_shared.
void Window::prepare(const std::shared_ptr<Window>& window, const Rect& frame) {
    window->window_ = window;
    window->setFrame(frame);
    window->setHidden(true);
    Screen::Size screen = Screen::main().bounds();
    // Chosen by the screen's size, not the frame's, so a small window starts with the same insets
    // as a full-screen one.
    window->safeArea_ =
        (screen.width == 375 && screen.height == 812) ? EdgeInsets(44, 0, 34, 0) : EdgeInsets(20, 0, 0, 0);
    std::weak_ptr<Window> weak = window;
    // The block holds the window weakly, so the registration does not keep it alive.
    auto token = NotificationCenter::defaultCenter().addObserver(
        Device::kInterfaceStyleDidChangeNotification, Value(), [weak](const Notification& note) {
            // The previous traits are the current ones with only the style put back, taken when
            // the notification arrives, so a delivery queued for later still reports the values of
            // that moment.
            TraitCollection previous = TraitCollection::current();
            previous.userInterfaceStyle = static_cast<Device::InterfaceStyle>(note.userInfo["previous"].integerValue());
            auto deliver = [weak, previous] {
                if (auto window = weak.lock()) {
                    window->deliverTraitChange(*window, previous);
                }
            };
            if (Thread::isMainThread()) {
                deliver();
            } else {
                // Views are main-thread only, so a notification posted elsewhere is passed on; the
                // window may be gone by the time the block runs, hence the lock inside it.
                DispatchQueue::main()->async(deliver);
            }
        });
    window->styleObserver_ = token;
}

Window::~Window() {
    if (styleObserver_) {
        // The token is stored as a void pointer and must be cast back to its real type before it
        // can be removed.
        NotificationCenter::defaultCenter().removeObserver(
            std::static_pointer_cast<NotificationCenter::Token>(styleObserver_));
    }
}

void Window::deliverTraitChange(View& view, const TraitCollection& previous) {
    view.traitCollectionDidChange(previous);
    if (auto controller = view.viewController()) {
        controller->traitCollectionDidChange(previous);
    }
    // Walks its own copy, because a callback may add or remove subviews; a view removed during the
    // walk is still told.
    std::vector<std::shared_ptr<View>> subviews = view.subviews();
    for (const auto& subview : subviews) {
        deliverTraitChange(*subview, previous);
    }
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    assertMainThread();
    if (controller == root_) {
        return;
    }
    if (root_) {
        // A root whose view was never loaded is not made to load it here, and a view that has
        // since moved to another superview is left where it is.
        if (auto v = root_->viewIfLoaded(); v && v->superview().get() == this) {
            v->removeFromSuperview();
        }
    }
    root_ = controller;
    // In a hidden window the new root is only stored, and makeKeyAndVisible installs its view
    // later. A null root leaves the window without a root view.
    if (!isHidden()) {
        installRootView();
    }
}

void Window::installRootView() {
    if (!root_) {
        return;
    }
    const std::shared_ptr<View>& view = root_->view();
    // Makes repeated calls harmless: a view already in place is neither inserted again nor moved
    // behind its siblings.
    if (view->superview().get() == this) {
        return;
    }
    // The frame is set before the insertion, so callbacks that the insertion sets off already see
    // the final size. Index 0 keeps the root view behind subviews added directly to the window.
    view->setFrame(bounds());
    insertSubview(view, 0);
    Application::shared().updateStatusBarAppearance();
}

void Window::makeKeyAndVisible() {
    assertMainThread();
    setHidden(false);
    makeKey();
    installRootView();
}

void Window::makeKey() {
    // shared_from_this requires the window to be owned by a shared_ptr, as create makes it.
    Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
    const bool changed = insets != safeArea_;
    // Stored before the views are told, so that one asking for the window's insets in its callback
    // reads the new ones. Layout is requested even when nothing changed.
    safeArea_ = insets;
    setNeedsLayout();
    if (changed) {
        deliverSafeAreaChange(*this);
    }
}

void Window::deliverSafeAreaChange(View& view) {
    view.safeAreaInsetsDidChange();
    std::vector<std::shared_ptr<View>> subviews = view.subviews();
    for (const auto& subview : subviews) {
        deliverSafeAreaChange(*subview);
    }
}

void Window::layoutSubviews() {
    if (root_) {
        if (auto v = root_->viewIfLoaded(); v && v->superview().get() == this) {
            v->setFrame(bounds());
        }
    }
    // A new size (the device turned) moves every view against the unsafe edges.
    const Size size = bounds().size;
    if (size != laidOutSize_) {
        // The first pass only records the size. For example, 375 × 812 is stored silently, a turn
        // to 812 × 375 tells the views, and a further pass at that size tells them nothing.
        const bool first = laidOutSize_ == Size();
        laidOutSize_ = size;
        if (!first) {
            deliverSafeAreaChange(*this);
        }
    }
}

void Window::sendEvent(const Event& event) {
    assertMainThread();
    // Also keeps the window alive until the event is delivered, even if a handler drops the last
    // outside reference.
    std::shared_ptr<Window> self = std::static_pointer_cast<Window>(shared_from_this());
    // Touch-down: the hit test fixes the view, and the recognisers on the way up receive the touch when
    // they (and their delegates) accept it.
    for (const auto& touch : event.allTouches()) {
        // A touch that already has a view keeps it, so later events never repeat the hit test or
        // join its recognisers twice.
        if (touch->phase() != Touch::Phase::Began || touch->view()) {
            continue;
        }
        touch->window_ = self;
        std::shared_ptr<View> hit = hitTest(touch->windowLocation(), &event);
        touch->view_ = hit;
        for (auto v = hit; v; v = v->superview()) {
            for (const auto& recognizer : v->gestureRecognizers()) {
                // A recogniser that has already reached an end state takes no new touch while it
                // stays in that state.
                if (!recognizer->isEnabled() || recognizer->state() == GestureRecognizer::State::Failed ||
                    recognizer->state() == GestureRecognizer::State::Cancelled ||
                    recognizer->state() == GestureRecognizer::State::Ended) {
                    continue;
                }
                if (auto d = recognizer->delegate(); d && !d->shouldReceiveTouch(*recognizer, *touch)) {
                    continue;
                }
                // The link is made both ways: the touch's list decides which recognisers to visit,
                // the recogniser's list which touches it is given.
                touch->recognizers_.push_back(recognizer);
                recognizer->touches_.push_back(touch);
                GestureArena::join(recognizer);
            }
        }
    }
    // The recognisers first, in the order the touches list them.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    for (const auto& touch : event.allTouches()) {
        for (const auto& recognizer : touch->gestureRecognizers()) {
            // A recogniser holding two touches of the event is listed once, so it hears both in
            // one call per phase.
            if (std::find(recognizers.begin(), recognizers.end(), recognizer) == recognizers.end()) {
                recognizers.push_back(recognizer);
            }
        }
    }
    for (const auto& recognizer : recognizers) {
        // Touches lifted in earlier events leave the recogniser.
        auto& own = recognizer->touches_;
        own.erase(std::remove_if(own.begin(), own.end(),
                                 [&](const std::shared_ptr<Touch>& t) {
                                     // A touch lifting in this very event must stay, or the
                                     // recogniser would miss its touchesEnded.
                                     bool finished =
                                         t->phase() == Touch::Phase::Ended || t->phase() == Touch::Phase::Cancelled;
                                     bool inEvent = std::find(event.allTouches().begin(), event.allTouches().end(),
                                                              t) != event.allTouches().end();
                                     return finished && !inEvent;
                                 }),
                  own.end());
        PhasedTouches phased;
        for (const auto& touch : event.allTouches()) {
            if (std::find(own.begin(), own.end(), touch) != own.end()) {
                phased.add(touch);
            }
        }
        const auto& [began, moved, ended, cancelled] = phased;
        // Asked afresh before each phase, since the previous call may have changed the state: a
        // recogniser that fails in touchesBegan does not hear touchesMoved from the same event.
        auto done = [&] {
            GestureRecognizer::State s = recognizer->state();
            return s == GestureRecognizer::State::Failed || s == GestureRecognizer::State::Cancelled ||
                   s == GestureRecognizer::State::Ended;
        };
        if (!began.empty() && !done()) {
            recognizer->touchesBegan(began, event);
        }
        if (!moved.empty() && !done()) {
            recognizer->touchesMoved(moved, event);
        }
        if (!ended.empty() && !done()) {
            recognizer->touchesEnded(ended, event);
        }
        if (!cancelled.empty() && !done()) {
            recognizer->touchesCancelled(cancelled, event);
        }
    }
    // Then the views, with the touches no recogniser has cancelled for them.
    std::vector<std::shared_ptr<View>> views;
    for (const auto& touch : event.allTouches()) {
        auto view = touch->view();
        if (view && !touch->cancelledForView_ && std::find(views.begin(), views.end(), view) == views.end()) {
            views.push_back(view);
        }
    }
    for (const auto& view : views) {
        PhasedTouches phased;
        for (const auto& touch : event.allTouches()) {
            // Checked again here because an earlier view's handler may have cancelled the touch
            // since the list was built.
            if (touch->view() != view || touch->cancelledForView_) {
                continue;
            }
            if (touch->phase() == Touch::Phase::Began) {
                // Set before the call, so code run from touchesBegan already finds the touch
                // marked as delivered.
                touch->deliveredToView_ = true;
            }
            phased.add(touch);
        }
        const auto& [began, moved, ended, cancelled] = phased;
        if (!began.empty()) {
            view->touchesBegan(began, event);
        }
        if (!moved.empty()) {
            view->touchesMoved(moved, event);
        }
        if (!ended.empty()) {
            view->touchesEnded(ended, event);
        }
        if (!cancelled.empty()) {
            view->touchesCancelled(cancelled, event);
        }
    }
    // Comes last, after both recognisers and views have heard the whole event.
    GestureArena::settle();
}

} // namespace platform
