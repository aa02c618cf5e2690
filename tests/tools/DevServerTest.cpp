// The platform-server double: a packed app served on 127.0.0.1 as the central server (with
// ETags the worker's conditional fetch uses), the repository servers and the time-sync endpoint,
// and its scripted faults.
#include "tools/zev-devserver/DevServer.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/http/HttpClient.h"
#include "worker/runtime/Runtime.h"
#include "worker/ssl/HttpTransport.h"

namespace {

using zevdev::DevServer;
using zevdev::Fault;

worker::Result<worker::HttpResponse> get(const std::string& url, const std::string& ifNoneMatch = "") {
    worker::HttpClient client(std::chrono::seconds(30), true);
    client.setTransport(std::make_shared<worker::ssl::HttpTransport>());
    worker::HttpRequest request;
    request.url = url;
    if (!ifNoneMatch.empty()) {
        request.headers.emplace_back("If-None-Match", ifNoneMatch);
    }
    return client.Do(request);
}

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest();
        // Pooled connections would keep the server's threads waiting for the next request.
        worker::Clients::ResetForTest();
        worker::Clients::Get().netClient1.transport()->disableKeepAlive();
    }
    void TearDown() override {
        worker::Clients::ResetForTest();
        worker::Runtime::ResetForTest();
    }
    zevtest::PackedApp app;
};

TEST_F(DevServerTest, ServesTheCentralDocumentToTheConditionalFetch) {
    auto env = worker::NewEnviron(nullptr);
    zevtest::TempDir cache;
    env->SetEnv("CacheDir", cache.str());
    auto owner = std::make_shared<zevtest::FakeCentralOwner>(env);
    std::shared_ptr<worker::Registry> registry = app.registry();
    owner->alg = registry->centralAlg;
    owner->key = registry->centralKey;
    auto c = std::make_shared<worker::Central>(registry->central_url, owner);

    worker::Result<bool> first = c->getChanges();
    ASSERT_TRUE(first.ok()) << first.err.Message();
    EXPECT_TRUE(first.value);
    EXPECT_EQ(c->getString({"app_name"}), "ZEV Sample");
    worker::Result<bool> second = c->getChanges();
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value);
    std::vector<zevdev::ServedRequest> seen = app.server().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[1].status, 304);
    EXPECT_FALSE(seen[1].ifNoneMatch.empty());
}

TEST_F(DevServerTest, ServesRepositoryFilesAndRefusesPathsOutsideItsFolder) {
    worker::Result<worker::HttpResponse> index = get(app.url() + "/repos/main/repo.dat");
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index.value.status, 200);
    EXPECT_EQ(index.value.header("ETag"), DevServer::etagOf(index.value.body));
    EXPECT_EQ(get(app.url() + "/repos/main/missing.dat").value.status, 404);

    EXPECT_TRUE(zevdev::servedFile(app.serverDir(), "/central.dat").string().size() > 0);
    for (const char* path : {"/../bundle/assets/registry.dat", "/repos/../../bundle/assets/central.dat", "/",
                             "/repos\\main\\repo.dat", "relative"}) {
        EXPECT_TRUE(zevdev::servedFile(app.serverDir(), path).empty()) << path;
    }
}

TEST_F(DevServerTest, ScriptedFaults) {
    std::string path = "/repos/main/repo_version.dat";
    app.server().setFault(path, Fault{503, {}, false, false, 2});
    EXPECT_EQ(get(app.url() + path).value.status, 503);
    EXPECT_EQ(get(app.url() + path).value.status, 503);
    EXPECT_EQ(get(app.url() + path).value.status, 200); // the fault was for two requests

    // A connection dropped mid-body is a failed request, not a short answer.
    app.server().setFault("/repos/main/repo.dat", Fault{0, {}, false, true, -1});
    worker::Result<worker::HttpResponse> dropped = get(app.url() + "/repos/main/repo.dat");
    EXPECT_FALSE(dropped.ok());
    EXPECT_FALSE(get(app.url() + "/repos/main/repo.dat").ok()); // until cleared
    app.server().clearFaults();
    EXPECT_TRUE(get(app.url() + "/repos/main/repo.dat").ok());

    // A held request answers once released.
    app.server().setFault("/central.dat", Fault{0, {}, true, false, 1});
    worker::Result<worker::HttpResponse> held;
    std::thread waiter([&] { held = get(app.url() + "/central.dat"); });
    while (app.server().held() == 0) {
        std::this_thread::yield();
    }
    app.server().release();
    waiter.join();
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(held.value.status, 200);
}

TEST_F(DevServerTest, CorruptAndTruncatedBodiesArriveAsCompleteAnswers) {
    const std::string path = "/repos/main/repo.dat";
    worker::Result<worker::HttpResponse> good = get(app.url() + path);
    ASSERT_TRUE(good.ok());
    const std::string file = good.value.body;
    ASSERT_GE(file.size(), 2u);
    Fault corrupt;
    corrupt.corrupt = true;
    corrupt.times = 1;
    app.server().setFault(path, corrupt);
    worker::Result<worker::HttpResponse> damaged = get(app.url() + path);
    ASSERT_TRUE(damaged.ok());
    EXPECT_EQ(damaged.value.status, 200);
    EXPECT_EQ(damaged.value.body.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        ASSERT_NE(damaged.value.body[i], file[i]) << i;
    }
    Fault truncate;
    truncate.truncate = true;
    truncate.times = 1;
    app.server().setFault(path, truncate);
    worker::Result<worker::HttpResponse> cut = get(app.url() + path);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut.value.status, 200);
    EXPECT_EQ(cut.value.body, file.substr(0, file.size() / 2));
    EXPECT_EQ(get(app.url() + path).value.body, file); // each fault was for one request
}

TEST_F(DevServerTest, TimeSyncAnswersTheServersClock) {
    app.server().setClock([] { return std::int64_t{1714564900}; });
    worker::Result<worker::HttpResponse> answer = get(app.url() + DevServer::kTimeSyncPath);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value.body, "1714564900");
}

} // namespace
