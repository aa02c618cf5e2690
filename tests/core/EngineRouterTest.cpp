// The start-up class and the router: start-up hands the shared router its navigation controller and
// maps the two stage routes; the class's router pass-throughs reach the shared router.
#include "core/router/ZEVCoreObjects.h"
#include "core/router/ZEVPageClass.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

class EngineRouterTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        ZEVRouter::resetSharedRouterForTesting();
        // The factory hands back no worker, so start-up runs its router part without a real worker
        // whose threads would outlive the test.
        ZEVEngine::setWorkerFactoryForTesting([](std::shared_ptr<WorkerEnviron>) { return nullptr; });
        // No event loop: these tests read no events.
        ZEVEngineSeams seams;
        seams.hostEventLoop = nullptr;
        ZEVEngine::setSeams(seams);
        bridge_ = vltest::FakeBridgeManager::install();
        // Modules are mapped to page classes by name, so the test page must be known under this
        // name before a route to it is opened.
        ZEVPageClass::registerClass<zevcoretest::TestStagePage>(zevcoretest::kStagePageClass);
    }
    void TearDown() override {
        // The condition never holds, so this simply runs the main loop for the whole given time.
        // Work still queued by the test finishes while its window and page class exist.
        pumpUntil([] { return false; }, 5);
        window_.reset();
        ZEVPageClass::unregisterClass(zevcoretest::kStagePageClass);
        ZEVRouter::resetSharedRouterForTesting();
        coretest::CoreTest::TearDown();
        VLSDKEngine::resetForTesting();
    }
    void open(const std::string& word, const std::string& stageId) {
        // Goes straight to the shared router, so a page opens only if the module registration made
        // through the engine arrived there.
        ZEVRouter::sharedRouter()->open(
            word, false, ZEVCoreObjects::extraParams(zevcoretest::contextWith({}), stageId, "/", stageId));
        pumpUntil([] { return false; }, 5);
    }

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<platform::Window> window_;
};

TEST_F(EngineRouterTest, StartUpGivesTheRouterAHiddenBarStackAndTheStageRoutes) {
    ZEVEngine::initEnvironment();
    std::shared_ptr<platform::NavigationController> navigation = ZEVEngine::getNavigationController();
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(ZEVRouter::sharedRouter()->navigationController(), navigation);
    EXPECT_EQ(ZEVEngine::getRootViewController(), navigation);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(navigation->viewControllers().empty());
    for (const auto& [word, className] : {std::pair{"vell", "VellViewController"}, {"web", "WebViewController"}}) {
        // Looks the route up without opening it, so the two page classes are compared by name.
        std::shared_ptr<ZEVRouterParams> match = ZEVRouter::sharedRouter()->routerParamsForUrl(std::string(word));
        ASSERT_NE(match, nullptr) << word;
        EXPECT_EQ(match->routerOptions()->openClass(), className);
    }
}

TEST_F(EngineRouterTest, PassThroughsReachTheSharedRouter) {
    auto navigation = platform::NavigationController::create();
    ZEVEngine::setNavigationController(navigation);
    EXPECT_EQ(ZEVRouter::sharedRouter()->navigationController(), navigation);
    window_ = platform::Window::create();
    window_->setRootViewController(navigation);
    window_->makeKeyAndVisible();

    ZEVEngine::registerModule("vell", zevcoretest::kStagePageClass);
    platform::Value called;
    // This overload maps a word to a function instead of a page class. Opening "pay" therefore
    // fills called and leaves the stack at the four stages a to d.
    ZEVEngine::registerModule("pay", [&called](const platform::Value& params) { called = params; });
    for (const char* id : {"a", "b", "c", "d"}) {
        open("vell", id);
    }
    open("pay", "p");
    EXPECT_EQ(ZEVCoreObjects::objectForStageId(called), platform::Value("p"));
    EXPECT_EQ(ZEVEngine::getCurrentStageStack(), (Strings{"a", "b", "c", "d"}));

    // finishStage takes the top stage away, turning a, b, c, d into a, b, c. finishTo then goes
    // back to the named stage, which removes b and c together. The flag of both calls shows up as
    // the animation of the stack change.
    ZEVEngine::finishStage(true);
    pumpUntil([] { return false; }, 5);
    EXPECT_EQ(ZEVEngine::getCurrentStageStack(), (Strings{"a", "b", "c"}));
    EXPECT_TRUE(navigation->lastChangeAnimated());
    ZEVEngine::finishTo("a", false);
    pumpUntil([] { return false; }, 5);
    EXPECT_EQ(ZEVEngine::getCurrentStageStack(), (Strings{"a"}));
    EXPECT_FALSE(navigation->lastChangeAnimated());
}

} // namespace
