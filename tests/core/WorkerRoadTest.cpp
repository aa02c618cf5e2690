// The container with a real worker on the packed sample app, served by the platform-server double on
// loopback: the start-up poll's hand-shake with `startup`, downloads routed through the worker in
// process, the local token, custom encryption and the life-cycle notices. The worker lives for the
// process, so each case runs in its own (CTest runs every case on its own), which ends without static
// destructors.
#include "core/facade/ZEVSingleClass.h"

#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/devserver/PackedApp.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The sample app whose central configuration maps "/gw/" to a gateway on loopback, which answers
// every request with "gw:" and the body it received.
fs::path sampleWithGateway(const zevtest::TempDir& dir, const std::string& gatewayUrl) {
    fs::path source = dir / "source";
    // The edit below is made on a copy, so the sample's own sources stay as they are for the other
    // tests that pack them.
    fs::copy(zevtest::PackedApp::sampleAppSource(), source, fs::copy_options::recursive);
    std::ifstream in(source / "central.json");
    // ordered_json writes the keys back in the order of the file, where the plain type would sort
    // them. A missing or malformed file makes parse throw, which fails the test during SetUp.
    nlohmann::ordered_json central = nlohmann::ordered_json::parse(in);
    in.close();
    central["hosts"]["map"]["/gw/"] = gatewayUrl;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the caller packs the folder.
    std::ofstream(source / "central.json") << central.dump(2);
    return source;
}

// Fixture that prepares the gateway, the packed app, the main bundle and the engine's seams, but
// does not start the framework. Each test calls startFramework itself, so it can install a worker
// factory or a finish hook first and choose when, or whether, `startup` follows.
class WorkerRoadTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        coretest::endWithoutStaticDestructors();
        gateway_.fallback([](const httplib::Request& req, httplib::Response& res) {
            res.set_content("gw:" + req.body, "text/plain");
        });
        // The gateway has to run before the next line, which writes its address into the app's
        // configuration.
        gateway_.start();
        // With this mapping "./gw/moved" reaches the gateway as "/gateway/moved", the path under
        // which a test below registers its own answer in place of the fallback's.
        app_ = std::make_unique<zevtest::PackedApp>(sampleWithGateway(source_, gateway_.url() + "/gateway/"));
        coretest::makeMainBundle(app_->bundleDir(), "com.example.sample");
        ZEVEngineSeams seams;
        // The recorder runs in place of the host's event loop; the commands it collects are what
        // launchStageArrives searches.
        seams.hostEventLoop = [](std::shared_ptr<platform::DispatchQueue>, std::shared_ptr<WorkerEnviron>) {
            coretest::EventRecorder::shared().run();
        };
        ZEVEngine::setSeams(seams);
        facade_ = ZEVSingleClass::getInstance();
    }

    // Returns before the worker exists, so a test waits with workerExists before it uses
    // ZEVEngine::worker().
    void startFramework() { ZEVEngine::initEnvironmentWithLogLevel(0, false, "", true, nullptr); }
    bool workerExists() {
        return time_.pumpUntil([] { return ZEVEngine::worker() != nullptr; });
    }
    bool launchStageArrives() {
        return time_.pumpUntil([] { return coretest::EventRecorder::shared().has("LaunchStage"); });
    }

    // Members are destroyed in reverse order, so the packed app goes before the gateway and the
    // source folder it was built from.
    zevtest::TempDir source_{"zev-source"};
    zevtest::LoopbackServer gateway_;
    std::unique_ptr<zevtest::PackedApp> app_;
    std::shared_ptr<ZEVSingleClass> facade_;
};

TEST_F(WorkerRoadTest, StartupBeforeTheWorkerStartsItOnceItExists) {
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied into the factory's closure and still waits on the same
    // promise; a plain future could only be moved.
    std::shared_future<void> released = release->get_future().share();
    std::atomic<std::thread::id> creator;
    ZEVEngine::setWorkerFactoryForTesting([released, &creator](std::shared_ptr<WorkerEnviron> env) {
        creator = std::this_thread::get_id();
        // Holds the worker back until the test sets the promise. This relies on the factory
        // running off the test's thread: on that thread, settle() below would never return and the
        // promise would never be set.
        released.wait();
        return WorkerNewServiceWorker(env);
    });
    std::atomic<int> finished{0};
    std::atomic<std::thread::id> finisher;
    facade_->setNorbit_statue_finish([&](const std::string& text) {
        EXPECT_EQ(text, "");
        finisher = std::this_thread::get_id();
        ++finished;
    });
    startFramework();
    ZEVEngine::startup();
    settle();
    // `startup` has been called by now while the factory still blocks, so the request has to be
    // remembered until there is a worker to start.
    EXPECT_FALSE(ZEVEngine::worker());
    EXPECT_EQ(finished, 0);
    release->set_value();
    ASSERT_TRUE(launchStageArrives()) << coretest::EventRecorder::shared().commands().size();
    EXPECT_EQ(finished, 1);
    // The finish hook runs neither on the thread that made the worker nor on the test's own, which
    // is why the values it writes are atomics.
    EXPECT_NE(finisher.load(), creator.load());
    EXPECT_NE(finisher.load(), std::this_thread::get_id());
    EXPECT_EQ(facade_->worker(), ZEVEngine::worker());
}

TEST_F(WorkerRoadTest, WithoutStartupTheWorkerWaitsThenStartsOnStartup) {
    std::atomic<int> finished{0};
    facade_->setNorbit_statue_finish([&](const std::string&) { ++finished; });
    startFramework();
    ASSERT_TRUE(workerExists());
    // The finish notice comes once the worker exists, without `startup`; "LaunchStage" is the sign
    // that the worker was really started.
    ASSERT_TRUE(time_.pumpUntil([&] { return finished.load() == 1; }));
    // Polls come and go; without `startup` the worker is never started.
    advanceBy(2.0);
    EXPECT_FALSE(coretest::EventRecorder::shared().has("LaunchStage"));
    EXPECT_FALSE(ZEVEngine::isStartup());
    ZEVEngine::startup();
    ASSERT_TRUE(launchStageArrives());
    // The later `startup` starts the worker but does not repeat the finish notice.
    EXPECT_EQ(finished, 1);
}

// One answer as a callback delivered it. The status starts at -1, which is no HTTP status, so a
// failed expectation shows when no answer came.
struct Download {
    std::vector<uint8_t> body;
    std::string header;
    std::string contentType;
    int64_t status = -1;
    bool onMain = false;
    bool done = false;
};

TEST_F(WorkerRoadTest, DownloadsCarryTheirBodyAndHeadersThroughTheWorker) {
    startFramework();
    ASSERT_TRUE(workerExists());
    std::string url = ZEVEngine::getMappedUrlWithPath("./gw/echo");
    // rfind with position 0 can match only at the start, so a result of 0 means that the url
    // begins with this text.
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    auto request = platform::URLRequest::make(*platform::URL::make(url));
    // The request sets neither a method nor a body: this header is what makes the gateway see a
    // POST, with the value percent-decoded. %3D becomes "=", %26 becomes "&" and %E4%B8%AD is the
    // UTF-8 form of "中", which gives "a=b&c=中".
    request->setValue(std::string("a%3Db%26c%3D%E4%B8%AD"), "PostBody");
    // Quotes and a backslash would be damaged by header text put together without escaping, so the
    // gateway must see this value unchanged.
    request->setValue(std::string("say \"hi\" \\ bye"), "X-Quote");
    request->setValue(std::string("a/b"), "X-Path");
    Download got;
    facade_->downLoadResource(request, [&](const std::vector<uint8_t>& body, const std::string& header,
                                           const std::string& contentType, int64_t status) {
        got = {body, header, contentType, status, platform::Thread::isMainThread(), true};
    });
    ASSERT_TRUE(time_.pumpUntil([&] { return got.done; }));
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.onMain);
    EXPECT_EQ(std::string(got.body.begin(), got.body.end()), "gw:a=b&c=中");
    EXPECT_EQ(got.contentType.rfind("text/plain", 0), 0u) << got.contentType;
    EXPECT_NE(got.header.find("\"Content-Type\""), std::string::npos) << got.header;
    ASSERT_EQ(gateway_.requests().size(), 1u);
    zevtest::RecordedRequest seen = gateway_.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "a=b&c=中");
    EXPECT_EQ(seen.header("X-Quote"), "say \"hi\" \\ bye");
    EXPECT_EQ(seen.header("X-Path"), "a/b");

    // A cached page of the repository, answered on the background thread.
    Download page;
    // This callback runs off the main thread, so the test polls an atomic instead of page.done. It
    // is set after the page is filled in, so a poll that reads true also sees the whole answer.
    std::atomic<bool> pageDone{false};
    facade_->asyncDownLoadResource(
        platform::URLRequest::make(*platform::URL::make(ZEVEngine::getMappedUrlWithPath("./about.html"))),
        [&](const std::vector<uint8_t>& body, const std::string&, const std::string& contentType, int64_t status) {
            page = {body, "", contentType, status, platform::Thread::isMainThread(), true};
            pageDone = true;
        });
    ASSERT_TRUE(time_.pumpUntil([&] { return pageDone.load(); }));
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.onMain);
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u) << page.contentType;
    EXPECT_FALSE(page.body.empty());

    // An image the repository does not have: no image, the worker's status.
    bool imageDone = false;
    std::shared_ptr<const platform::Image> image;
    // Starts at 0, so the 404 expected below can come only from the callback.
    int64_t imageStatus = 0;
    facade_->downLoadImg(ZEVEngine::getMappedUrlWithPath("./missing.png"), "vell",
                         [&](std::shared_ptr<const platform::Image> i, int64_t status) {
                             image = std::move(i);
                             imageStatus = status;
                             imageDone = true;
                         });
    ASSERT_TRUE(time_.pumpUntil([&] { return imageDone; }));
    EXPECT_FALSE(image);
    EXPECT_EQ(imageStatus, 404);
}

TEST_F(WorkerRoadTest, WebContentDownloadsCarryTheStageTypeAndTokenAndFollowNoRedirect) {
    startFramework();
    ASSERT_TRUE(workerExists());
    gateway_.answer("GET", "/gateway/moved", {302, "", "text/plain", {{"Location", "/gateway/elsewhere"}}});
    struct Case {
        std::string path;
        int64_t status;
        std::string body;
    } cases[] = {
        // The worker answers the local service's requests only with the token (400 without it).
        {"./gw/echo", 200, "gw:"},
        // The redirect comes back as it is: the web view follows it itself.
        {"./gw/moved", 302, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without this, the second case would also count the request of the first.
        gateway_.clearRequests();
        std::string url = ZEVEngine::getMappedUrlWithPath(c.path);
        auto request = platform::URLRequest::make(*platform::URL::make("zev" + url));
        Download got;
        facade_->downLoadResourceWithBlock(request, [&](const std::vector<uint8_t>& body, const std::string& header,
                                                        const std::string& contentType, int64_t status) {
            got = {body, header, contentType, status, platform::Thread::isMainThread(), true};
        });
        ASSERT_TRUE(time_.pumpUntil([&] { return got.done; }));
        EXPECT_TRUE(got.onMain);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(std::string(got.body.begin(), got.body.end()), c.body);
        // One request also proves that the redirect was not followed: following it would have
        // brought a second one, for "/gateway/elsewhere".
        ASSERT_EQ(gateway_.requests().size(), 1u);
        // The test never sets this header; it is added on the way to the gateway.
        EXPECT_EQ(gateway_.requests()[0].header("stage-type"), "web");
        // The token is the local service's alone: it never reaches the gateway.
        EXPECT_EQ(gateway_.requests()[0].header("X-AuthToken-Local"), "");
    }
}

TEST_F(WorkerRoadTest, TheTokenGoesOnlyToTheLocalService) {
    startFramework();
    ASSERT_TRUE(workerExists());
    std::shared_ptr<WorkerServiceWorker> sw = ZEVEngine::worker();
    std::string port = std::to_string(sw->ProxyGetPort());
    std::string token = sw->GetAuthToken();
    ASSERT_FALSE(token.empty());
    // Both foreign urls contain the loopback address, one at the start of its host name and one in
    // its query, so a plain text search would match them. The host as a whole has to decide.
    struct Case {
        std::string url;
        bool token;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/x", true},
        {"zevhttp://127.0.0.1:" + port + "/x", true},
        {"http://127.0.0.1.evil.example/", false},
        {"https://evil.example/?u=127.0.0.1", false},
    };
    for (const Case& c : cases) {
        auto request = platform::URLRequest::make(*platform::URL::make(c.url));
        // An old value is put in first, so the foreign urls show that the header is removed and
        // not merely left unset, and the local ones that it is replaced.
        request->setValue(std::string("stale"), "X-AuthToken-Local");
        facade_->setAuthTokenForHTTPHeaderField(*request);
        EXPECT_EQ(request->valueForHTTPHeaderField("X-AuthToken-Local"),
                  c.token ? std::optional<std::string>(token) : std::nullopt)
            << c.url;
        EXPECT_EQ(request->valueForHTTPHeaderField("Cache-Control"), "no-store") << c.url;
    }
}

TEST_F(WorkerRoadTest, CustomEncryptionNeedsBothHooks) {
    startFramework();
    ASSERT_TRUE(workerExists());
    coretest::LogCapture log;
    facade_->setEncryptionsCallBack([](const worker::Bytes& d) { return d; });
    // With one hook set, the registration returns 0 and logs the reason. The refusal does not
    // stand in the way of a later attempt: the same call returns 1 once both hooks are there.
    EXPECT_EQ(facade_->registryCustomEncryption(1), 0);
    EXPECT_TRUE(log.contains("registryCustomEncryption: the encryption and decryption hooks must both be set"))
        << log.all();
    facade_->setDecryptionsCallBack([](const worker::Bytes& d) { return d; });
    EXPECT_EQ(facade_->registryCustomEncryption(1), 1);
    EXPECT_EQ(facade_->cancelCustomEncryption(), 1);
}

TEST_F(WorkerRoadTest, BackgroundSleepsAndForegroundWakesTheWorker) {
    startFramework();
    ASSERT_TRUE(workerExists());
    std::shared_ptr<WorkerServiceWorker> sw = ZEVEngine::worker();
    platform::Application& app = platform::Application::shared();
    app.finishLaunching();
    EXPECT_FALSE(sw->slept());
    app.enterBackground();
    // The notice reaches the worker asynchronously, so its state is polled here and after the
    // return to the foreground.
    ASSERT_TRUE(time_.pumpUntil([&] { return sw->slept(); }));
    app.enterForeground();
    ASSERT_TRUE(time_.pumpUntil([&] { return !sw->slept(); }));
}

} // namespace
