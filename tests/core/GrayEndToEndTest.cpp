// A gray release through the whole container: the real worker on the packed app with gray-release
// rules, served by the platform-server double on loopback, asks through the host event loop; the
// prompt is the container's, the user's "ok" reaches the worker, and the progress card follows the
// worker's download until it reports 100. The worker lives for the process, so the case ends without
// static destructors.
#include "core/context/ZEVContext.h"
#include "core/gray/ZEVGrayFileDownLoadView.h"
#include "core/router/ZEVPageClass.h"
#include "core/startup/ZEVEngine.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Window.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/GrayTestSupport.h"
#include "tests/core/StageTestSupport.h"
#include "tests/tools/VersionedApp.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using zevcoretest::TestStagePage;

constexpr const char* kRelease = R"({"isAlert":true,"title":"新版本","content":"2.0 已发布","isForce":false,)"
                                 R"("buttons":[{"key":"cancel","value":"以后"},{"key":"ok","value":"更新"}]})";
constexpr const char* kFinish =
    R"({"isAlert":true,"title":"完成","content":"重启后生效","isForce":false,"buttons":[]})";
constexpr const char* kError = R"({"isAlert":true,"title":"失败","content":"","isForce":false,"buttons":[]})";
constexpr const char* kBundlePath = "/app/app-2.0/repo_main.dat";

class GrayEndToEndTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        coretest::endWithoutStaticDestructors();
        // The worker's own waits (the start-up pages' settling time before a prompt) run on a clock of
        // its own that moves as it sleeps; the container's waits run on the platform's virtual time.
        workerClock_->SetAutoAdvance(true);
        workerClock_->SetAutoPace(std::chrono::milliseconds(10));
        worker::Runtime::ResetForTest(workerClock_);
        coretest::makeMainBundle(app_.bundleDir(), "com.example.sample");
        // Version 2.0 for the user bob, with the gray-release test's bundle beside it.
        std::string bundle = apptest::readText(app_.bundleDir() / "assets" / "repo_main.dat");
        apptest::writeText(app_.serverDir() / "app/app-2.0/repo_main.dat", bundle);
        apptest::serveEncrypted(app_, "app/app-2.0/central.dat", apptest::kCentralKey,
                                apptest::centralJson("2.0", "../app-1.0/repos/main/repo.dat"));
        apptest::serveEncrypted(
            app_, "gray/rules.dat", apptest::kGrayKey,
            std::string(R"({"cId":"rules-1","grayModal":{"GrayRelease":)") + kRelease + R"(,"GrayDownloadFinish":)" +
                kFinish + R"(,"GrayDownloadError":)" + kError +
                R"(},"gray":[{"type":"gray/group.v1","version":"2.0","bundleSize":)" + std::to_string(bundle.size()) +
                R"(,"isForce":false,"group":"bob"}],"default":{"versionCode":"1.0","bundleSize":")" +
                std::to_string(bundle.size()) + R"("}})");
        platform::Application::shared().setExitHandler([this](int status) { exits_.push_back(status); });
    }

    // The framework started as a host app starts it, its stages shown as test pages in the key window.
    void startFramework() {
        ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr);
        ZEVPageClass::registerClass<TestStagePage>(zevcoretest::kStagePageClass);
        ZEVEngine::registerModule("vell", zevcoretest::kStagePageClass);
        ZEVEngine::registerModule("web", zevcoretest::kStagePageClass);
        root_ = ZEVEngine::getRootViewController();
        window_ = platform::Window::create();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        ZEVEngine::startup();
    }

    // Runs the main loop and virtual time while the worker and the server work outside them, until the
    // condition holds (a real-time guard for a stalled test, not a timing check).
    bool waitFor(const std::function<bool()>& condition, double guardSeconds = 60) {
        return zevcoretest::waitOutsideVirtualTime(time_, condition, guardSeconds);
    }

    std::shared_ptr<TestStagePage> top() const {
        return std::dynamic_pointer_cast<TestStagePage>(root_->topViewController());
    }
    std::shared_ptr<platform::AlertController> alert() const { return zevcoretest::presentedAlert(*root_); }
    std::shared_ptr<ZEVGrayFileDownLoadView> card() const { return zevcoretest::progressCard(*window_); }
    std::string env(const std::string& key) const { return ZEVEngine::worker()->EnvGet(key); }

    std::shared_ptr<zevtest::VirtualClock> workerClock_ = std::make_shared<zevtest::VirtualClock>();
    zevtest::TempDir source_{"zev-gray-source"};
    zevtest::PackedApp app_{apptest::versionedSource(source_)};
    std::shared_ptr<platform::NavigationController> root_;
    std::shared_ptr<platform::Window> window_;
    std::vector<int> exits_;
};

TEST_F(GrayEndToEndTest, AnAgreedOfferReachesTheWorkerAndTheCardFollowsItsDownload) {
    startFramework();
    ASSERT_TRUE(waitFor([this] { return top() && top()->didAppear > 0; }));
    EXPECT_EQ(top()->stageId(), "main.home");

    // The page asks for a check; the worker's offer reaches the container's prompt.
    EXPECT_EQ(top()->ctx()->forward("handleGray:", {platform::Value("bob")}), platform::Value(int64_t{1}));
    ASSERT_TRUE(waitFor([this] { return alert() != nullptr; }));
    std::shared_ptr<platform::AlertController> offer = alert();
    EXPECT_EQ(offer->title(), "新版本");
    EXPECT_EQ(offer->message(), "2.0 已发布");
    std::vector<std::string> titles;
    for (const auto& action : offer->actions()) {
        titles.push_back(action->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"以后", "更新"}));
    EXPECT_EQ(env("worker_userchoice"), "");
    EXPECT_FALSE(card());

    // The bundle's download is held at the server so that the card can be seen while it runs.
    app_.server().setFault(kBundlePath, zevdev::Fault{0, {}, true, false, 1});
    ASSERT_TRUE(platform::pressAlertAction("更新"));
    // The button answers once the alert has gone.
    ASSERT_TRUE(pumpUntil([this] { return !alert() && card(); }, 5));
    EXPECT_EQ(env("worker_userchoice"), "yes");
    std::shared_ptr<ZEVGrayFileDownLoadView> shown = card();
    // The worker took "yes": it asks the server for the chosen version's bundle.
    ASSERT_TRUE(waitFor([this] { return app_.server().held() == 1; }));
    EXPECT_EQ(env("worker_downloadpers"), "0");
    advanceBy(1);
    EXPECT_EQ(card(), shown);
    EXPECT_EQ(shown->downloadProgressBar()->progress(), 0);

    // Once the bundle is in, the worker reports 100: the card goes with its poll, and the ready notice
    // follows.
    app_.server().release();
    ASSERT_TRUE(waitFor([this] { return card() == nullptr; }));
    EXPECT_EQ(env("worker_downloadpers"), "100");
    EXPECT_EQ(shown->downloadProgressBar()->progress(), 1);
    EXPECT_FALSE(shown->timer());
    ASSERT_TRUE(waitFor([this] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "完成");
    EXPECT_TRUE(alert()->actions().empty());
    EXPECT_EQ(ZEVEngine::worker()->SecureGetString("worker_newcentral"), app_.url() + "/app/app-2.0/central.dat");
    EXPECT_TRUE(exits_.empty());
}

} // namespace
