#pragma once
// Shared pieces of the stage tests (router, context, event loop): a fixture under virtual time with the
// engine's log (captured at every level) and the shared router reset around each test, a window whose
// root is a navigation controller, and a stage page that records its appearance.

#include "core/context/ZEVContext.h"
#include "core/page/ZEVBaseViewController.h"
#include "core/router/ZEVRouter.h"
#include "platform/testing/MainLoopTest.h"
#include "platform/testing/VirtualTime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zevcoretest {

// The page class the tests map their route words to.
inline constexpr const char* kStagePageClass = "TestStagePage";

class TestStagePage : public ZEVBaseViewController {
public:
    std::string className() const override { return kStagePageClass; }
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int didAppear = 0;
    int didDisappear = 0;
};

// A stage context around a worker context without a worker: it answers its parameters and nothing else.
std::shared_ptr<ZEVContext> contextWith(std::map<std::string, std::string> params, std::string extra = {});

// Runs the main loop and virtual time while a worker (and a server) work outside them, until the
// condition holds; answers the condition. The guard is real time, for a stalled test, not a timing check.
bool waitOutsideVirtualTime(platform::VirtualTime& time, const std::function<bool()>& condition,
                            double guardSeconds = 60);

class StageTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The router's navigation controller shown in the key window.
    std::shared_ptr<platform::NavigationController> showNavigation(const std::shared_ptr<ZEVRouterObject>& router);
    // Opens the route word as a stage with the four extra parameters, then settles.
    std::shared_ptr<TestStagePage> openStage(ZEVRouterObject& router, const std::string& word,
                                             const std::string& stageId, std::map<std::string, std::string> params = {},
                                             bool animated = false);
    // The stage ids of a stack's stage pages, bottom first.
    static std::vector<std::string> ids(const platform::NavigationController& stack);
    // Runs ready work and transitions until nothing more is due.
    void finishTransitions() {
        pumpUntil([] { return false; }, 5);
    }
    bool logged(const std::string& text) const { return log_->contains(text); }
    int loggedCount(const std::string& text) const;

    std::unique_ptr<vltest::LogCapture> log_;
    std::shared_ptr<platform::Window> window_;
};

} // namespace zevcoretest
