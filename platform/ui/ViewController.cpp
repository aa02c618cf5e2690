/*
 * Runs a controller's life around its view: loading on first use, parent and child links,
 * appearance callbacks and modal presentation. present and dismiss work out which controller
 * presents, then queue the work with ViewLayoutPass; runPresentation and runDismissal do the first
 * half and store the second in finishTransition_, which runs at once or when a timer fires. Either
 * one first completes the transition still running on that presenter. Appearance has a begin and
 * an end step that reach down to children whose views are in the tree; appearanceManaged_ marks
 * controllers whose steps come from a presentation instead of window moves.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UILog.h"
#include "platform/ui/ViewLayoutPass.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (transitionTimer_) {
        transitionTimer_->invalidate();
    }
}

const std::shared_ptr<View>& ViewController::view() {
    assertMainThread();
    // view_ is set before viewDidLoad, so a call to view() from there returns at once; a call from
    // loadView before setView would load again without end.
    if (!view_) {
        loadView();
        if (!view_) {
            setView(View::create());
        }
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    assertMainThread();
    if (view_) {
        view_->controller_.reset();
    }
    view_ = view;
    if (view_) {
        view_->controller_ = weak_from_this();
    }
}

void ViewController::loadView() {
    Screen::Size size = Screen::main().bounds();
    setView(View::create(Rect(0, 0, size.width, size.height)));
}

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.title = std::move(title);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto c = std::const_pointer_cast<ViewController>(shared_from_this()); c; c = c->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) {
            return nav;
        }
    }
    return nullptr;
}

// Containment.

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    assertMainThread();
    if (!child || child.get() == this) {
        return;
    }
    if (child->parent().get() == this) {
        return;
    }
    // The child is told first, while its old parent is still linked; parent_ is set last because
    // removeFromParent clears it.
    child->willMoveToParent(shared_from_this());
    child->removeFromParent();
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
    assertMainThread();
    std::shared_ptr<ViewController> parent = this->parent();
    if (!parent) {
        return;
    }
    // The parent's list may hold the last reference; self keeps this object alive through the
    // erase and the lines after it.
    std::shared_ptr<ViewController> self = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_.reset();
    appearanceManaged_ = false;
    didMoveToParent(nullptr);
}

// Appearance.

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    // Works on view_ directly, so asking where a child's view is never loads it. The result is a
    // copy, so callbacks may add or remove children while the callers loop over it.
    std::vector<std::shared_ptr<ViewController>> result;
    if (!view_) {
        return result;
    }
    for (const auto& child : children_) {
        if (child->view_ && child->view_->isDescendantOf(*view_)) {
            result.push_back(child);
        }
    }
    return result;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    assertMainThread();
    std::shared_ptr<ViewController> self = shared_from_this();
    if (appearing) {
        // A repeated begin does nothing, but a reversal is taken: Disappearing goes straight to
        // Appearing, with viewWillAppear and no viewDidDisappear.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) {
            return;
        }
        view();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) {
            return;
        }
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (const auto& child : appearanceChildren()) {
        child->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    assertMainThread();
    std::shared_ptr<ViewController> self = shared_from_this();
    // Only a begun transition can end. From Appeared or Disappeared this returns without a
    // callback, as for a settled child that joined after the begin step.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (const auto& child : appearanceChildren()) {
        child->endAppearanceTransition();
    }
}

void ViewController::viewWillMoveToWindow(bool appearing) {
    if (!appearanceManaged_) {
        beginAppearanceTransition(appearing, false);
    }
}

void ViewController::viewDidMoveToWindow(bool appeared) {
    (void)appeared;
    // For a presented controller the finish step makes this call; ending here on a window move
    // would report viewDidAppear before the transition is over.
    if (!appearanceManaged_) {
        endAppearanceTransition();
    }
}

// Presentation.

std::shared_ptr<ViewController> ViewController::presentationRoot() {
    std::shared_ptr<ViewController> root = shared_from_this();
    // A request made on a child is recorded on its topmost ancestor, not on the child, so
    // presentedViewController also looks up through the parents.
    while (auto parent = root->parent()) {
        root = parent;
    }
    return root;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    if (presented_) {
        return presented_;
    }
    if (auto parent = this->parent()) {
        return parent->presentedViewController();
    }
    return nullptr;
}

// Decides whether the presenter keeps its view and appearance state. Under an alert it does,
// whatever the style; a page sheet, which Automatic turns into, falls to the default and gives the
// same answer.
bool ViewController::keepsPresenterVisible(const ViewController& presented) const {
    if (dynamic_cast<const AlertController*>(&presented)) {
        return true;
    }
    switch (presented.presentedStyle_) {
    case ModalPresentationStyle::FullScreen:
    case ModalPresentationStyle::CurrentContext:
    case ModalPresentationStyle::None:
        return false;
    default:
        return true;
    }
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion) {
    assertMainThread();
    if (!controller) {
        return;
    }
    std::shared_ptr<ViewController> presenter = presentationRoot();
    // presented_ is set as soon as a request is accepted, so a second one is refused even before
    // the first has run. A refusal drops the completion uncalled.
    if (presenter->presented_ || presenter->presentationPending_) {
        UILog::write("Attempt to present \"" + controller->title() + "\" on \"" + presenter->title() +
                     "\" which is already presenting \"" +
                     (presenter->presented_ ? presenter->presented_->title() : std::string()) + "\"; refused");
        return;
    }
    if (controller->presentingViewController() || controller->parent() || controller.get() == presenter.get()) {
        UILog::write("Attempt to present \"" + controller->title() +
                     "\", which is already presented or a child; refused");
        return;
    }
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    // The style is fixed now, so a later change of presentationStyle_ cannot make the dismissal
    // treat the presenter differently from the presentation.
    controller->presentedStyle_ = controller->presentationStyle_ == ModalPresentationStyle::Automatic
                                      ? ModalPresentationStyle::PageSheet
                                      : controller->presentationStyle_;
    controller->appearanceManaged_ = true;
    presenter->presentationPending_ = true;
    std::weak_ptr<ViewController> weak = presenter;
    ViewLayoutPass::enqueueTransition([weak, controller, animated, completion = std::move(completion)]() mutable {
        if (auto presenter = weak.lock()) {
            presenter->presentationPending_ = false;
            presenter->runPresentation(controller, animated, std::move(completion));
        }
    });
}

void ViewController::runPresentation(std::shared_ptr<ViewController> presented, bool animated, Completion completion) {
    // This comes before the comparison because finishing a dismissal clears presented_.
    completeRunningTransition();
    if (presented_ != presented) {
        return; // dismissed before its transition ran
    }
    std::shared_ptr<ViewController> self = shared_from_this();
    std::shared_ptr<Window> window = view()->window();
    if (!window) {
        UILog::write("Attempt to present \"" + presented->title() + "\" on \"" + title() +
                     "\" whose view is not in a window; refused");
        // The record made in present is undone, so it does not block a later attempt. The
        // parameter is held by value and outlives the reset of presented_.
        presented_.reset();
        presented->presenting_.reset();
        presented->appearanceManaged_ = false;
        return;
    }
    bool hidesPresenter = !keepsPresenterVisible(*presented);
    presented->view();
    if (hidesPresenter) {
        beginAppearanceTransition(false, animated);
    }
    presented->beginAppearanceTransition(true, animated);
    presented->view()->setFrame(window->bounds());
    window->addSubview(presented->view());
    // The closure holds both controllers until it runs, and self holds the closure;
    // completeRunningTransition breaks that cycle. The presenter is hidden only here, so it is not
    // hidden while the transition is still running.
    finishTransition_ = [self, presented, hidesPresenter, completion = std::move(completion)] {
        if (hidesPresenter) {
            self->view()->setHidden(true);
            self->endAppearanceTransition();
        }
        presented->endAppearanceTransition();
        Application::shared().updateStatusBarAppearance();
        if (completion) {
            completion();
        }
    };
    runTransition(animated);
}

void ViewController::dismiss(bool animated, Completion completion) {
    assertMainThread();
    std::shared_ptr<ViewController> presenter;
    // With A presenting B and B presenting C, a call on A removes B and C, a call on B removes C,
    // and a call on C, which presents nothing, removes C itself.
    if (presentedViewController()) {
        presenter = presentedViewController()->presentingViewController();
    } else {
        presenter = presentingViewController();
    }
    if (!presenter) {
        return;
    }
    std::weak_ptr<ViewController> weak = presenter;
    ViewLayoutPass::enqueueTransition([weak, animated, completion = std::move(completion)]() mutable {
        if (auto presenter = weak.lock()) {
            presenter->runDismissal(animated, std::move(completion));
        }
    });
}

void ViewController::runDismissal(bool animated, Completion completion) {
    completeRunningTransition();
    std::shared_ptr<ViewController> presented = presented_;
    if (!presented) {
        return;
    }
    // What the presented controller presents goes first, at once.
    if (presented->presented_) {
        // Not animated, so it is over when the call returns: a presented controller that was
        // itself hidden appears again before it disappears below.
        presented->runDismissal(false, {});
    }
    std::shared_ptr<ViewController> self = shared_from_this();
    bool hidesPresenter = !keepsPresenterVisible(*presented);
    presented->beginAppearanceTransition(false, animated);
    if (hidesPresenter) {
        view()->setHidden(false);
        beginAppearanceTransition(true, animated);
    }
    finishTransition_ = [self, presented, hidesPresenter, completion = std::move(completion)] {
        if (auto v = presented->viewIfLoaded()) {
            v->removeFromSuperview();
        }
        presented->endAppearanceTransition();
        if (hidesPresenter) {
            self->endAppearanceTransition();
        }
        // Cleared only now, so the presenter refuses new presentations until the transition ends;
        // the completion comes last and may present again.
        self->presented_.reset();
        presented->presenting_.reset();
        presented->appearanceManaged_ = false;
        Application::shared().updateStatusBarAppearance();
        if (completion) {
            completion();
        }
    };
    runTransition(animated);
}

void ViewController::runTransition(bool animated) {
    if (!animated) {
        completeRunningTransition();
        return;
    }
    // An animated transition ends after the platform's duration on the main loop's clock.
    std::weak_ptr<ViewController> weak = shared_from_this();
    transitionTimer_ = RunLoop::main()->performAfter(kTransitionDuration,
                                                     [weak] {
                                                         if (auto self = weak.lock()) {
                                                             // Dropped before completing, so the timer that is
                                                             // firing is not invalidated.
                                                             self->transitionTimer_.reset();
                                                             self->completeRunningTransition();
                                                         }
                                                     },
                                                     {RunLoop::kCommonModes});
}

void ViewController::completeRunningTransition() {
    if (transitionTimer_) {
        transitionTimer_->invalidate();
        transitionTimer_.reset();
    }
    if (finishTransition_) {
        // Moved out and cleared before the call, because the completion inside may start or
        // complete another transition on this controller.
        std::function<void()> finish = std::move(finishTransition_);
        finishTransition_ = nullptr;
        finish();
    }
}

std::shared_ptr<ViewController> ViewController::frontmostController() {
    std::shared_ptr<ViewController> controller = shared_from_this();
    for (;;) {
        // At each level a presented controller wins over the visible child.
        if (controller->presented_) {
            controller = controller->presented_;
        } else if (auto child = controller->visibleChild()) {
            controller = child;
        } else {
            return controller;
        }
    }
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    Application::shared().updateStatusBarAppearance();
}

void ViewController::collectControllers(std::vector<std::shared_ptr<ViewController>>& out) {
    // Appends in depth-first order without clearing the list: a root with children A and B that
    // presents P gives root, A, B, P.
    out.push_back(shared_from_this());
    for (const auto& child : children_) {
        child->collectControllers(out);
    }
    if (presented_) {
        presented_->collectControllers(out);
    }
}

} // namespace platform
