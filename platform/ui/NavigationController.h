#pragma once
// A navigation controller: a stack of controllers of which the top one is shown, a bar above them, and
// the interactive pop gesture (a pan from the left screen edge) that takes the top one off. The stack
// changes at once when asked; what is shown follows in the update cycle (the push onto an empty stack
// is never animated; animated ones take 0.35 s of the clock), and a change while a transition runs
// completes that one first. The pop gesture's delegate answers shouldBegin with "more than one
// controller on the stack" until someone replaces it.
//
// Main thread only.

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ScreenEdgePanGestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

namespace platform {

class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root = nullptr);
    NavigationController();
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    // A controller already on a stack, or a null one, is refused (and logged).
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The controller taken off, or none when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // The controllers taken off; none when the controller is not on the stack.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // What presents over the top controller, else the top controller.
    std::shared_ptr<ViewController> visibleViewController() const;
    // Whether the last stack change asked for animation.
    bool lastChangeAnimated() const { return lastAnimated_; }

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    const std::shared_ptr<ScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer();

    void loadView() override;
    void viewDidLoad() override;
    std::shared_ptr<ViewController> childForStatusBarStyle() const override { return topViewController(); }

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    std::shared_ptr<ViewController> visibleChild() const override { return shown_; }

private:
    class PopGestureDelegate;

    void scheduleSync();
    void sync();
    void showWithoutTransition(const std::shared_ptr<ViewController>& controller);
    void adopt(const std::shared_ptr<ViewController>& controller);
    void release(const std::shared_ptr<ViewController>& controller);
    void completeTransition();
    void layoutChildView(const std::shared_ptr<ViewController>& controller);
    // The bar shows the item of the controller shown.
    void refreshBarItem();
    void handlePopGesture(GestureRecognizer& recognizer);
    bool appearsNow() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<ViewController> shown_; // the controller whose view is in the container view
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<ScreenEdgePanGestureRecognizer> popGesture_;
    std::shared_ptr<PopGestureDelegate> popDelegate_;
    std::shared_ptr<Timer> timer_;
    std::function<void()> finish_;
    std::shared_ptr<ViewController> popFrom_;
    std::shared_ptr<ViewController> popTo_;
    bool syncPending_ = false;
    bool barHidden_ = false;
    bool lastAnimated_ = false;
};

} // namespace platform
