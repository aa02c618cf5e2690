// The packed sample app served end to end: Startup on the real registry, central, repository and
// proxy steps, then the first stage's page fetched through its repository's loopback proxy with
// the local token, decrypted and with the page script in front of its first script.
#include <chrono>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <httplib.h>

#include <sys/resource.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/ProxyProbe.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "tools/zev-pack/FileSealer.h"
#include "worker/api/ResourceApi.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/http/Clients.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/Repo.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

// A copy of the sample app in dir whose start-up chain opens with its web stage, the page these tests
// fetch through the proxy.
std::filesystem::path webFirstSample(const std::filesystem::path& dir) {
    std::filesystem::copy(zevtest::PackedApp::sampleAppSource(), dir, std::filesystem::copy_options::recursive);
    std::ifstream in(dir / "central.json");
    std::string central((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string chain = "[\"main.home\", \"main.about\"]";
    central.replace(central.find(chain), chain.size(), "[\"main.about\", \"main.home\"]");
    std::ofstream(dir / "central.json") << central;
    return dir;
}

// The web-first copy, made once for the process.
std::filesystem::path webFirstSample() {
    static zevtest::TempDir dir{"zev-webfirst"};
    static std::filesystem::path app = webFirstSample(dir.path() / "app");
    return app;
}

class ProxyServeTest : public zevtest::TempDirTest {
protected:
    void start(const std::string& portService) { start(portService, app_); }
    void start(const std::string& portService, zevtest::PackedApp& app) {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache/");
        env_->SetEnv("BundleDir", app.bundleDir().string());
        env_->SetEnv("usePortService", portService);
        WorkerParts parts;
        addRegistryAndClientParts(parts);
        addCentralParts(parts);
        addRepoParts(parts);
        addProxyParts(parts);
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        Runtime::Get().setParts(parts);
    }
    void TearDown() override {
        stopProxyServers();
        host_->stopDraining();
        WaitForTasks();
        setCentralHooks({});
        resetErrorPagesForTest();
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    zevtest::PackedApp app_{webFirstSample()};
    // An app of a test's own; it goes after the worker's connections to it are closed.
    std::optional<zevtest::PackedApp> other_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

// The runtime clock, recording which threads slept on it.
class SleepRecorder : public Clock {
public:
    TimePoint Now() override { return real_.Now(); }
    void Sleep(std::chrono::nanoseconds d) override {
        {
            std::lock_guard lock(mutex_);
            sleepers_.insert(std::this_thread::get_id());
        }
        real_.Sleep(d);
    }
    bool slept(std::thread::id id) {
        std::lock_guard lock(mutex_);
        return sleepers_.count(id) > 0;
    }

private:
    SystemClock real_;
    std::mutex mutex_;
    std::set<std::thread::id> sleepers_;
};

// The address "127.0.0.1:P" and page path of a stage's URL.
std::pair<std::string, std::string> addressAndPath(const std::string& url) {
    std::string rest = url.substr(url.find("://") + 3);
    return {rest.substr(0, rest.find('/')), rest.substr(rest.find('/'))};
}

bool alive(const std::string& address) {
    return workertest::ProbeUntilAlive(address);
}

void expectInjectedPage(const std::string& body) {
    auto script = body.find("<script");
    ASSERT_NE(script, std::string::npos) << body;
    EXPECT_EQ(body.find("/__jsassets/context.js"), body.find("src=\"/__jsassets/context.js\"") + 5);
    EXPECT_LT(body.find("/__jsassets/context.js"), body.find("</body>"));
    EXPECT_NE(body.find("<html"), std::string::npos);
}

TEST_F(ProxyServeTest, FirstStagePageServedThroughTheLoopbackProxy) {
    // The worker starts at the usual soft descriptor limit; its first listening proxy raises it.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    rlimit usual = saved;
    usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);

    start("true");
    // Captured from before the worker starts, as its own proxy may listen before NewServiceWorker
    // returns; the records stay with the capture instead of going to the daily log file.
    WorkerParts parts = Runtime::Get().parts();
    parts.storageLogger = nullptr;
    Runtime::Get().setParts(parts);
    zevtest::LogCapture log;
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
    if (usual.rlim_cur < saved.rlim_max) {
        EXPECT_TRUE(
            log.has(LogLevel::Info, "PROXY: descriptor limit raised from 1024 to " + std::to_string(saved.rlim_max)));
    }
    Event first = host_->events().at(0);
    ASSERT_EQ(first.Path.rfind("http://", 0), 0u);
    auto [address, path] = addressAndPath(first.Path);
    httplib::Client client("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)));
    ASSERT_TRUE(alive(address));
    EXPECT_EQ(client.Get(path.c_str())->status, 400);
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}};
    auto page = client.Get(path.c_str(), h);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    expectInjectedPage(page->body);

    // A proxy whose repository left the central configuration still listens, with nothing to
    // serve from.
    auto central = std::dynamic_pointer_cast<Central>(sw->central());
    CentralTables tables = central->tables();
    tables.repos.clear();
    central->installTables(tables);
    auto gone = client.Get(path.c_str(), h);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(gone->body, errorHtmlPage());
    EXPECT_EQ(gone->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(ProxyServeTest, CorruptAndTruncatedDownloadsAreFailuresAndNeverCached) {
    start("true");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    auto [address, path] = addressAndPath(host_->events().at(0).Path);
    ASSERT_TRUE(alive(address));
    auto repo = std::dynamic_pointer_cast<Repo>(std::dynamic_pointer_cast<Central>(sw->central())->repo("main"));
    ASSERT_TRUE(repo);
    const std::string resource = path.substr(1);
    const std::filesystem::path cached = tmp_.path() / "cache/repos/main" / repo->getRepoFilename(resource, false);
    const std::string remote = "/repos/main/" + repo->getRepoFilename(resource, true);
    httplib::Client client("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)));
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}, {"stage-type", "web"}};
    for (bool corrupt : {true, false}) {
        zevdev::Fault fault;
        fault.corrupt = corrupt;
        fault.truncate = !corrupt;
        app_.server().setFault(remote, fault);
        std::filesystem::remove(cached);
        auto failed = client.Get(path.c_str(), h);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, 404) << corrupt;
        EXPECT_EQ(failed->body, errorHtmlPage()) << corrupt;
        EXPECT_FALSE(std::filesystem::exists(cached)) << corrupt;

        app_.server().clearFaults();
        auto good = client.Get(path.c_str(), h);
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, 200) << corrupt;
        expectInjectedPage(good->body);
        EXPECT_TRUE(std::filesystem::exists(cached)) << corrupt;
    }
}

TEST_F(ProxyServeTest, FirstStagePageServedInProcess) {
    start("false");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    std::string url = "zev" + host_->events().at(0).Path;
    std::string hdr = "{\"X-AuthToken-Local\":\"" + Runtime::Get().localTokens()->Current() + "\"}";
    // The stage may be launched before its proxy's serving task has built the router.
    std::shared_ptr<Proxy> served = sw->central()->RepoProxy("main");
    ASSERT_TRUE(served);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !served->Router() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(served->Router());
    // Once the worker holds what a request needs, no request waits a tick for it.
    auto clock = std::make_shared<SleepRecorder>();
    Runtime::Get().setClock(clock);
    ApiResponse answer = ResourceApi(*sw, url, "GET", "", hdr, false);
    EXPECT_FALSE(clock->slept(std::this_thread::get_id()));
    EXPECT_EQ(answer.GetCode(), "200");
    std::string body = ByteToStr(answer.GetBody());
    expectInjectedPage(body);
    EXPECT_NE(body.find("xhook.min.js"), std::string::npos);

    // A port that names no repository is served by the default one.
    auto [address, path] = addressAndPath(host_->events().at(0).Path);
    ApiResponse byDefault = ResourceApi(*sw, "zevhttp://127.0.0.1:1" + path, "GET", "", hdr, false);
    EXPECT_EQ(byDefault.GetCode(), "200");
    EXPECT_EQ(ByteToStr(byDefault.GetBody()), body);

    // Without the port service nothing listens, also after a wake-up.
    std::shared_ptr<Proxy> proxy = sw->central()->RepoProxy("main");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->Server(), nullptr);
    Runtime::Get().parts().wakeupRestart(*proxy);
    EXPECT_EQ(proxy->Server(), nullptr);
    EXPECT_FALSE(probeServer(proxy->Url()));

    // In process a port whose repository left the central configuration has no proxy to run.
    auto central = std::dynamic_pointer_cast<Central>(sw->central());
    CentralTables tables = central->tables();
    tables.repos.clear();
    central->installTables(tables);
    EXPECT_EQ(ByteToStr(ResourceApi(*sw, url, "GET", "", hdr, false).GetBody()), "Norbit:panic error!");
}

TEST_F(ProxyServeTest, WakeUpRestartListensAgainOnTheSameAddress) {
    start("true");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    auto [address, path] = addressAndPath(host_->events().at(0).Path);
    ASSERT_TRUE(alive(address));
    std::shared_ptr<Proxy> proxy = sw->central()->RepoProxy("main");
    ASSERT_TRUE(proxy);
    std::shared_ptr<ProxyServer> old = proxy->Server();

    // A proxy that answers is left alone.
    Runtime::Get().parts().wakeupRestart(*proxy);
    EXPECT_EQ(proxy->Server(), old);

    old->stop();
    ASSERT_FALSE(probeServer(address));
    std::thread restart([&] { Runtime::Get().parts().wakeupRestart(*proxy); });
    EXPECT_TRUE(alive(address));
    EXPECT_EQ(proxy->Url(), address);
    EXPECT_NE(proxy->Server(), old);
    httplib::Client client("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)));
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}};
    auto page = client.Get(path.c_str(), h);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    stopProxyServers();
    restart.join();
}

// The web-first sample with a web error page of its own, named by its repository's index.
std::filesystem::path sampleWithErrorPage(const std::filesystem::path& dir) {
    webFirstSample(dir);
    std::filesystem::path repo = dir / "repos" / "main";
    std::ofstream(repo / "files" / "oops.html") << "<html><body>custom errorMessage</body></html>";
    std::ifstream in(repo / "repo.json");
    std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string rules = "\"defaultglobal_rules\": {";
    index.replace(index.find(rules), rules.size(), rules + "\n    \"web_error_path\": \"oops.html\",");
    std::ofstream(repo / "repo.json") << index;
    return dir;
}

TEST_F(ProxyServeTest, TheRepositorysOwnErrorPageIsTakenAtProxyStart) {
    other_.emplace(sampleWithErrorPage(tmp_.path() / "source"));
    start("false", *other_);
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    std::shared_ptr<Proxy> proxy = sw->central()->RepoProxy("main");
    ASSERT_TRUE(proxy);
    // The start takes the pages in before it builds the router.
    ASSERT_TRUE(proxy->waitRouter());
    EXPECT_EQ(errorHtmlPage(), "<html><body>custom errorMessage</body></html>");
}

// The web-first sample with a resource of several of the packer's chunks, of bytes that do not repeat.
std::filesystem::path sampleWithLargeResource(const std::filesystem::path& dir, std::string& content) {
    webFirstSample(dir);
    content.resize(3 * zevpack::FileSealer::kChunk + 5);
    std::mt19937 random(11);
    for (char& byte : content) {
        byte = static_cast<char>(random());
    }
    std::ofstream(dir / "repos" / "main" / "files" / "big.bin", std::ios::binary) << content;
    return dir;
}

TEST_F(ProxyServeTest, ALargeResourceIsPackedAndServedIntact) {
    std::string content;
    other_.emplace(sampleWithLargeResource(tmp_.path() / "source", content));
    ASSERT_FALSE(other_->packed().err) << other_->packed().err.Message();
    start("true", *other_);
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    auto [address, path] = addressAndPath(host_->events().at(0).Path);
    ASSERT_TRUE(alive(address));
    auto repo = std::dynamic_pointer_cast<Repo>(std::dynamic_pointer_cast<Central>(sw->central())->repo("main"));
    ASSERT_TRUE(repo);
    const std::filesystem::path cached = tmp_.path() / "cache/repos/main" / repo->getRepoFilename("big.bin", false);
    httplib::Client client("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)));
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}, {"stage-type", "web"}};
    // From the offline bundle's copy first, then downloaded from the server's file.
    for (const char* from : {"offline bundle", "server"}) {
        auto got = client.Get("/big.bin", h);
        ASSERT_TRUE(got) << from;
        EXPECT_EQ(got->status, 200) << from;
        EXPECT_EQ(got->body.size(), content.size()) << from;
        EXPECT_TRUE(got->body == content) << from;
        std::filesystem::remove(cached);
    }
}

} // namespace
} // namespace worker
