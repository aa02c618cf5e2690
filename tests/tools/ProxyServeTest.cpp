// The packed sample app served end to end: Startup on the real registry, central, repository and
// proxy steps, then the first stage's page fetched through its repository's loopback proxy with
// the local token, decrypted and with the page script in front of its first script.
#include <gtest/gtest.h>

#include <httplib.h>

#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/api/ResourceApi.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/http/Clients.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

class ProxyServeTest : public zevtest::TempDirTest {
protected:
    void start(const std::string& portService) {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache/");
        env_->SetEnv("BundleDir", app_.bundleDir().string());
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
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    zevtest::PackedApp app_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

void expectInjectedPage(const std::string& body) {
    auto script = body.find("<script");
    ASSERT_NE(script, std::string::npos) << body;
    EXPECT_EQ(body.find("/__jsassets/context.js"), body.find("src=\"/__jsassets/context.js\"") + 5);
    EXPECT_LT(body.find("/__jsassets/context.js"), body.find("</body>"));
    EXPECT_NE(body.find("<html"), std::string::npos);
}

TEST_F(ProxyServeTest, FirstStagePageServedThroughTheLoopbackProxy) {
    start("true");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    Event first = host_->events().at(0);
    std::string prefix = "http://";
    ASSERT_EQ(first.Path.rfind(prefix, 0), 0u);
    std::string rest = first.Path.substr(prefix.size());
    std::string address = rest.substr(0, rest.find('/'));
    std::string path = rest.substr(rest.find('/'));
    httplib::Client client("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)));
    // The proxy publishes its address before its server accepts; the probe says when it does.
    for (;;) {
        auto probe = client.Get("/Norbit/getServerStatus");
        if (probe && probe->body == "alive") {
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(client.Get(path.c_str())->status, 400);
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}};
    auto page = client.Get(path.c_str(), h);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    expectInjectedPage(page->body);
}

TEST_F(ProxyServeTest, FirstStagePageServedInProcess) {
    start("false");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    sw->Startup();
    ASSERT_TRUE(host_->waitForEvents(1));
    std::string url = "zev" + host_->events().at(0).Path;
    std::string hdr = "{\"X-AuthToken-Local\":\"" + Runtime::Get().localTokens()->Current() + "\"}";
    ApiResponse answer = ResourceApi(*sw, url, "GET", "", hdr, false);
    EXPECT_EQ(answer.GetCode(), "200");
    std::string body = ByteToStr(answer.GetBody());
    expectInjectedPage(body);
    EXPECT_NE(body.find("xhook.min.js"), std::string::npos);
}

} // namespace
} // namespace worker
