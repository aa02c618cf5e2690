// Stages of the packed sample app on the real worker, served by the platform-server double on
// loopback, reaching the navigation stack through the host event loop and the router: the first stage
// with its four parameters, next, a launched stage closed by its own context, and a restart.
#include "core/context/ZEVContext.h"
#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/loop/ZEVWorkerEventSource.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/core/StageTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "worker/base/Task.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <thread>

namespace zevcoretest {
namespace {

using Strings = std::vector<std::string>;

class FixedIds : public WorkerEnvOption {
public:
    std::string Get(const std::string& key) override {
        return key == "IDFA" ? "" : "00000000-0000-4000-8000-0000000000" + std::to_string(key.size());
    }
};

class StagesEndToEndTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        ZEVEngine::resetForTesting();
        navigation_ = showNavigation(ZEVRouter::sharedRouter());
        ZEVEngine::registerModule("vell", kStagePageClass);
        ZEVEngine::registerModule("web", kStagePageClass);

        std::shared_ptr<WorkerEnviron> environ = WorkerNewEnviron(std::make_shared<FixedIds>());
        environ->SetEnv("DataDir", (dir_ / "data").string());
        environ->SetEnv("CacheDir", (dir_ / "cache").string());
        environ->SetEnv("TmpDir", (dir_ / "tmp").string());
        environ->SetEnv("BundleDir", app_.bundleDir().string());
        environ->SetEnv("usePortService", "true");
        environ->SetEnv("OpenLog", "false");
        platform::DispatchQueue::global()->async(
            [environ] { ZEVHostEventLoop::runOnWorkerEvents(platform::DispatchQueue::concurrent("GRAY"), environ); });
        // The worker is made as start-up makes it: off the main thread, blocking until its configuration
        // is loaded.
        std::thread([this, environ] {
            std::shared_ptr<WorkerServiceWorker> sw = WorkerNewServiceWorker(environ);
            std::lock_guard lock(workerMutex_);
            worker_ = sw;
        }).join();
        ASSERT_NE(worker(), nullptr);
    }
    void TearDown() override {
        StageTest::TearDown();
        // The worker is released with its proxies and tasks before the process's statics go.
        {
            std::lock_guard lock(workerMutex_);
            worker_.reset();
        }
        worker::stopProxyServers();
        worker::WaitForTasks();
        worker::Runtime::ResetForTest();
        ZEVEngine::resetForTesting();
    }

    std::shared_ptr<WorkerServiceWorker> worker() {
        std::lock_guard lock(workerMutex_);
        return worker_;
    }
    // Runs the main loop and virtual time while the worker works outside it, until the condition holds.
    bool waitFor(const std::function<bool()>& condition, double guardSeconds = 60) {
        return zevcoretest::waitOutsideVirtualTime(time_, condition, guardSeconds);
    }
    std::shared_ptr<TestStagePage> top() {
        return std::dynamic_pointer_cast<TestStagePage>(navigation_->topViewController());
    }

    zevtest::TempDir dir_{"zev-core-stages"};
    zevtest::PackedApp app_;
    std::shared_ptr<platform::NavigationController> navigation_;
    std::mutex workerMutex_;
    std::shared_ptr<WorkerServiceWorker> worker_;
};

TEST_F(StagesEndToEndTest, StartupNextLaunchFinishAndRestartMoveTheStageStack) {
    worker()->Startup();
    ASSERT_TRUE(waitFor([this] { return top() && top()->didAppear > 0; }));
    std::shared_ptr<TestStagePage> home = top();
    EXPECT_EQ(home->stageId(), "main.home");
    EXPECT_EQ(home->title(), "首页");
    ASSERT_TRUE(home->url().has_value());
    // A page-engine stage on the loopback proxy keeps its own scheme: only web stages load through the
    // worker's schemes.
    EXPECT_EQ(home->url()->absoluteString().rfind("http://127.0.0.1:", 0), 0u) << home->url()->absoluteString();
    ASSERT_NE(home->ctx(), nullptr);
    EXPECT_EQ(home->ctx()->getParam("x-title"), "首页");
    EXPECT_EQ(home->ctx()->forward("getParam:", {platform::Value("x-title")}), platform::Value("首页"));
    EXPECT_TRUE(ZEVEngine::isStartupTime());

    // Both callbacks make the context the stage's encryptioner.
    EXPECT_EQ(home->ctx()->registryCustomEncryption(1), 0);
    home->ctx()->setEncryptionsCallBack([](const worker::Bytes& data) { return data; });
    home->ctx()->setDecryptionsCallBack([](const worker::Bytes& data) { return data; });
    EXPECT_EQ(home->ctx()->registryCustomEncryption(1), 1);

    home->ctx()->next();
    ASSERT_TRUE(waitFor([this] { return ids(*navigation_) == Strings{"main.about"} && top()->didAppear > 0; }));
    std::shared_ptr<TestStagePage> about = top();
    EXPECT_EQ(about->ctx()->getParam("x-title"), "关于");

    about->ctx()->launchStage("main.home");
    ASSERT_TRUE(waitFor([this] {
        return ids(*navigation_) == Strings{"main.about", "main.home"} && top()->didAppear > 0;
    }));
    std::shared_ptr<TestStagePage> launched = top();
    launched->ctx()->finish();
    ASSERT_TRUE(waitFor([&] { return ids(*navigation_) == Strings{"main.about"} && launched->didDisappear > 0; }));

    about->ctx()->launchStage("main.home");
    ASSERT_TRUE(waitFor([this] { return ids(*navigation_).size() == 2 && top()->didAppear > 0; }));
    std::shared_ptr<TestStagePage> before = top();
    log_->clear();
    worker()->RestartApp();
    // The restart leaves the root page; the chain's first stage comes anew over it.
    ASSERT_TRUE(waitFor([&] { return ids(*navigation_).size() == 2 && top() != before && top()->didAppear > 0; }));
    EXPECT_EQ(navigation_->viewControllers().front(), about);
    EXPECT_EQ(top()->stageId(), "main.home");
    Strings lines = log_->lines();
    auto restart = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("EVENT: Command: RestartApp") != std::string::npos;
    });
    ASSERT_NE(restart, lines.end());
    EXPECT_NE(std::find_if(restart, lines.end(),
                           [](const std::string& line) {
                               return line.find("EVENT: Command: LaunchStage") != std::string::npos;
                           }),
              lines.end());
}

} // namespace
} // namespace zevcoretest
