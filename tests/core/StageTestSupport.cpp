/*
 * Resets the shared platform, log and router state around a test, then opens stages through the
 * router and finds the page that came of it. SetUp registers the page class before a route can ask
 * for it, and showNavigation gives the router the stack that openStage later searches. The context
 * pointer handed to the router is what ties a stage to its page. waitOutsideVirtualTime mixes
 * virtual and real time for tests whose events come from other threads.
 */
#include "tests/core/StageTestSupport.h"

#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVPageClass.h"
#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <chrono>

namespace zevcoretest {

void TestStagePage::viewDidAppear(bool animated) {
    ZEVBaseViewController::viewDidAppear(animated);
    // Counted after the base call, so a test that sees the count rise knows the base class has
    // handled the appearance.
    ++didAppear;
}

void TestStagePage::viewDidDisappear(bool animated) {
    ZEVBaseViewController::viewDidDisappear(animated);
    ++didDisappear;
}

std::shared_ptr<ZEVContext> contextWith(std::map<std::string, std::string> params, std::string extra) {
    return ZEVContext::initWithWorkerContext(WorkerContext(std::move(params), {}, std::move(extra)));
}

bool waitOutsideVirtualTime(platform::VirtualTime& time, const std::function<bool()>& condition, double guardSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        time.settle();
        if (condition()) {
            return true;
        }
        // A step of virtual time may have made new work ready, so go back to settle and test the
        // condition before time moves again.
        if (time.advanceToNextDue(5)) {
            continue;
        }
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Nothing is due in virtual time, so wait in real time until the condition holds or
        // outside work schedules a timer, which the next round advances to. The deadline can pass
        // after the loop test, hence the floor of zero.
        time.pumpUntil([&] { return condition() || time.nextDueTime() != platform::Clock::kNoDeadline; },
                       std::max(left, 0.0));
    }
    // Asked once more, so a condition met during the last pump still counts.
    return condition();
}

void StageTest::SetUp() {
    platform::Application::shared().reset();
    platform::Device::current().reset();
    VLLog::resetForTesting();
    VLLog::setLogLevel(VLLogLevelDebug);
    log_ = std::make_unique<vltest::LogCapture>();
    ZEVRouter::resetSharedRouterForTesting();
    ZEVPageClass::registerClass<TestStagePage>(kStagePageClass);
}

void StageTest::TearDown() {
    // Runs while the window and the page class still exist, since pending transitions may still
    // call into pages.
    finishTransitions();
    window_.reset();
    ZEVPageClass::unregisterClass(kStagePageClass);
    ZEVRouter::resetSharedRouterForTesting();
    log_.reset();
    VLLog::resetForTesting();
    platform::Application::shared().reset();
    platform::Device::current().reset();
}

std::shared_ptr<platform::NavigationController>
StageTest::showNavigation(const std::shared_ptr<ZEVRouterObject>& router) {
    auto navigation = platform::NavigationController::create();
    navigation->setNavigationBarHidden(true, false);
    router->setNavigationController(navigation);
    window_ = platform::Window::create();
    window_->setRootViewController(navigation);
    window_->makeKeyAndVisible();
    settle();
    return navigation;
}

std::shared_ptr<TestStagePage> StageTest::openStage(ZEVRouterObject& router, const std::string& word,
                                                    const std::string& stageId,
                                                    std::map<std::string, std::string> params, bool animated) {
    std::shared_ptr<ZEVContext> context = contextWith(std::move(params));
    router.open(word, animated, ZEVCoreObjects::extraParams(context, "stage " + stageId, "/" + stageId, stageId));
    finishTransitions();
    // The page just made: the one whose context is this stage's.
    std::shared_ptr<platform::NavigationController> stack = router.navigationController();
    std::vector<std::shared_ptr<platform::ViewController>> candidates;
    // A router without a navigation controller leaves the list empty, and the result is null.
    if (stack) {
        for (const auto& page : stack->viewControllers()) {
            candidates.push_back(page);
            for (const auto& child : page->children()) {
                candidates.push_back(child);
            }
        }
        if (auto presented =
                std::dynamic_pointer_cast<platform::NavigationController>(stack->presentedViewController())) {
            for (const auto& page : presented->viewControllers()) {
                candidates.push_back(page);
                for (const auto& child : page->children()) {
                    candidates.push_back(child);
                }
            }
        }
    }
    for (const auto& candidate : candidates) {
        auto page = std::dynamic_pointer_cast<TestStagePage>(candidate);
        // Compares pointers, so an older page with the same stage id and parameters is not taken
        // for the new one.
        if (page && page->ctx() == context) {
            return page;
        }
    }
    return nullptr;
}

std::vector<std::string> StageTest::ids(const platform::NavigationController& stack) {
    std::vector<std::string> out;
    for (const auto& page : stack.viewControllers()) {
        if (auto stagePage = std::dynamic_pointer_cast<ZEVBaseViewController>(page)) {
            out.push_back(stagePage->stageId());
        } else {
            // A page that is no stage shows as its title in brackets, such as <Root>, so it still
            // takes its place in the compared list.
            out.push_back("<" + page->title() + ">");
        }
    }
    return out;
}

int StageTest::loggedCount(const std::string& text) const {
    int count = 0;
    for (const std::string& line : log_->lines()) {
        // Counts lines, not occurrences: a line holding the text twice adds one.
        if (line.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

} // namespace zevcoretest
