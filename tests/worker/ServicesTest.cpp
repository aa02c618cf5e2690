// The service worker's small services: session and secure values, mapped URLs, refreshes, cache
// clearing, name resolution, custom encryption, assets, and the exported helpers.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/Worker.h"
#include "worker/base/Format.h"
#include "worker/base/Task.h"
#include "worker/runtime/Runtime.h"

namespace {

using worker::LogLevel;
using workertest::FakeCentral;

// Calls the small services of an already created worker and checks their return values, their log
// lines and what they leave in the fakes or on disk. SetUp creates the worker over a fake central,
// an in-memory secure store and a scripted liveness probe. Tests therefore steer it afterwards,
// through those shared fakes or through the runtime's clock, resolver, port switch and cache
// folder. No host is given to the environment, so a queued event stays in the queue until a test
// fetches it. TearDown lets background tasks end before it releases the worker and resets the
// runtime.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        central = std::make_shared<FakeCentral>();
        secure = std::make_shared<workertest::MemorySecure>();
        env = worker::NewEnviron(nullptr);
        env->SetEnv("CacheDir", tmp.str() + "cache");
        env->SetEnv("BundleDir", tmp.str() + "bundle");
        worker::WorkerParts parts;
        parts.newSecureStore = [this](worker::ServiceWorker&) { return secure; };
        parts.newCentral = [this](worker::ServiceWorker&) { return central; };
        // Counts down the probes that should fail. With deadProbes at 3 the values 2, 1 and 0
        // report a dead server and -1 a live one; with the default 0 the first probe already
        // succeeds.
        parts.isServerAlive = [this](worker::Proxy&) { return --deadProbes < 0; };
        worker::Runtime::Get().setParts(parts);
        sw = worker::NewServiceWorker(env);
    }
    void TearDown() override {
        worker::WaitForTasks();
        logs.reset();
        sw.reset();
        worker::Runtime::ResetForTest();
    }

    zevtest::TempDir tmp;
    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<FakeCentral> central;
    std::shared_ptr<workertest::MemorySecure> secure;
    std::shared_ptr<worker::Environ> env;
    std::shared_ptr<worker::ServiceWorker> sw;
    int deadProbes = 0;
};

TEST_F(ServicesTest, SessionSecureAndEnvironmentValues) {
    EXPECT_EQ(sw->SessionGetString("never"), "");
    sw->SessionSetString("k", "v1");
    sw->SessionSetString("k", "v2");
    EXPECT_EQ(sw->SessionGetString("k"), "v2");

    sw->SecureSetString("k", "aes");
    // One key under two ciphers: the values live side by side, and writing the SM4 one must not
    // replace the AES one.
    sw->SecureSetSm4("k", "sm4");
    EXPECT_EQ(sw->SecureGetString("k"), "aes");
    EXPECT_EQ(sw->SecureGetSm4("k"), "sm4");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((secure->values[{"aes256cfb", "k"}]), "aes");
    EXPECT_EQ((secure->values[{"sm4", "k"}]), "sm4");
    sw->ClearData();
    EXPECT_EQ(secure->cleared, 1);

    sw->EnvSet("LogDir", "/l");
    // The folder comes back with a trailing slash although it was set without one.
    EXPECT_EQ(sw->EnvGet("LogDir"), "/l/");
}

TEST_F(ServicesTest, GetMappedUrlResolvesOnTheDefaultRepositoryProxy) {
    // "main" serves as the default repository here, so its port appears in the mapped addresses.
    central->addRepo("main", 12345);
    struct Case {
        const char* path;
        const char* url;
    };
    // Paths are resolved like links on a page at the proxy's root. The query survives, a leading
    // slash changes nothing, "../" cannot climb above the root, and a complete URL to another host
    // comes back as it was.
    const Case cases[] = {
        {"index.html", "http://127.0.0.1:12345/index.html"},
        {"pages/a.html?x=1", "http://127.0.0.1:12345/pages/a.html?x=1"},
        {"/root.html", "http://127.0.0.1:12345/root.html"},
        {"../up.html", "http://127.0.0.1:12345/up.html"},
        {"https://other.test/p", "https://other.test/p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sw->GetMappedUrl(c.path), c.url);
    }
}

TEST_F(ServicesTest, GetMappedUrlWaitsForTheProxyOnlyWithThePortService) {
    central->addRepo("main", 12345);
    auto clock = std::make_shared<zevtest::VirtualClock>();
    // Sleeping moves the virtual time forward by itself, so the waits below need no second thread
    // and take no real time.
    clock->SetAutoAdvance(true);
    worker::Runtime::Get().setClock(clock);
    deadProbes = 3;
    // With the switch at "false" the URL is returned without waiting, which leaves the three
    // failing probes for the second call.
    worker::Runtime::Get().setPortSwitch("false");
    EXPECT_EQ(sw->GetMappedUrl("a.html"), "http://127.0.0.1:12345/a.html");
    EXPECT_FALSE(logs->has(LogLevel::Trace, "waiting for Server"));
    worker::Runtime::Get().setPortSwitch("true");
    EXPECT_EQ(sw->GetMappedUrl("a.html"), "http://127.0.0.1:12345/a.html");
    auto traces = logs->messages(LogLevel::Trace);
    // Three failed probes give three waits; the fourth probe succeeds and ends the loop.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "waiting for Server"), 3);
}

TEST_F(ServicesTest, GetMappedUrlWithoutCentralIsEmpty) {
    // The central is taken away after creation, so the call has no repository to resolve against
    // and reports this with an empty string and an error line.
    sw->setCentral(nullptr);
    EXPECT_EQ(sw->GetMappedUrl("index.html"), "");
    EXPECT_TRUE(logs->hasPart(LogLevel::Error, "GetMappedUrl"));
}

TEST_F(ServicesTest, RefreshRepoAndCentral) {
    central->addRepo("main", 1);
    central->addRepo("docs", 2);
    // An empty name stands for the default repository, which is why "main" turns up among the
    // prefetched ones below.
    EXPECT_EQ(sw->RefreshRepo(""), 0);
    EXPECT_EQ(sw->RefreshRepo("docs"), 0);
    // An unknown repository is reported by the return value 1 and an error line, and nothing is
    // prefetched for it.
    EXPECT_EQ(sw->RefreshRepo("nope"), 1);
    worker::WaitForTasks();
    // The prefetches run as tasks, so the order in which they were recorded is not fixed.
    std::sort(central->prefetched.begin(), central->prefetched.end());
    EXPECT_EQ(central->prefetched, (std::vector<std::pair<std::string, bool>>{{"docs", true}, {"main", true}}));
    EXPECT_TRUE(logs->has(LogLevel::Trace, "RefreshRepo: Refreshing repo main..."));
    EXPECT_TRUE(logs->has(LogLevel::Error, "RefreshRepo: No such repo found: nope"));

    EXPECT_EQ(sw->RefreshCentral(), 0);
    EXPECT_TRUE(logs->has(LogLevel::Trace, "RefreshCentral: Refreshing central..."));
}

TEST_F(ServicesTest, ClearCache) {
    secure->SetKeyString("x-norbitAppVersion", "1.0.3", worker::AES_CFB);
    // No "repos" folder yet: still a success.
    EXPECT_TRUE(sw->ClearCache());
    // Clearing the cache also drops the stored app version, even when there was no folder to
    // delete.
    EXPECT_EQ(sw->SecureGetString("x-norbitAppVersion"), "");

    tmp.write("cache/repos/main/x.dat", "x");
    tmp.write("cache/central.dat", "c");
    // Stored again because the first clearing removed it.
    secure->SetKeyString("x-norbitAppVersion", "1.0.3", worker::AES_CFB);
    EXPECT_TRUE(sw->ClearCache());
    EXPECT_FALSE(std::filesystem::exists(tmp / "cache/repos"));
    // Only the "repos" folder goes; other files in the cache folder, such as the central document,
    // are kept.
    EXPECT_TRUE(std::filesystem::exists(tmp / "cache/central.dat"));

    // An unset cache folder is stored as "/": nothing below the root is touched.
    secure->SetKeyString("x-norbitAppVersion", "1.0.3", worker::AES_CFB);
    worker::Runtime::Get().setCacheDir("/");
    EXPECT_FALSE(sw->ClearCache());
    EXPECT_TRUE(logs->hasPart(LogLevel::Error, "clearing cache failed:"));
    // A clearing that failed leaves the version in place, so the stored state does not claim more
    // than was done.
    EXPECT_EQ(sw->SecureGetString("x-norbitAppVersion"), "1.0.3");
}

TEST_F(ServicesTest, GetDNSUsesTheResolver) {
    // Scripts three outcomes: two addresses, an empty list without an error, and an error.
    struct Scripted : worker::Resolver {
        worker::Result<std::vector<std::string>> Lookup(const std::string& host) override {
            worker::Result<std::vector<std::string>> r;
            if (host == "two.test") {
                r.value = {"10.0.0.1", "10.0.0.2"};
            } else if (host == "none.test") {
            } else {
                r.err = worker::Errorf("lookup %s: no such host", host);
            }
            return r;
        }
    };
    worker::Runtime::Get().setResolver(std::make_shared<Scripted>());
    EXPECT_EQ(sw->GetDNS("two.test"), "10.0.0.1,10.0.0.2");
    // An empty answer and a failed lookup both come back as "", so only the trace tells them
    // apart.
    EXPECT_EQ(sw->GetDNS("none.test"), "");
    EXPECT_EQ(sw->GetDNS("bad.test"), "");
    EXPECT_TRUE(logs->has(LogLevel::Trace, "lookup bad.test: no such host"));
}

TEST_F(ServicesTest, CustomEncryptionOnTheRepositoriesThereNow) {
    // Hands the data back unchanged; the test looks only at which encryptor the proxies hold, not
    // at encrypted content.
    struct Enc : worker::CustomEncryptioner {
        worker::Bytes Encryption(const worker::Bytes& d) override { return d; }
        worker::Bytes Decryption(const worker::Bytes& d) override { return d; }
    };
    auto main = central->addRepo("main", 1);
    auto docs = central->addRepo("docs", 2);
    // A null encryptor is refused with 0 before any proxy is touched, so the type 3 passed along
    // does not stick either.
    EXPECT_EQ(sw->RegistryCustomEncryption(nullptr, 3), 0);
    EXPECT_TRUE(logs->has(LogLevel::Error, "CustomEncryptioner is nil registry fail."));
    EXPECT_FALSE(main->customEncryptionStatus);
    EXPECT_EQ(main->customEncryptionType, 0);

    auto enc = std::make_shared<Enc>();
    EXPECT_EQ(sw->RegistryCustomEncryption(enc, 2), 1);
    // Added between registration and cancelling, to show that registering covers the repositories
    // present at that moment only.
    auto later = central->addRepo("later", 3);
    for (auto& p : {main, docs}) {
        EXPECT_TRUE(p->customEncryptionStatus);
        EXPECT_EQ(p->customEncryption, enc);
        EXPECT_EQ(p->customEncryptionType, 2);
    }
    // A repository added afterwards does not get the encryptor.
    EXPECT_FALSE(later->customEncryptionStatus);
    EXPECT_EQ(later->customEncryption, nullptr);

    EXPECT_EQ(sw->CancelCustomEncryption(), 1);
    for (auto& p : {main, docs}) {
        EXPECT_FALSE(p->customEncryptionStatus);
        EXPECT_EQ(p->customEncryption, nullptr);
        // Cancelling clears the status and the encryptor but leaves the type at 2, so the type
        // alone does not say whether encryption is on.
        EXPECT_EQ(p->customEncryptionType, 2);
    }
}

TEST_F(ServicesTest, ReloadEventAndCentralString) {
    central->strings["hosts"] = R"({"/api":{"url":"https://a.test"}})";
    EXPECT_EQ(sw->GetCentralString("hosts"), R"({"/api":{"url":"https://a.test"}})");
    EXPECT_EQ(sw->GetCentralString("absent"), "");
    sw->Reload();
    // Reload has already queued its event and no host is draining, so the test fetches it from the
    // queue itself.
    std::shared_ptr<worker::Event> e = worker::EventGet();
    EXPECT_EQ(e->Command, "Reload");
    EXPECT_EQ(e->ID, "reload");
    EXPECT_EQ(e->Name, "重新加载");
    EXPECT_EQ(e->Module, "");
}

TEST_F(ServicesTest, AssetsOpen) {
    tmp.write("bundle/assets/page/error.html", "<html>错误</html>");
    EXPECT_EQ(worker::ByteToStr(sw->assetsOpen("page/error.html")), "<html>错误</html>");
    // A missing asset gives empty bytes and an error line, so a caller has to check for emptiness.
    EXPECT_TRUE(sw->assetsOpen("missing.html").empty());
    EXPECT_TRUE(logs->hasPart(LogLevel::Error, "can not find file in assets:"));
}

TEST_F(ServicesTest, ExportedHelpers) {
    static const char raw[] = "中文，text\0bytes";
    // The length is passed explicitly because the text holds a zero byte, where a plain C-string
    // constructor would stop. Subtracting 1 drops just the terminator.
    const std::string text(raw, sizeof(raw) - 1);
    EXPECT_EQ(WorkerByteToStr(WorkerStrToByte(text)), text);

    worker::Bytes data = {1, 2, 3};
    auto result = WorkerNewSSLResult(data, 200, "");
    // Changing the source afterwards shows that the result holds its own copy of the bytes.
    data[0] = 9;
    EXPECT_EQ(result->Data(), (worker::Bytes{1, 2, 3}));
    EXPECT_EQ(result->StatusCode(), 200);

    // The second argument decides the type: empty gives a transactional proxy, a URL gives a
    // resource proxy.
    EXPECT_EQ(WorkerNewProxy("main", "", sw)->proxyType, worker::ProxyTypeTransactional);
    EXPECT_EQ(WorkerNewProxy("main", "https://r.test/", sw)->proxyType, worker::ProxyTypeResource);
    EXPECT_EQ(WorkerNewOEM().RegistryPath, "registry.dat");
    EXPECT_EQ(WorkerNewOEM().SecureStoreKey.size(), 24u);
}

TEST_F(ServicesTest, HostRegistrationsAreReadAtEachUse) {
    auto host = std::make_shared<zevtest::RecordingHost>();
    zevtest::RecordingHost::RegisterAll(host);
    auto slots = worker::Runtime::Get().hosts();
    // The host implements several interfaces, and the casts select the matching base of the one
    // object for each slot.
    EXPECT_EQ(slots.communication.get(), static_cast<worker::Communication*>(host.get()));
    EXPECT_EQ(slots.isResourceStatus.get(), static_cast<worker::IsResourceStatus*>(host.get()));
    // Registering null empties this one slot and leaves the others filled. The slots are fetched
    // again afterwards because the earlier variable was taken before the change.
    WorkerRegistryCommunication(nullptr);
    EXPECT_EQ(worker::Runtime::Get().hosts().communication, nullptr);
    EXPECT_NE(worker::Runtime::Get().hosts().resource, nullptr);
}

} // namespace
