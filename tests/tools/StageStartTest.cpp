// The first stage of the packed sample app's start-up chain reaching the host: Startup and
// RestartApp on the real registry and central steps, the central document from the platform-server
// double and the sample's repository index as zev-pack wrote it.
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/StageFixture.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralFiles.h"
#include "worker/central/CentralParts.h"
#include "worker/crypto/FileCipher.h"
#include "worker/http/Clients.h"
#include "worker/registry/RegistryParts.h"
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
        // The sample's index as the repository server holds it, under the key central.json names.
        Result<Bytes> sealed = readWholeFile(app_.serverDir() / "repos/main/repo.dat");
        ASSERT_TRUE(sealed.ok());
        Result<Bytes> index = Decrypt("aes256cfb", Base64StdDecodePrefix("nfaxsmvMf7IdsJwh8nK3QA=="), sealed.value);
        ASSERT_TRUE(index.ok());
        repo_ = std::make_shared<workertest::IndexRepo>("main", ByteToStr(index.value), 10300);
        // Applying the document installs the repository as its apply step would.
        auto repo = repo_;
        setCentralHooks({[repo](const std::shared_ptr<Central>& c) {
                             c->getData();
                             CentralTables tables;
                             tables.repos["main"] = repo;
                             c->installTables(tables);
                             c->setDefaultRepoid("main");
                         },
                         nullptr, nullptr});
        WorkerParts parts;
        addRegistryAndClientParts(parts);
        addCentralParts(parts);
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

    std::shared_ptr<ServiceWorker> create() {
        std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
        repo_->sw = sw;
        return sw;
    }

    zevtest::PackedApp app_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
    std::shared_ptr<workertest::IndexRepo> repo_;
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
    EXPECT_EQ(first.Module, "web");
    EXPECT_EQ(first.Path, "http://127.0.0.1:10300/home.html");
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
    EXPECT_EQ(host_->events().at(1).Path, "http://127.0.0.1:10300/about.html");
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
