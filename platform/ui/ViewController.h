#pragma once
// A view controller: owns a view it loads on first use, hears its appearance in the platform's order,
// holds child controllers, presents one controller at a time, and answers status-bar and trait questions.
//
// Appearance: will-appear / did-appear and will-disappear / did-disappear come in pairs; a controller hears
// each at most once per change (a repeated request is ignored), and passes them on to its children whose
// views lie in its view. Controllers that no container manages (a window's root, a child laid over a page)
// hear them when their view enters or leaves a window; containers (navigation, presentation) send them
// around their transitions, which run in the update cycle after the call that asked, never inside it, and
// take 0.35 s of the platform clock when animated.
//
// Main thread only. Parents, presenters and windows are held weakly; children and presented ones strongly.

#include "platform/foundation/Timer.h"
#include "platform/ui/AssociatedValues.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController>, public AssociatedValues {
public:
    enum class ModalPresentationStyle {
        Automatic = -2,
        None = -1,
        FullScreen = 0,
        PageSheet = 1,
        FormSheet = 2,
        CurrentContext = 3,
        Custom = 4,
        OverFullScreen = 5,
        OverCurrentContext = 6,
        Popover = 7,
    };
    enum class ModalTransitionStyle {
        CoverVertical = 0,
        FlipHorizontal = 1,
        CrossDissolve = 2,
        PartialCurl = 3,
    };
    enum class StatusBarStyle {
        Default = 0,
        LightContent = 1,
        DarkContent = 3,
    };
    using Completion = std::function<void()>;

    // The time an animated transition takes.
    static constexpr double kTransitionDuration = 0.35;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& view);
    void loadViewIfNeeded() { view(); }
    // Makes the view (a plain view the size of the main screen by default).
    virtual void loadView();
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Whether the controller is shown (between did-appear and will-disappear).
    bool isVisible() const { return appearance_ == Appearance::Appeared; }

    std::string title() const { return title_; }
    // Whether a navigation controller's bottom bar hides while this controller is pushed (recorded).
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // The nearest navigation controller among this controller and its parents.
    std::shared_ptr<NavigationController> navigationController() const;

    // Containment. addChild tells the child willMoveToParent(this) and leaves didMoveToParent to the caller;
    // removeFromParent leaves willMoveToParent(nullptr) to the caller and tells didMoveToParent(nullptr).
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    virtual void didMoveToParent(const std::shared_ptr<ViewController>& parent) { (void)parent; }

    // Presentation: one presented controller at a time (a second present is refused and logged). Alerts
    // and the styles that keep the presenter visible send the presenter no disappear calls.
    void present(const std::shared_ptr<ViewController>& controller, bool animated, Completion completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, itself from its presenter.
    void dismiss(bool animated, Completion completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    // The style the last presentation of this controller used, as recorded.
    ModalPresentationStyle presentedStyle() const { return presentedStyle_; }

    // Status bar: asked of the controller in front whenever setNeedsStatusBarAppearanceUpdate is called
    // or a transition ends; the application records the answers.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate();
    // The controller whose status-bar answers count when this one is in front (itself by default).
    virtual std::shared_ptr<ViewController> childForStatusBarStyle() const { return nullptr; }

    virtual void didReceiveMemoryWarning() {}
    virtual void traitCollectionDidChange(const TraitCollection& previous) { (void)previous; }

    // For containers: brackets of an appearance change, sent on to the children shown in this
    // controller's view. A begin that repeats the change under way is ignored; an end without a begin too.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The controller shown in front of this one: its presented controller's, else its own (containers
    // answer their visible child).
    std::shared_ptr<ViewController> frontmostController();

protected:
    // The children that hear this controller's appearance calls; those whose view lies in this view.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;
    // The child shown in front, for frontmostController (none by default).
    virtual std::shared_ptr<ViewController> visibleChild() const { return nullptr; }
    // Containers set this on the children whose appearance they send themselves.
    void setAppearanceManaged(bool managed) { appearanceManaged_ = managed; }

private:
    friend class View;
    friend class Window;
    friend class NavigationController;
    friend class Application;

    enum class Appearance {
        Disappeared,
        Appearing,
        Appeared,
        Disappearing,
    };

    void viewWillMoveToWindow(bool appearing);
    void viewDidMoveToWindow(bool appeared);
    void runPresentation(std::shared_ptr<ViewController> presented, bool animated, Completion completion);
    void runDismissal(bool animated, Completion completion);
    // Runs the prepared transition's end now, or after the transition's duration when animated.
    void runTransition(bool animated);
    void completeRunningTransition();
    bool keepsPresenterVisible(const ViewController& presented) const;
    std::shared_ptr<ViewController> presentationRoot();
    void collectControllers(std::vector<std::shared_ptr<ViewController>>& out);

    std::shared_ptr<View> view_;
    std::string title_;
    bool hidesBottomBarWhenPushed_ = false;
    NavigationItem navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalPresentationStyle presentedStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool appearanceManaged_ = false;
    bool presentationPending_ = false;
    std::shared_ptr<Timer> transitionTimer_;
    std::function<void()> finishTransition_;
};

} // namespace platform
