// The device store "ds.dat" (registry cipher at each call, RSA key pair) and the device record
// sent through the default repository's proxy.
#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/json/JsonDocument.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/DeviceStore.h"
#include "worker/sw/ServiceWorker.h"

namespace {

using worker::LogLevel;

// Fixture for a service worker on fake parts. SetUp only prepares the parts and the environment;
// Create hands them over and builds the worker, so a test can still set environment values, host
// answers or the cipher in between.
class DeviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime is one object for the whole process, so it is reset before and after each
        // test to keep parts and settings from leaking into the next one.
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        cipher = {"aes256cfb", worker::WorkerDefaultKey()};
        central = std::make_shared<workertest::FakeCentral>();
        host = std::make_shared<zevtest::RecordingHost>();
        // The lambda captures the fixture and reads its cipher member at each call, so a test that
        // assigns cipher.key later changes what the worker gets next time.
        parts.storeCipher = [this](worker::ServiceWorker&) { return cipher; };
        parts.newCentral = [this](worker::ServiceWorker&) { return central; };
        // The retrying client's part: a plain POST to the loopback address.
        parts.retryingPost = [](const std::string& url, const worker::Headers& headers, const std::string& body) {
            worker::Result<worker::PostAnswer> r;
            std::string rest = url.substr(std::string("http://").size());
            size_t slash = rest.find('/');
            httplib::Client client("http://" + rest.substr(0, slash));
            client.set_tcp_nodelay(true);
            httplib::Headers h;
            for (const auto& [name, value] : headers) {
                // Content-Length is left out so that httplib derives it from the body it sends.
                if (name != "Content-Length") {
                    h.emplace(name, value);
                }
            }
            auto res = client.Post(rest.substr(slash), h, body, "application/json");
            // A false result means that no HTTP answer arrived, for example on a refused
            // connection. An answer with status 500 is not an error here; it goes on to the caller
            // with its status and body.
            if (!res) {
                r.err = worker::Error::New(httplib::to_string(res.error()));
                return r;
            }
            r.value.status = res->status;
            // Gives "500 Internal Server Error", the form AnswersTable expects at the end of the
            // logged line.
            r.value.statusLine = std::to_string(res->status) + " " + (res->reason.empty() ? "" : res->reason);
            r.value.body = res->body;
            return r;
        };
        env = worker::NewEnviron(host);
        // SetEnv adds the final slash to a key ending in "Dir", which is why the tests find the
        // store at "data/ds.dat".
        env->SetEnv("DataDir", tmp.str() + "data");
    }
    void TearDown() override {
        // Tasks are waited for first, since one still running could use the worker or the runtime
        // while they are taken down.
        worker::WaitForTasks();
        logs.reset();
        sw.reset();
        worker::Runtime::ResetForTest();
    }

    // The parts must be set before the worker is built, because its creation already runs the
    // device record and asks for them.
    void Create() {
        worker::Runtime::Get().setParts(parts);
        sw = worker::NewServiceWorker(env);
    }

    zevtest::TempDir tmp;
    std::unique_ptr<zevtest::LogCapture> logs;
    worker::StoreCipher cipher;
    std::shared_ptr<workertest::FakeCentral> central;
    std::shared_ptr<zevtest::RecordingHost> host;
    worker::WorkerParts parts;
    std::shared_ptr<worker::Environ> env;
    std::shared_ptr<worker::ServiceWorker> sw;
};

TEST_F(DeviceStoreTest, GenRsaKeysStoresAParsable2048BitPair) {
    Create();
    auto device = sw->device();
    // The returned error tests true when it is set, so ASSERT_FALSE means success here, and the
    // call with 0 bits at the end must fail.
    ASSERT_FALSE(device->GenRsaKeys(2048));
    worker::Bytes pub = worker::Base64StdDecode(device->GetKeyString("publicKey")).value;
    worker::Bytes priv = worker::Base64StdDecode(device->GetKeyString("privateKey")).value;
    // The d2i functions move the pointer they are given past the parsed bytes, so they get a
    // separate p, which is set again for the second key.
    const unsigned char* p = pub.data();
    EVP_PKEY* publicKey = d2i_PUBKEY(nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(publicKey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey), 2048);
    // PKCS#1: the bare RSAPrivateKey structure, matching the public key.
    p = priv.data();
    EVP_PKEY* privateKey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(priv.size()));
    ASSERT_NE(privateKey, nullptr);
    // EVP_PKEY_eq returns 1 only for a match and can return negative values when it cannot
    // compare, so the result is checked against 1 and not just for being non-zero.
    EXPECT_EQ(EVP_PKEY_eq(publicKey, privateKey), 1);
    EVP_PKEY_free(publicKey);
    EVP_PKEY_free(privateKey);
    // The private key never reaches the log.
    EXPECT_EQ(logs->all().find(device->GetKeyString("privateKey")), std::string::npos);

    EXPECT_TRUE(device->GenRsaKeys(0));
}

TEST_F(DeviceStoreTest, UsesTheCipherCurrentAtEachCall) {
    Create();
    auto device = sw->device();
    device->SetKeyString("registerid", "r-1");
    EXPECT_EQ(device->GetKeyString("registerid"), "r-1");
    // The raw file is read, not the store's answer, to show that the value is not on disk as plain
    // text.
    std::string before = tmp.read("data/ds.dat");
    EXPECT_EQ(before.find("r-1"), std::string::npos);

    // The registry changed its key: the old file cannot be read and is kept aside when replaced.
    cipher.key = worker::Bytes(16, 7);
    EXPECT_EQ(device->GetKeyString("registerid"), "");
    device->SetKeyString("other", "x");
    // The bytes written under the earlier key are still whole in the ".bad" file, so they could be
    // read again with that key.
    EXPECT_EQ(tmp.read("data/ds.dat.bad"), before);
    EXPECT_EQ(device->GetKeyString("other"), "x");

    // A key no cipher takes: nothing is written.
    std::string current = tmp.read("data/ds.dat");
    // AES keys have 16, 24 or 32 bytes, so 3 bytes make the encryption fail. The file must then
    // stay byte for byte as the last good write left it.
    cipher.key = worker::Bytes(3, 1);
    device->SetKeyString("other", "y");
    EXPECT_EQ(tmp.read("data/ds.dat"), current);
    EXPECT_TRUE(logs->hasPart(LogLevel::Error, "DeviceStore: encryption failed"));
}

// Adds a loopback server that plays the repository's proxy. Its handler reads status and answer
// when a request comes in, so a test changes the next reply by assigning these members before it
// calls DeviceRecord.
class DeviceRecordTest : public DeviceStoreTest {
protected:
    void SetUp() override {
        DeviceStoreTest::SetUp();
        gateway.handle("POST", "/api/__internal/devicerecored",
                       [this](const httplib::Request& req, httplib::Response& res) {
                           res.status = status;
                           res.set_content(answer, "application/json");
                           (void)req;
                       });
        // The server is started before addRepo, which is given its port.
        gateway.start();
        central->addRepo("main", gateway.port());
        // This host is not contacted: the request lands on the loopback server, and only the path
        // "/api/" shows up in it.
        central->gateway = "https://gw.test/api/";
    }
    void TearDown() override {
        // The handler reads members of this fixture, so the server is stopped while they still
        // exist.
        gateway.stop();
        DeviceStoreTest::TearDown();
    }
    zevtest::LoopbackServer gateway;
    int status = 200;
    std::string answer = "{}";
};

TEST_F(DeviceRecordTest, FirstRegistrationKeepsTheIdForTheNextStart) {
    env->SetEnv("OSType", "iOS");
    env->SetEnv("OSVersion", "17.2");
    env->SetEnv("MAC1", "02:00");
    host->setEnvAnswer("DeviceID", "dev-uuid");
    // The lowercase "isregistry" is recognised as well as "IsRegistry": an answer without the flag
    // counts as registered, as the "not json" row of AnswersTable shows, yet here the first
    // registration is logged.
    answer = R"({"isregistry":"false","RegisterID":"reg-7","message":""})";
    Create(); // creation runs the device record
    ASSERT_EQ(gateway.requestCount(), 1u);
    auto first = gateway.requests().at(0);
    // The body is compared as text, which fixes the order of the fields and shows that no
    // registerid is sent while the store has none.
    EXPECT_EQ(first.body, R"({"deviceid":"dev-uuid","ostype":"iOS","osversion":"17.2","mac1":"02:00"})");
    EXPECT_TRUE(worker::Runtime::Get().localTokens()->IsIssued(first.header("X-AuthToken-Local")));
    EXPECT_EQ(sw->device()->GetKeyString("registerid"), "reg-7");
    EXPECT_TRUE(logs->has(LogLevel::Trace, "DeviceRecord: first registration of equipment."));

    // The second record takes the id from the store, so the proxy now sees "reg-7" in the body.
    sw->DeviceRecord();
    ASSERT_EQ(gateway.requestCount(), 2u);
    EXPECT_EQ(worker::JsonDocument::parse(gateway.requests().at(1).body).getString({"registerid"}), "reg-7");
}

// Each row starts with DeviceID "pre". If it is still "pre" afterwards, the answer was refused; an
// empty value means the answer was accepted but had no RegisterID. A Message refuses the answer
// even when IsRegistry is "true".
TEST_F(DeviceRecordTest, AnswersTable) {
    struct Case {
        int status;
        std::string answer;
        std::string deviceId; // environment "DeviceID" afterwards
        const char* log;
    };
    const Case cases[] = {
        {200, R"({"IsRegistry":"true","RegisterID":"reg-9"})", "reg-9", "DeviceRecord: equipment has been registered"},
        {200, R"({"IsRegistry":"true"})", "", "DeviceRecord: equipment has been registered"},
        {200, R"({"Message":"denied","IsRegistry":"true","RegisterID":"x"})", "pre",
         "DeviceRecord: request gateway failed: denied"},
        {500, R"({"IsRegistry":"true","RegisterID":"x"})", "pre",
         "DeviceRecord: request gateway failed,status 500 Internal Server Error"},
        {200, "not json", "", "DeviceRecord: equipment has been registered"},
    };
    // Creation itself sends one record, answered with "{}"; clearing the logs in the loop keeps
    // its lines out of the first row.
    Create();
    for (const Case& c : cases) {
        logs->clear();
        env->SetEnv("DeviceID", "pre");
        status = c.status;
        answer = c.answer;
        sw->DeviceRecord();
        EXPECT_EQ(env->GetEnv("DeviceID"), c.deviceId) << c.answer;
        // The level follows from the row: the "denied" row has status 200 but leaves "pre", so it
        // expects Error, while "reg-9" expects Trace.
        EXPECT_TRUE(logs->has(c.status >= 400 || c.deviceId == "pre" ? LogLevel::Error : LogLevel::Trace, c.log))
            << c.answer;
        // An answer for a registered device changes only the environment; the store gets an id
        // from a first registration.
        EXPECT_EQ(sw->device()->GetKeyString("registerid"), "");
    }
}

TEST_F(DeviceRecordTest, GatewayPathJoinsWithoutASeparator) {
    Create();
    // Counted after Create, which has already posted once.
    size_t before = gateway.requestCount();
    // Without the final slash, "/api" and "__internal/devicerecored" run together, so a second
    // handler is needed for the joined path.
    central->gateway = "https://gw.test/api";
    gateway.handle("POST", "/api__internal/devicerecored", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"IsRegistry":"true","RegisterID":"z"})", "application/json");
    });
    sw->DeviceRecord();
    ASSERT_EQ(gateway.requestCount(), before + 1);
    EXPECT_EQ(gateway.requests().back().path, "/api__internal/devicerecored");
    EXPECT_EQ(env->GetEnv("DeviceID"), "z");

    // No default repository: no registration at all.
    central->defaultRepo = "";
    sw->DeviceRecord();
    EXPECT_EQ(gateway.requestCount(), before + 1);
}

} // namespace
