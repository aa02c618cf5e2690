/*
 * Sets up a navigation stack whose root page is made by class name through the registry, which
 * spares this code a dependency on the concrete page controller.
 */
#include "engine/runtime/view/VLRootViewController.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/ClassRegistry.h"

std::shared_ptr<VLRootViewController> VLRootViewController::create() {
    return std::make_shared<VLRootViewController>();
}

std::shared_ptr<VLRootViewController> VLRootViewController::initWithSourceURL(const platform::URL& url) {
    auto controller = create();
    auto root = platform::ClassRegistry<platform::ViewController>::shared().create(kBaseViewControllerClass);
    if (!root) {
        VL_LOG_ERROR("There is no %@ to open %@", kBaseViewControllerClass, url.absoluteString());
        return controller;
    }
    // The URL is handed over before the push, so the page has it when it enters the stack. A class
    // without this interface is pushed without the URL.
    if (auto page = std::dynamic_pointer_cast<VLSourceURLViewController>(root)) {
        page->initWithSourceURL(url);
    }
    controller->pushViewController(root, false);
    return controller;
}

void VLRootViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    auto self = std::static_pointer_cast<VLRootViewController>(shared_from_this());
    interactivePopGestureRecognizer()->setDelegate(std::weak_ptr<platform::GestureRecognizerDelegate>(
        std::static_pointer_cast<platform::GestureRecognizerDelegate>(self)));
}

bool VLRootViewController::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) {
    (void)recognizer;
    // An empty stack also answers yes; only a count of exactly one blocks the swipe.
    return viewControllers().size() != 1;
}

void VLRootViewController::addOperationBlock(const std::function<void()>& block) {
    // Set before the block runs, so the block sees it. It stays set afterwards until
    // setOperationInProcess clears it.
    operationInProcess_ = true;
    if (block) {
        block();
    }
}
