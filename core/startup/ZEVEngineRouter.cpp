// The start-up class's router pass-throughs: every one goes to the shared router, on the main thread.
#include "core/page/VellViewController.h"
#include "core/router/ZEVPageClass.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "core/web/WebViewController.h"
#include "platform/ui/NavigationController.h"

// The type of the second argument picks the overload: text names a page class, while a callable
// goes to the overload below and is mapped as a callback.
void ZEVEngine::registerModule(const std::string& name, const std::string& className) {
    ZEVRouter::sharedRouter()->mapToController(name, className);
}

void ZEVEngine::registerModule(const std::string& name, std::function<void(const platform::Value& params)> function) {
    ZEVRouter::sharedRouter()->mapToCallback(name, std::move(function));
}

void ZEVEngine::finishStage(bool animated) {
    ZEVRouter::sharedRouter()->pop(animated);
}

void ZEVEngine::finishTo(const std::string& stageId, bool animated) {
    ZEVRouter::sharedRouter()->popTo(stageId, animated);
}

std::vector<std::string> ZEVEngine::getCurrentStageStack() {
    return ZEVRouter::sharedRouter()->getCurrentStageStack();
}

void ZEVEngine::setNavigationController(std::shared_ptr<platform::NavigationController> navigation) {
    ZEVRouter::sharedRouter()->setNavigationController(std::move(navigation));
}

std::shared_ptr<platform::NavigationController> ZEVEngine::getNavigationController() {
    return ZEVRouter::sharedRouter()->navigationController();
}

// Gives the same object as getNavigationController(): the navigation controller last handed to the
// router serves as the root.
std::shared_ptr<platform::NavigationController> ZEVEngine::getRootViewController() {
    return ZEVRouter::sharedRouter()->navigationController();
}

// The class name string joins each pair of calls. The route "vell" leads to "VellViewController",
// and registerClass ties that name to the C++ type, so both spellings must match exactly. A new
// built-in page needs both calls.
void ZEVEngine::mapStageRoutes() {
    ZEVPageClass::registerClass<VellViewController>("VellViewController");
    ZEVRouter::sharedRouter()->mapToController("vell", "VellViewController");
    ZEVPageClass::registerClass<WebViewController>("WebViewController");
    ZEVRouter::sharedRouter()->mapToController("web", "WebViewController");
}
