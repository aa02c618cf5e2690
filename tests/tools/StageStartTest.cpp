// The first stage of the packed sample app's start-up chain reaching the host: Startup and
// RestartApp on the real registry and central steps, the central document from the platform-server
// double and the sample's repository as zev-pack packed it.
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/http/Clients.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

class StageStartTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache");
        env_->SetEnv("BundleDir", app_.bundleDir().string());
        env_->SetEnv("usePortService", "true");
        WorkerParts parts;
        addRegistryAndClientParts(parts);
        addCentralParts(parts);
        addRepoParts(parts);
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        Runtime::Get().setParts(parts);
    }
    void TearDown() override {
        host_->stopDraining();
        WaitForTasks();
        setCentralHooks({});
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    std::shared_ptr<ServiceWorker> create() { return NewServiceWorker(env_); }
    // The page root of the main repository on its local proxy.
    std::string mainRoot(ServiceWorker& sw) { return "http://" + sw.central()->RepoProxy("main")->Url(); }

    zevtest::PackedApp app_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

TEST_F(StageStartTest, StartupLaunchesTheFirstChainStage) {
    std::shared_ptr<ServiceWorker> sw = create();
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    Event first = host_->events().at(0);
    EXPECT_EQ(first.Command, "LaunchStage");
    EXPECT_EQ(first.ID, "home");
    EXPECT_EQ(first.Tag, "main.home");
    EXPECT_EQ(first.Name, "首页");
    EXPECT_EQ(first.Module, "vell");
    EXPECT_EQ(first.Path.rfind("http://127.0.0.1:", 0), 0u) << first.Path;
    EXPECT_EQ(first.Path, mainRoot(*sw) + "/home.js");
    Context& ctx = first.ContextGet();
    EXPECT_EQ(ctx.worker(), sw);
    // The entry's own parameter, the index's global defaults over the built-in ones, then built-ins.
    EXPECT_EQ(ctx.GetParam("x-title"), "首页");
    EXPECT_EQ(ctx.GetParam("x-backgroundColor"), "#FFFFFF");
    EXPECT_EQ(ctx.GetParam("x-navigationBarEnable"), "yes");
    EXPECT_EQ(ctx.GetParam("x-progressBarPgColor"), "#3296FA");
    EXPECT_EQ(ctx.GetParam("x-placeholderImage"), "/__jsassets/loading.gif");
    EXPECT_EQ(sw->NavigationGetDepth(), 1);

    // Next walks on to the chain's second stage.
    ctx.Next();
    ASSERT_TRUE(host_->waitForEvents(2));
    EXPECT_EQ(host_->events().at(1).Command, "ReplaceStage");
    EXPECT_EQ(host_->events().at(1).Path, mainRoot(*sw) + "/about.html");
}

TEST_F(StageStartTest, RestartAppShowsTheFirstStageAgain) {
    std::shared_ptr<ServiceWorker> sw = create();
    sw->Startup();
    sw->LaunchStage("about");
    sw->RestartApp();
    ASSERT_TRUE(host_->waitForEvents(4));
    std::vector<Event> events = host_->events();
    EXPECT_EQ(events[2].Command, "RestartApp");
    EXPECT_EQ(events[2].ID, "restart");
    EXPECT_EQ(events[3].Command, "LaunchStage");
    EXPECT_EQ(events[3].Tag, "main.home");
    EXPECT_EQ(sw->navigationTags(), std::vector<std::string>{"main.home"});
}

} // namespace
} // namespace worker
