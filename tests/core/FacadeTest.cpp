// The facade as the worker's host: the send and resource hooks turned into the worker's results, the
// device identifiers it answers, tracking points and update notices, and the custom cipher hooks.
#include "core/facade/ZEVSingleClass.h"

#include "core/extension/PELKKeychain.h"
#include "core/kits/ZEVTrackingAuthorization.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/core/CoreTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using platform::Value;

// Drives the facade as the worker would and checks what comes back to it. A test sets a hook,
// calls the facade method that consults it, and compares both what the hook was handed and the
// result built from its answer. Calls made before a hook is set pin down the defaults: empty
// results, unchanged bytes, dropped notices. The fixture takes the shared instance after the base
// set-up, and the identifier tests also put state into the device, the keychain and the tracking
// service. The tracking wait is driven by moving the test's time while the request blocks on
// another queue.
class FacadeTest : public coretest::CoreTest {
protected:
    void SetUp() override {
        coretest::CoreTest::SetUp();
        facade_ = ZEVSingleClass::getInstance();
    }
    std::shared_ptr<ZEVSingleClass> facade_;
};

// Copies by length, so bytes such as 0x01 0x02 compare exactly and a zero byte would not cut the
// string short.
std::string text(const worker::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(FacadeTest, OneInstanceWithTheDefaults) {
    EXPECT_EQ(ZEVSingleClass::allocWithZone(), facade_);
    EXPECT_EQ(ZEVSingleClass::getInstance(), facade_);
    EXPECT_EQ(VLContainerFacadeInterface::shared(), facade_);
    EXPECT_FALSE(facade_->isUsePortService());
    EXPECT_FALSE(facade_->isUsePortService_web());
    EXPECT_FALSE(facade_->isWebPage());
    EXPECT_TRUE(facade_->syncUpdateList());
    EXPECT_EQ(facade_->isCustomGray(), "");
    // No worker exists at this point, which is the state the cipher test relies on when
    // registration gives 0.
    EXPECT_FALSE(facade_->worker());
}

TEST_F(FacadeTest, SendTurnsTheHooksAnswerIntoTheWorkersResult) {
    // With no hook set, Send still returns a usable result: no body, status 0, and an empty
    // message and header.
    worker::SSLResult none = facade_->Send(worker::StrToByte("envelope"));
    EXPECT_TRUE(none.Data().empty());
    EXPECT_EQ(none.StatusCode(), 0);
    EXPECT_EQ(none.ErrorMessage(), "");
    EXPECT_EQ(none.Header(), "");

    // Each row pairs a hook's answer with the result expected from it. A field of an unusable type
    // is dropped by itself: the number 5 as Body gives no bytes, yet status 500 and "broken" still
    // arrive. A Header map becomes indented JSON with its slashes escaped, so "a/b" reads "a\/b",
    // while a text Header passes through unchanged.
    struct Case {
        const char* name;
        Value answer;
        std::string body;
        int status;
        std::string message;
        std::string header;
    } cases[] = {
        {"body as text", Value::dictionary({{"Body", "héllo"}, {"StatusCode", 200}}), "héllo", 200, "", ""},
        {"body as data", Value::dictionary({{"Body", Value::data(std::string_view("\x01\x02"))}, {"StatusCode", 201}}),
         "\x01\x02", 201, "", ""},
        {"body as a number", Value::dictionary({{"Body", 5}, {"StatusCode", 500}, {"Msg", "broken"}}), "", 500,
         "broken", ""},
        {"header as a map", Value::dictionary({{"Header", Value::dictionary({{"Set-Cookie", Value::array({"a/b"})}})}}),
         "", 0, "", "{\n  \"Set-Cookie\" : [\n    \"a\\/b\"\n  ]\n}"},
        {"header as text", Value::dictionary({{"Header", "{\"A\":\"1\"}"}}), "", 0, "", "{\"A\":\"1\"}"},
        {"header as a number", Value::dictionary({{"Header", 7}}), "", 0, "", ""},
        {"no keys", Value::dictionary(), "", 0, "", ""},
    };
    for (const Case& c : cases) {
        Value seen;
        // Setting the hook again replaces the one from the previous row, so every round sees its
        // own answer.
        facade_->setSendCallBack([&](const Value& data) {
            seen = data;
            return c.answer;
        });
        worker::SSLResult result = facade_->Send(worker::StrToByte("envelope"));
        // The hook gets the request as a data value, not as text, so the comparison is with data
        // too.
        EXPECT_EQ(seen, Value::data(std::string_view("envelope"))) << c.name;
        EXPECT_EQ(text(result.Data()), c.body) << c.name;
        EXPECT_EQ(result.StatusCode(), c.status) << c.name;
        EXPECT_EQ(result.ErrorMessage(), c.message) << c.name;
        EXPECT_EQ(result.Header(), c.header) << c.name;
    }
}

TEST_F(FacadeTest, ResourcesTakeDataOnly) {
    EXPECT_EQ(facade_->Resources("http://h/x").StatusCode(), 0);
    std::string asked;
    facade_->setResourceCallBack([&](const std::string& url) {
        asked = url;
        return url.ends_with("text") ? Value::dictionary({{"Body", "plain"}, {"StatusCode", 200}})
                                     : Value::dictionary({{"Body", Value::data(std::string_view("raw"))},
                                                          {"StatusCode", 404},
                                                          {"Msg", "gone"},
                                                          {"Header", "{\"A\":\"1\"}"}});
    });
    worker::SSLResult data = facade_->Resources("http://h/data");
    EXPECT_EQ(asked, "http://h/data");
    EXPECT_EQ(text(data.Data()), "raw");
    EXPECT_EQ(data.StatusCode(), 404);
    EXPECT_EQ(data.ErrorMessage(), "gone");
    // The answer did hold a text Header, but Resources leaves it out, whereas Send passes such a
    // header on.
    EXPECT_EQ(data.Header(), "");
    // A text body is not converted here, although Send accepts one.
    EXPECT_TRUE(facade_->Resources("http://h/text").Data().empty());
}

TEST_F(FacadeTest, CiphersAreTheHooksOrTheIdentity) {
    worker::Bytes input = worker::StrToByte("plain");
    EXPECT_EQ(facade_->Encryption(input), input);
    EXPECT_EQ(facade_->Decryption(input), input);
    // Only one direction is hooked, to show that the two are independent: "plain" encrypts to
    // "nialp" while Decryption still returns its input.
    facade_->setEncryptionsCallBack([](const worker::Bytes& d) { return worker::Bytes(d.rbegin(), d.rend()); });
    EXPECT_EQ(text(facade_->Encryption(input)), "nialp");
    EXPECT_EQ(facade_->Decryption(input), input);
    // Without a worker, and without both hooks, no custom encryption is registered.
    EXPECT_EQ(facade_->registryCustomEncryption(1), 0);
    EXPECT_EQ(facade_->cancelCustomEncryption(), 0);
}

TEST_F(FacadeTest, DeviceIdentifiersAnswerByKey) {
    platform::Device::current().setIdentifierForVendor("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(facade_->Get("DeviceID"), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(facade_->Get(""), "");
    EXPECT_EQ(facade_->Get("Other"), "");

    // The first request creates the UUID; its 36 characters are 32 hex digits and four hyphens.
    std::string unique = facade_->Get("UniqueID");
    EXPECT_EQ(unique.size(), 36u);
    // The keychain outlives the facade: a reset (a restart of the app) keeps the UUID.
    ZEVEngine::resetForTesting();
    // The instance is fetched anew because facade_ still holds the one from before the reset.
    EXPECT_EQ(ZEVSingleClass::getInstance()->Get("UniqueID"), unique);
    // There is no reset between this deletion and the next Get, so a fresh value also shows that
    // the facade keeps no copy of its own.
    PELKKeychain::deleteUUIDInKeychain();
    std::string fresh = ZEVSingleClass::getInstance()->Get("UniqueID");
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, unique);
}

// A tracking service whose answer comes only when the test gives it.
class HeldTracking : public ZEVTrackingAuthorization {
public:
    // Keeps the completion instead of calling it, so the requester goes on waiting; a later
    // request overwrites the one held.
    void requestTrackingAuthorization(std::function<void(int)> completion) override { held = std::move(completion); }
    std::string advertisingIdentifier() override { return "AD-ID"; }
    std::function<void(int)> held;
};

TEST_F(FacadeTest, IdfaWaitsForTheAnswerAtMostItsBound) {
    auto tracking = std::make_shared<HeldTracking>();
    ZEVSingleClass::setTrackingAuthorization(tracking);
    coretest::LogCapture log;
    // Set after the answer is written, so once the test reads true here it can read the string
    // without a race.
    std::atomic<bool> done{false};
    // Starts as something other than "", so the empty result must have come from Get.
    std::string answer = "unset";
    // Get blocks until the answer or its time limit, so it runs on another queue while this thread
    // moves time on.
    platform::DispatchQueue::global()->async([&] {
        answer = facade_->Get("IDFA");
        done = true;
    });
    settle();
    EXPECT_FALSE(done);
    // Still waiting after 4.9 seconds and finished within one more: this brackets the limit
    // without fixing its exact value.
    advanceBy(4.9);
    EXPECT_FALSE(done);
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 1));
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(log.contains("IDFA is empty")) << log.all();
    // A late answer finds nobody waiting and changes nothing.
    tracking->held(ZEVTrackingAuthorization::Authorized);

    // An authorised answer gives the advertising identifier.
    done = false;
    platform::DispatchQueue::global()->async([&] {
        answer = facade_->Get("IDFA");
        done = true;
    });
    // The second request has to be waiting before the answer is given; otherwise held would still
    // be the first request's completion.
    settle();
    tracking->held(ZEVTrackingAuthorization::Authorized);
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 1));
    EXPECT_EQ(answer, "AD-ID");
}

TEST_F(FacadeTest, IdfaBelowVersion14FollowsTheTrackingSwitch) {
    // Get is called directly here, with nothing to move time on, so it has to return without
    // waiting for an answer.
    platform::Device::current().setSystemVersion("13.7");
    EXPECT_EQ(facade_->Get("IDFA"), "");
}

TEST_F(FacadeTest, PointsGiveTheDurationAndLogNoBody) {
    coretest::LogCapture log;
    std::vector<std::string> seen;
    facade_->setPointCallback([&](const std::string& host, const std::string& url, const std::string& reqBody,
                                  const std::string& respBody, const std::string& code, const std::string& duration) {
        seen = {host, url, reqBody, respBody, code, duration};
    });
    // The last two arguments are start and end times in milliseconds, and the hook gets their
    // difference instead: 1767225600250 - 1767225600000 = "250".
    facade_->GetPoint("api.example.test", "https://api.example.test/pay/do?card=1", "secret-request", "secret-response",
                      "200", "1767225600000", "1767225600250");
    EXPECT_EQ(seen, (std::vector<std::string>{"api.example.test", "https://api.example.test/pay/do?card=1",
                                              "secret-request", "secret-response", "200", "250"}));
    // The hook receives the whole URL and both bodies, but the log keeps the path without its
    // query. Both bodies contain "secret", so one check covers the pair.
    EXPECT_TRUE(log.contains("/pay/do")) << log.all();
    EXPECT_FALSE(log.contains("secret")) << log.all();
    EXPECT_FALSE(log.contains("card=1")) << log.all();
}

TEST_F(FacadeTest, NoticesReachTheirHooksWhenSet) {
    // Sent before any hook exists, these two are dropped, not queued: the final list holds only
    // the later pair.
    facade_->IsRepo(true);
    facade_->IsResource(true);
    std::vector<std::string> seen;
    facade_->setIsRepoCallback([&](bool b) { seen.push_back(std::string("repo ") + (b ? "1" : "0")); });
    facade_->setIsResourceCallback([&](bool b) { seen.push_back(std::string("resource ") + (b ? "1" : "0")); });
    facade_->IsRepo(true);
    facade_->IsResource(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"repo 1", "resource 0"}));
}

} // namespace
