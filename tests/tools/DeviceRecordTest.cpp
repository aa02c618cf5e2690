// The device record end to end: a packed app whose central configuration maps its gateway path to a
// test gateway on loopback; the registration goes through the default repository's loopback proxy
// like a page request and each of the gateway's three answers takes effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/devserver/PackedApp.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/ProxyProbe.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/TransportPeer.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/central/Central.h"
#include "worker/central/CentralParts.h"
#include "worker/http/Clients.h"
#include "worker/json/JsonDocument.h"
#include "worker/proxy/ProxyParts.h"
#include "worker/proxy/ProxyServer.h"
#include "worker/registry/RegistryParts.h"
#include "worker/repo/RepoParts.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/DeviceStore.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

// The sample app with a gateway URL whose path the central configuration maps to gatewayUrl, and a
// host "/sec/" on the same server whose bodies are encrypted under the SM2 key sm2Hex.
std::filesystem::path sampleWithGateway(const zevtest::TempDir& dir, const std::string& gatewayUrl,
                                        const std::string& sm2Hex) {
    std::filesystem::path source = dir / "source";
    std::filesystem::copy(zevtest::PackedApp::sampleAppSource(), source, std::filesystem::copy_options::recursive);
    std::ifstream in(source / "central.json");
    nlohmann::ordered_json central = nlohmann::ordered_json::parse(in);
    in.close();
    central["gateurl"] = "https://gateway.example/gw/";
    central["hosts"]["map"]["/gw/"] = gatewayUrl + "/gateway/";
    central["hosts"]["map"]["/sec/"] = {{"url", gatewayUrl + "/sec/"}, {"alg", "SM4"}, {"key", sm2Hex}};
    std::ofstream(source / "central.json") << central.dump(2);
    return source;
}

class DeviceRecordEndToEndTest : public ::testing::Test {
protected:
    DeviceRecordEndToEndTest() {
        gateway_.handle("POST", "/gateway/__internal/devicerecored",
                        [this](const httplib::Request&, httplib::Response& res) {
                            std::lock_guard lock(mutex_);
                            res.set_content(answer_, "application/json");
                        });
        gateway_.handle("POST", "/sec/pay", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            secWrapped_ = req.body.substr(0, req.body.find('|'));
            std::string key = sm2_.unwrap(transportpeer::unb64(secWrapped_));
            std::string answer = "paid";
            res.body = transportpeer::b64(transportpeer::sm4(key.substr(0, 16), answer, true)) + "|" +
                       transportpeer::integrity(key, answer, "", false);
        });
        gateway_.start();
        app_ = std::make_unique<zevtest::PackedApp>(sampleWithGateway(tmp_, gateway_.url(), sm2_.publicHex()));
    }
    void SetUp() override {
        Runtime::ResetForTest();
        Clients::ResetForTest();
        logs_ = std::make_unique<zevtest::LogCapture>();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        env_->SetEnv("DataDir", tmp_.str() + "data/");
        env_->SetEnv("CacheDir", tmp_.str() + "cache/");
        env_->SetEnv("BundleDir", app_->bundleDir().string());
        env_->SetEnv("usePortService", "true");
        WorkerParts parts;
        addRegistryAndClientParts(parts);
        addCentralParts(parts);
        addRepoParts(parts);
        addProxyParts(parts);
        // The log stays with the capture rather than the encrypted log file.
        parts.storageLogger = nullptr;
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        Runtime::Get().setParts(parts);
    }
    void TearDown() override {
        stopProxyServers();
        host_->stopDraining();
        WaitForTasks();
        // Only once the worker's tasks are over: a refresh task may still be sending with these clients.
        Clients::ResetForTest();
        setCentralHooks({});
        gateway_.stop();
        logs_.reset();
        Runtime::ResetForTest();
    }
    void setAnswer(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    // Waits until the default repository's loopback proxy answers; its proxy then.
    std::shared_ptr<Proxy> servingProxy(ServiceWorker& sw) {
        std::shared_ptr<CentralLink> central = sw.central();
        std::shared_ptr<Proxy> proxy = central ? central->RepoProxy(central->DefaultRepoId()) : nullptr;
        if (!proxy) {
            return nullptr;
        }
        return workertest::ProbeUntilAlive(proxy->Url()) ? proxy : nullptr;
    }

    zevtest::TempDir tmp_;
    transportpeer::SM2Peer sm2_;
    std::string secWrapped_;
    zevtest::LoopbackServer gateway_;
    std::mutex mutex_;
    // Until the test says otherwise the gateway refuses, so the record made at creation (which may
    // come before the proxy listens) changes nothing.
    std::string answer_ = R"({"Message":"not yet"})";
    std::unique_ptr<zevtest::PackedApp> app_;
    std::unique_ptr<zevtest::LogCapture> logs_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
};

TEST_F(DeviceRecordEndToEndTest, TheGatewaysThreeAnswersThroughTheDefaultRepositorysProxy) {
    env_->SetEnv("OSType", "Linux");
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    ASSERT_TRUE(servingProxy(*sw));

    struct Case {
        std::string answer;
        std::string registerId; // the device store's "registerid" afterwards
        std::string deviceId;   // the environment's "DeviceID" afterwards
    };
    const Case cases[] = {
        {R"({"IsRegistry":"false","RegisterID":"reg-1"})", "reg-1", ""},
        {R"({"isregistry":"true","registerid":"dev-9"})", "reg-1", "dev-9"},
        {R"({"Message":"denied","IsRegistry":"false","RegisterID":"reg-2"})", "reg-1", "dev-9"},
    };
    for (const Case& c : cases) {
        setAnswer(c.answer);
        size_t before = gateway_.requestCount();
        sw->DeviceRecord();
        ASSERT_EQ(gateway_.requestCount(), before + 1) << c.answer;
        zevtest::RecordedRequest seen = gateway_.requests().back();
        EXPECT_EQ(seen.header("X-AuthToken-Local"), "") << c.answer;
        EXPECT_EQ(JsonDocument::parse(seen.body).getString({"ostype"}), "Linux") << c.answer;
        EXPECT_EQ(sw->device()->GetKeyString("registerid"), c.registerId) << c.answer;
        EXPECT_EQ(env_->GetEnv("DeviceID"), c.deviceId) << c.answer;
    }
    // The id given at the first registration goes back with every later one.
    EXPECT_EQ(JsonDocument::parse(gateway_.requests().back().body).getString({"registerid"}), "reg-1");
    EXPECT_TRUE(logs_->has(LogLevel::Error, "DeviceRecord: request gateway failed: denied"));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "DeviceRecord: first registration of equipment."));
}

TEST_F(DeviceRecordEndToEndTest, WorkingKeysAreMadeBeforeTheProxyServesAndUsedForItsHosts) {
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    std::shared_ptr<Proxy> proxy = servingProxy(*sw);
    ASSERT_TRUE(proxy);
    std::string wrapped;
    {
        std::shared_lock lock(proxy->mutex());
        wrapped = proxy->commKeysEncrypted["/sec/"];
    }
    // The sample's registry leaves the keyed integrity value on: a 32-byte key.
    EXPECT_EQ(wrapped.size(), 172u);

    httplib::Client client("127.0.0.1", proxy->Port());
    httplib::Headers h{{"X-AuthToken-Local", Runtime::Get().localTokens()->Current()}};
    auto res = client.Post("/sec/pay", h, "amount=3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "paid");
    std::lock_guard lock(mutex_);
    EXPECT_EQ(secWrapped_, wrapped);
}

// An SM2 key pair: the private key as PEM, the public key as standard Base64 of its SPKI.
std::pair<std::string, std::string> sm2KeyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(key, &der);
    std::string spki = Base64StdEncode(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return {pem, spki};
}

TEST_F(DeviceRecordEndToEndTest, ADefaultRepositoryWhoseProxyNeverStartsEndsCreationWithinItsBound) {
    // The index is signed with one key and checked with another: its proxy never starts.
    zevtest::TempDir dir;
    std::filesystem::path source = sampleWithGateway(dir, gateway_.url(), sm2_.publicHex());
    std::ifstream in(source / "central.json");
    nlohmann::ordered_json central = nlohmann::ordered_json::parse(in);
    in.close();
    central["repos"]["main"]["salg"] = "sm2-sm3";
    central["repos"]["main"]["skey"] = sm2KeyPair().second;
    std::ofstream(source / "central.json") << central.dump(2);
    std::ofstream(source / "repos/main/signing_key.pem") << sm2KeyPair().first;
    zevtest::PackedApp app(source);
    env_->SetEnv("BundleDir", app.bundleDir().string());

    auto clock = std::make_shared<zevtest::VirtualClock>();
    clock->SetAutoAdvance(true);
    Runtime::Get().setClock(clock);
    const Clock::TimePoint start = clock->Now();
    std::shared_ptr<ServiceWorker> sw = NewServiceWorker(env_);
    ASSERT_TRUE(sw);
    EXPECT_GE(clock->Now() - start, kPollWait);
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "REPO main: Invalid digital signature."));
    EXPECT_TRUE(logs_->has(LogLevel::Error,
                           "DeviceRecord: the default repository's proxy has no address, no registration is made."));
    EXPECT_EQ(gateway_.requestCount(), 0u);
    WaitForTasks();
}

} // namespace
} // namespace worker
