// The service worker started on the packed sample app with its real registry and central steps:
// the central document comes from the platform-server double, or after the UpdateError question
// from the copy shipped in the app bundle.
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/central/CentralFiles.h"
#include "worker/central/CentralParts.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/json/JsonDocument.h"
#include "worker/registry/RegistryParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

// Starts a worker on a packed app whose parts cover the registry, the clients and the central
// document, then compares the result with the files on disk and the events the host recorded. The
// tests read the document right after NewServiceWorker, so a server fault or a changed asset
// folder has to be in place before that call.
class WorkerStartTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        // The host drains events before a worker exists, because creating one can already raise
        // the UpdateError question.
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache");
        env_->SetEnv("BundleDir", app_.bundleDir().string());
        WorkerParts parts;
        addRegistryAndClientParts(parts);
        // This folder stays empty unless a test writes to it, so the shipped copy normally comes
        // from BundleDir.
        addCentralParts(parts, tmp_ / "app");
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        Runtime::Get().setParts(parts);
    }
    void TearDown() override {
        host_->stopDraining();
        // Tasks end before the clients and the runtime they may use are reset.
        WaitForTasks();
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    zevtest::PackedApp app_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

TEST_F(WorkerStartTest, CentralDocumentComesFromTheServerAndIsCached) {
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    ASSERT_TRUE(sw->central());
    EXPECT_TRUE(sw->central()->HasDocument());
    EXPECT_EQ(sw->GetCentralString("app_name"), "ZEV Sample");
    // The cache holds the document byte for byte as the server sent it.
    EXPECT_EQ(tmp_.read("cache/metadata/central.dat"),
              ByteToStr(readWholeFile(app_.serverDir() / "central.dat").value));
    EXPECT_FALSE(JsonDocument::parse(tmp_.read("cache/metadata/etag.dat")).getString({"central"}).empty());
    EXPECT_TRUE(host_->events().empty());
}

TEST_F(WorkerStartTest, ServerFailureAsksThenUsesTheShippedCopy) {
    app_.server().setFault("/central.dat", zevdev::Fault{503});
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    EXPECT_EQ(sw->GetCentralString("app_name"), "ZEV Sample");
    std::vector<Event> events = host_->events();
    // Stops the test here on a wrong count, since events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Command, "UpdateError");
    EXPECT_EQ(events[0].Name, "中心服务器更新发生错误:503 Service Unavailable");
    // The shipped copy was written to the cache.
    EXPECT_EQ(tmp_.read("cache/metadata/central.dat"),
              ByteToStr(readWholeFile(app_.bundleDir() / "assets/central.dat").value));
}

TEST_F(WorkerStartTest, TheApplicationsAssetsComeBeforeTheBundleFolder) {
    app_.server().setFault("/central.dat", zevdev::Fault{503});
    // The copy has to precede the remove below, which deletes its source. After that the document
    // can come just from app/assets, as the server answers 503.
    tmp_.write("app/assets/central.dat", ByteToStr(readWholeFile(app_.bundleDir() / "assets/central.dat").value));
    std::filesystem::remove(app_.bundleDir() / "assets/central.dat");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    EXPECT_EQ(sw->GetCentralString("app_name"), "ZEV Sample");
    // The one event is the question about the failed update; finding the copy adds none.
    EXPECT_EQ(host_->events().size(), 1u);
}

} // namespace
} // namespace worker
