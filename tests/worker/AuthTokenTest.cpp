// The session token: JWT form, claims with their raw text and type, "worker_uid", auth checks.
#include <gtest/gtest.h>

#include "tests/support/worker/LogCapture.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/event/Event.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace {

using worker::LogLevel;

std::string Part(const std::string& json) {
    return worker::Base64RawUrlEncode(json);
}

std::string Jwt(const std::string& header, const std::string& payload) {
    return Part(header) + "." + Part(payload) + ".c2lnbmF0dXJl";
}

// A secure store that reads the token back while it is written to: this only works when the
// token's lock is no longer held.
class ReadingBackSecure : public workertest::MemorySecure {
public:
    worker::Error SetKeyString(const std::string& key, const std::string& value, const std::string& cipher) override {
        if (auto t = token.lock()) {
            seenDuringWrite = t->GetTokenClaimString("uid");
        }
        return MemorySecure::SetKeyString(key, value, cipher);
    }
    std::weak_ptr<worker::AuthToken> token;
    std::string seenDuringWrite;
};

class AuthTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        secure = std::make_shared<ReadingBackSecure>();
        worker::WorkerParts parts;
        parts.newSecureStore = [this](worker::ServiceWorker&) { return secure; };
        worker::Runtime::Get().setParts(parts);
        sw = worker::NewServiceWorker(worker::NewEnviron(nullptr));
        token = sw->authtoken();
        secure->token = token;
    }
    void TearDown() override {
        worker::WaitForTasks();
        logs.reset();
        token.reset();
        sw.reset();
        worker::Runtime::ResetForTest();
    }

    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<ReadingBackSecure> secure;
    std::shared_ptr<worker::ServiceWorker> sw;
    std::shared_ptr<worker::AuthToken> token;
};

TEST_F(AuthTokenTest, RejectedForms) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {Jwt(R"({"typ":"JWS"})", R"({"uid":"u"})"), "Unsupported token type: JWS"},
        {Jwt(R"({"alg":"HS256"})", R"({"uid":"u"})"), "Unsupported token type: "},
        {"", "Unsupported token type: "},
        {Part(R"({"typ":"JWT"})"), "Failed to decode token payload"},
        {Part(R"({"typ":"JWT"})") + ".###", "Failed to decode token payload"},
        {"e30=.e30", "Failed to decode token header"},
    };
    for (const Case& c : cases) {
        // A valid token first, so each rejection is seen to clear it.
        ASSERT_FALSE(token->setToken(Jwt(R"({"typ":"JWT"})", R"({"uid":"u"})")));
        worker::Error err = token->setToken(c.text);
        EXPECT_EQ(err.Message(), c.error) << c.text;
        EXPECT_TRUE(logs->has(LogLevel::Error, "ERROR: " + c.error)) << c.text;
        EXPECT_FALSE(token->CheckToken());
        EXPECT_EQ(token->GetTokenClaimKeys(), "");
        EXPECT_EQ(token->Text(), c.text);
    }
}

TEST_F(AuthTokenTest, ClaimsKeepTextAndType) {
    ASSERT_FALSE(token->setToken(
        Jwt(R"({"typ":"JWT","alg":"none"})",
            R"({"uid":"u-1","level":3,"vip":true,"tags":["a", "b"],"esc":"a\"b","none":null,"":"x","blank":""})")));
    EXPECT_TRUE(token->CheckToken());
    EXPECT_EQ(token->ClaimText("uid"), "u-1");
    EXPECT_EQ(token->ClaimText("level"), "3");
    EXPECT_EQ(token->ClaimText("vip"), "true");
    EXPECT_EQ(token->ClaimText("tags"), R"(["a", "b"])");
    EXPECT_EQ(token->ClaimText("esc"), R"(a\"b)");
    EXPECT_EQ(token->ClaimText("none"), "null");
    // Text claims answer as text; others, and members with an empty name or value, do not.
    EXPECT_EQ(token->GetTokenClaimString("uid"), "u-1");
    EXPECT_EQ(token->GetTokenClaimString("level"), "");
    EXPECT_EQ(token->GetTokenClaimString("vip"), "");
    EXPECT_EQ(token->Claims().count(""), 0u);
    EXPECT_EQ(token->Claims().count("blank"), 0u);
    EXPECT_EQ(token->GetTokenClaimKeys().size(), std::string("esc,level,none,tags,uid,vip").size());
    EXPECT_TRUE(logs->has(LogLevel::Trace, "TOKEN: Claim level = 3"));

    // "uid" goes to the secure store, written after the token's lock was released.
    EXPECT_EQ((secure->values[{"aes256cfb", "worker_uid"}]), "u-1");
    EXPECT_EQ(secure->seenDuringWrite, "u-1");

    // A second accepted token replaces every claim.
    ASSERT_FALSE(token->setToken(Jwt(R"({"typ":"JWT"})", R"({"uid":"u-2"})")));
    EXPECT_EQ(token->ClaimText("level"), "");
    EXPECT_EQ(token->GetTokenClaimKeys(), "uid");

    // A payload that is not an object is accepted with no claims.
    ASSERT_FALSE(token->setToken(Jwt(R"({"typ":"JWT"})", R"([1,2])")));
    EXPECT_TRUE(token->CheckToken());
    EXPECT_EQ(token->GetTokenClaimKeys(), "");

    token->ClearToken();
    EXPECT_FALSE(token->CheckToken());
    EXPECT_EQ(token->Text(), "");
    // The token's own text never reaches the log.
    EXPECT_EQ(logs->all().find(Part(R"({"typ":"JWT"})") + "."), std::string::npos);
}

TEST_F(AuthTokenTest, AuthChecksOverClaims) {
    worker::Event stage;
    stage.authCheck = R"(uid != "")";
    EXPECT_TRUE(token->checkAuthEvent(stage)) << "no valid token: the check fails";

    ASSERT_FALSE(token->setToken(Jwt(R"({"typ":"JWT"})", R"({"uid":"u-1","level":3})")));
    struct Case {
        const char* check;
        bool fails;
    };
    const Case cases[] = {
        {R"(uid != "")", false},
        {R"(uid == "u-1" && level == "3")", false},
        {R"(level == 3)", true},     // claims are text
        {R"(missing == "x")", true}, // a claim the token lacks
        {R"(uid == )", true},        // does not parse
        {R"(uid)", true},            // not a boolean
        {R"(unknown("x"))", true},   // no functions
        {"", true},
    };
    for (const Case& c : cases) {
        stage.authCheck = c.check;
        EXPECT_EQ(token->checkAuthEvent(stage), c.fails) << c.check;
    }
}

} // namespace
