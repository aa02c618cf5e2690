#pragma once
// A navigation controller for pages of the engine whose root is an engine page controller. It is the
// delegate of its own back-swipe, which never starts with one controller on the stack, so the swipe never
// removes the last page. Main thread only.

#include "platform/foundation/URL.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"

#include <functional>
#include <memory>
#include <vector>

// What an engine page controller made by name answers: the page URL it is to open.
class VLSourceURLViewController {
public:
    virtual ~VLSourceURLViewController() = default;
    virtual void initWithSourceURL(const platform::URL& url) = 0;
};

class VLRootViewController : public platform::NavigationController, public platform::GestureRecognizerDelegate {
public:
    // The name of the engine page controller in the platform's class registry.
    static constexpr const char* kBaseViewControllerClass = "VLBaseViewController";

    // A controller whose root is a new "VLBaseViewController" for the URL; while no such class is
    // registered the stack stays empty and an error is logged.
    static std::shared_ptr<VLRootViewController> initWithSourceURL(const platform::URL& url);
    static std::shared_ptr<VLRootViewController> create();

    void viewDidLoad() override;
    // Yes unless exactly one controller is on the stack.
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;

    // Marks an operation in process and runs the block at once.
    void addOperationBlock(const std::function<void()>& block);
    bool operationInProcess() const { return operationInProcess_; }
    void setOperationInProcess(bool value) { operationInProcess_ = value; }
    std::vector<std::function<void()>>& operationArray() { return operationArray_; }

private:
    bool operationInProcess_ = false;
    std::vector<std::function<void()>> operationArray_;
};
