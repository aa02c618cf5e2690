/*
 * Keeps a stack of controllers and brings the container view into line with it in two steps. A
 * stack change first finishes a running transition, edits stack_, adopts or releases children and
 * calls scheduleSync. The queued sync compares the top of the stack with shown_, swaps the views
 * beneath the bar and leaves the closing work in finish_, which completeTransition runs at once or
 * after a timer. The pop gesture skips that queue and updates stack_ and shown_ together. So
 * stack_ is the wanted state and shown_ the displayed one, and they may differ until sync has run.
 */
#include "platform/ui/NavigationController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/UILog.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform {

namespace {

// The navigation controller's own view: lays out the bar and the page shown whenever its size changes.
class NavigationContainerView : public View {
public:
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) {
            onLayout();
        }
    }
};

// Velocity (points per second) past which a released pop gesture completes however far it came.
constexpr double kPopCompletionVelocity = 500;

} // namespace

// Nested in the controller so that it can read its private stack_ and finish_. A set finish_ means
// that a transition is still running, and no pop gesture may start on top of it.
class NavigationController::PopGestureDelegate : public GestureRecognizerDelegate {
public:
    explicit PopGestureDelegate(NavigationController* owner) : owner_(owner) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override {
        (void)recognizer;
        return owner_->stack_.size() > 1 && !owner_->finish_;
    }

private:
    // A plain pointer, because the controller holds this delegate by shared pointer and a shared
    // one back would form a cycle.
    NavigationController* owner_;
};

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    // The root is pushed here and not in a constructor, because adopt calls shared_from_this,
    // which needs a shared pointer that already owns the object.
    if (root) {
        nav->pushViewController(root, false);
    }
    return nav;
}

NavigationController::NavigationController() : popDelegate_(std::make_shared<PopGestureDelegate>(this)) {}

NavigationController::~NavigationController() {
    if (timer_) {
        timer_->invalidate();
    }
}

void NavigationController::loadView() {
    auto container = std::make_shared<NavigationContainerView>();
    Screen::Size size = Screen::main().bounds();
    container->setFrame(Rect(0, 0, size.width, size.height));
    // Weak, because the controller owns the container and the container owns this closure; a
    // shared pointer would keep all of them alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    container->onLayout = [weak] {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (!self) {
            return;
        }
        if (self->shown_) {
            self->layoutChildView(self->shown_);
        }
        if (self->bar_) {
            // The page fills the whole container, while the bar starts below the top inset. With
            // bounds 320 wide and an inset of 20, the bar's frame is (0, 20, 320, 44).
            Rect b = self->view()->bounds();
            double top = self->view()->safeAreaInsets().top;
            self->bar_->setFrame(Rect(0, top, b.width(), NavigationBar::kHeight));
        }
    };
    // The order matters: layoutChildView reads view_, and insertSubviewBelow needs the bar to be
    // in the container already.
    setView(container);
    container->addSubview(navigationBar());
    container->addGestureRecognizer(interactivePopGestureRecognizer());
    container->setNeedsLayout();
    // The top page's view is in place before the controller first appears, so that it appears with it.
    // Subclasses that override viewDidLoad need not call this class's.
    if (auto top = topViewController()) {
        // Setting shown_ here makes a sync still queued from an earlier push find nothing to
        // change.
        shown_ = top;
        refreshBarItem();
        top->view();
        layoutChildView(top);
        container->insertSubviewBelow(top->view(), bar_);
    }
}

void NavigationController::viewDidLoad() {}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        Screen::Size size = Screen::main().bounds();
        bar_->setFrame(Rect(0, 0, size.width, NavigationBar::kHeight));
        // A bar made late takes over the hidden state recorded so far.
        bar_->setHidden(barHidden_);
    }
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    assertMainThread();
    (void)animated;
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    if (!hidden) {
        // The page may have changed its item while the bar was away.
        refreshBarItem();
    }
}

void NavigationController::refreshBarItem() {
    // Reads shown_ and not the top of the stack, so it has to run after shown_ is changed.
    navigationBar()->showItem(shown_ ? &shown_->navigationItem() : nullptr);
}

const std::shared_ptr<ScreenEdgePanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
    if (!popGesture_) {
        popGesture_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
        popGesture_->setEdges(ScreenEdgePanGestureRecognizer::Left);
        popGesture_->setDelegate(popDelegate_);
        std::weak_ptr<ViewController> weak = weak_from_this();
        popGesture_->addAction([weak](GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
                self->handlePopGesture(recognizer);
            }
        });
    }
    return popGesture_;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) {
        return presented;
    }
    return topViewController();
}

// Names the controller whose view is in place. After a push and before its sync, that is still the
// old page and not the new top.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    if (shown_) {
        return {shown_};
    }
    return {};
}

// Decides whether a change of page also sends appearance calls to the pages. While this controller
// is not itself appearing or appeared, only the views are swapped.
bool NavigationController::appearsNow() const {
    return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
}

// The stack.

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller) {
    addChild(controller);
    controller->setAppearanceManaged(true);
    controller->didMoveToParent(shared_from_this());
}

// Ends the parent link only. The page's view stays in the container until finish_ or the pop
// gesture removes it.
void NavigationController::release(const std::shared_ptr<ViewController>& controller) {
    controller->willMoveToParent(nullptr);
    controller->removeFromParent();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    assertMainThread();
    if (!controller || controller->parent() || controller->presentingViewController() ||
        std::dynamic_pointer_cast<NavigationController>(controller)) {
        UILog::write("Refused to push \"" + (controller ? controller->title() : std::string("(null)")) +
                     "\": it is null, a navigation controller, or already in a stack or presented");
        return;
    }
    // The running transition ends before the stack changes, so that its appearance calls are
    // paired off before a new one begins.
    completeTransition();
    stack_.push_back(controller);
    adopt(controller);
    lastAnimated_ = animated;
    scheduleSync();
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    assertMainThread();
    // The root stays: a stack of one, like an empty one, gives back null and is left as it was.
    if (stack_.size() < 2) {
        return nullptr;
    }
    completeTransition();
    std::shared_ptr<ViewController> popped = stack_.back();
    stack_.pop_back();
    release(popped);
    lastAnimated_ = animated;
    scheduleSync();
    return popped;
}

std::vector<std::shared_ptr<ViewController>>
NavigationController::popToViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    assertMainThread();
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end()) {
        return {};
    }
    completeTransition();
    // Copied before the erase, bottom one first. Popping to B in A, B, C, D returns C, D and
    // leaves A, B; popping to the top one returns an empty list.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (const auto& c : popped) {
        release(c);
    }
    lastAnimated_ = animated;
    scheduleSync();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) {
        return {};
    }
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    assertMainThread();
    completeTransition();
    std::vector<std::shared_ptr<ViewController>> accepted;
    // Builds the new stack from controllers already held here and from free ones. With A, B on the
    // stack and B, C, C, null given, B and C are accepted and two refusals are logged; then A is
    // released, C is adopted, and B stays a child throughout.
    for (const auto& c : controllers) {
        bool ours = c && c->parent().get() == this;
        bool free =
            c && !c->parent() && !c->presentingViewController() && !std::dynamic_pointer_cast<NavigationController>(c);
        if ((ours || free) && std::find(accepted.begin(), accepted.end(), c) == accepted.end()) {
            accepted.push_back(c);
        } else {
            UILog::write("Refused a controller in setViewControllers: null, repeated or in another stack");
        }
    }
    // Has to run while stack_ still holds the old list, since that is what shows who was dropped.
    for (const auto& old : stack_) {
        if (std::find(accepted.begin(), accepted.end(), old) == accepted.end()) {
            release(old);
        }
    }
    for (const auto& c : accepted) {
        if (c->parent().get() != this) {
            adopt(c);
        }
    }
    stack_ = std::move(accepted);
    lastAnimated_ = animated;
    scheduleSync();
}

// Transitions.

void NavigationController::scheduleSync() {
    // Several changes before the next pass share one sync. Pushing A and then B goes straight to
    // B, with the animated flag of the last change.
    if (syncPending_) {
        return;
    }
    syncPending_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    ViewLayoutPass::enqueueTransition([weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
            // Cleared before sync runs, so that a stack change made from within it can queue
            // another pass.
            self->syncPending_ = false;
            self->sync();
        }
    });
}

void NavigationController::layoutChildView(const std::shared_ptr<ViewController>& controller) {
    // Uses viewIfLoaded so that laying out does not itself load a page's view.
    if (auto v = controller->viewIfLoaded(); v && view_) {
        v->setFrame(view_->bounds());
    }
}

void NavigationController::sync() {
    completeTransition();
    if (!isViewLoaded()) {
        return; // shown when the view loads
    }
    std::shared_ptr<ViewController> to = topViewController();
    std::shared_ptr<ViewController> from = shown_;
    // A push followed by a pop before this pass ends on the page already shown, so neither gets
    // appearance calls.
    if (to == from) {
        return;
    }
    // With no page shown before, there is nothing to move from, and the change is not animated.
    bool animated = lastAnimated_ && from != nullptr;
    bool appear = appearsNow();
    if (to) {
        to->view();
    }
    if (appear) {
        if (from) {
            from->beginAppearanceTransition(false, animated);
        }
        if (to) {
            to->beginAppearanceTransition(true, animated);
        }
    }
    if (to) {
        layoutChildView(to);
        // The new view goes directly beneath the bar, and so above the old page, which stays in
        // place until finish_ runs.
        view_->insertSubviewBelow(to->view(), bar_);
    }
    shown_ = to;
    refreshBarItem();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Holds from and to strongly: a popped page may have no other owner, yet its view must still
    // be removed and its appearance ended. The captured appear value makes the end calls match the
    // begin calls above, even if this controller's own appearance has changed since.
    finish_ = [weak, from, to, appear] {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (from && from != self->shown_) {
            // A view that has moved to another superview in the meantime is left there.
            if (auto v = from->viewIfLoaded(); v && v->superview() == self->view_) {
                v->removeFromSuperview();
            }
        }
        if (appear) {
            if (from) {
                from->endAppearanceTransition();
            }
            if (to) {
                to->endAppearanceTransition();
            }
        }
        Application::shared().updateStatusBarAppearance();
    };
    if (animated) {
        // The new view is already in its final place; the wait only delays the removal of the old
        // view and the end calls. Common modes let the timer fire while the loop runs in any mode
        // of that set.
        timer_ = RunLoop::main()->performAfter(
            kTransitionDuration,
            [weak] {
                if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
                    // Dropped first, so that completeTransition does not invalidate the timer that
                    // is just firing.
                    self->timer_.reset();
                    self->completeTransition();
                }
            },
            {RunLoop::kCommonModes});
    } else {
        completeTransition();
    }
}

void NavigationController::completeTransition() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (finish_) {
        // Moved out and cleared before the call, so that a callback which changes the stack, and
        // so comes back here, does not run it twice.
        std::function<void()> finish = std::move(finish_);
        finish_ = nullptr;
        finish();
    }
}

void NavigationController::handlePopGesture(GestureRecognizer& recognizer) {
    // The cast relies on the only caller being the action of popGesture_, which is a pan
    // recognizer.
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    bool appear = appearsNow();
    switch (recognizer.state()) {
    case GestureRecognizer::State::Began: {
        completeTransition();
        // The shown page differs from the top while a stack change awaits its sync. The gesture is
        // then ignored: popFrom_ stays null, and the later states do nothing.
        if (stack_.size() < 2 || shown_ != stack_.back()) {
            return;
        }
        popFrom_ = shown_;
        popTo_ = stack_[stack_.size() - 2];
        popTo_->view();
        layoutChildView(popTo_);
        // The page underneath goes below the current one, to be uncovered as that slides away.
        view_->insertSubviewBelow(popTo_->view(), popFrom_->view());
        if (appear) {
            popFrom_->beginAppearanceTransition(false, true);
            popTo_->beginAppearanceTransition(true, true);
        }
        break;
    }
    case GestureRecognizer::State::Changed:
        if (popFrom_) {
            // Clamped at zero, so a drag back past the start, say to -30, leaves the page at its
            // left edge.
            double tx = std::max(0.0, pan.translationInView(view_.get()).x);
            popFrom_->view()->setTransform(AffineTransform::translation(tx, 0));
        }
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
        if (!popFrom_) {
            return;
        }
        // Moving both out marks the gesture as over, and the locals keep the pages alive through
        // the release below.
        std::shared_ptr<ViewController> from = std::move(popFrom_);
        std::shared_ptr<ViewController> to = std::move(popTo_);
        double tx = pan.translationInView(view_.get()).x;
        double velocity = pan.velocityInView(view_.get()).x;
        // On a view 320 wide, a release at 161 completes the pop and one at exactly 160 does not,
        // unless it is faster than 500. A short flick of 40 points at 600 completes; a cancelled
        // gesture does not, whatever its distance.
        bool complete = recognizer.state() == GestureRecognizer::State::Ended &&
                        (tx > view_->bounds().width() / 2 || velocity > kPopCompletionVelocity);
        // Reset in either outcome, so that a page pushed again later does not keep the offset of
        // the drag.
        from->view()->setTransform(AffineTransform::identity());
        if (complete && !stack_.empty() && stack_.back() == from) {
            stack_.pop_back();
            // Changed together with the stack, so no sync is needed and one already queued finds
            // nothing to do.
            shown_ = to;
            refreshBarItem();
            release(from);
            from->view()->removeFromSuperview();
            if (appear) {
                from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
        } else {
            if (appear) {
                // The pop was called off, so the appearance changes started in Began are turned
                // round before they are ended: from appears again and to disappears.
                from->beginAppearanceTransition(true, true);
                to->beginAppearanceTransition(false, true);
            }
            to->view()->removeFromSuperview();
            if (appear) {
                from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
        }
        Application::shared().updateStatusBarAppearance();
        break;
    }
    default:
        break;
    }
}

} // namespace platform
