// The apply of a packed central document on a started service worker: every repository of the
// document is created from the app bundle, the first in document order becomes the default, and
// the host tables are filled once per apply.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {
namespace fs = std::filesystem;

// The sample app with a second repository "zz" listed before "main", so document order and name
// order differ.
fs::path twoRepoSource(const zevtest::TempDir& dir) {
    fs::path source = dir / "source";
    fs::copy(zevtest::PackedApp::sampleAppSource(), source, fs::copy_options::recursive);
    fs::copy(source / "repos/main", source / "repos/zz", fs::copy_options::recursive);
    std::ifstream in(source / "central.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    text.replace(text.find("\"main\": {"), 9,
                 R"("zz": {"name": "Z", "url": "repos/zz/zz_v1.json", "alg": "aes256cfb",
                    "key": "nfaxsmvMf7IdsJwh8nK3QA=="}, "main": {)");
    text.replace(text.find("\"trusted\": []"), 13, R"("trusted": ["a.example", 7])");
    // A refresh period, so that no refresh cycle runs during the test: its new apply would resolve
    // the start-up chain, which moves the default repository to the chain's first stage.
    text.replace(text.find("\"prefetch_interval\": 0"), 22, R"("prefetch_interval": 300)");
    std::ofstream(source / "central.json") << text;
    return source;
}

class RepoApplyTest : public zevtest::TempDirTest {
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

    zevtest::TempDir src_{"zev-src"};
    zevtest::PackedApp app_{twoRepoSource(src_)};
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

TEST_F(RepoApplyTest, RepositoriesComeFromThePackedDocument) {
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    auto central = std::dynamic_pointer_cast<Central>(sw->central());
    ASSERT_TRUE(central);
    EXPECT_EQ(central->DefaultRepoId(), "zz");
    EXPECT_EQ(central->RepoIds(), (std::vector<std::string>{"main", "zz"}));
    for (const char* id : {"main", "zz"}) {
        auto repo = std::dynamic_pointer_cast<Repo>(central->repo(id));
        ASSERT_TRUE(repo) << id;
        EXPECT_EQ(repo->GetString({"version"}), "1.0.0") << id;
        EXPECT_TRUE(central->RepoProxy(id)) << id;
    }
    // The named index was extracted under its own name; the versioned one beside its version file.
    EXPECT_TRUE(fs::exists(tmp_ / "cache/repos/zz/zz_v1.json"));
    EXPECT_TRUE(fs::exists(tmp_ / "cache/metadata/main_repo_version.dat"));
    EXPECT_EQ(central->tables().hostsTrusted, (std::vector<std::string>{"a.example", "7"}));
    // A second apply replaces the tables and keeps the repositories.
    auto first = central->repo("main");
    centralHooks().apply(central);
    EXPECT_EQ(central->tables().hostsTrusted.size(), 2u);
    EXPECT_EQ(central->repo("main"), first);
}

} // namespace
} // namespace worker
