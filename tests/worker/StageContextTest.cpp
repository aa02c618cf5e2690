// The stage context: timestamps with the worker's time difference, token claims, mapped file URLs,
// environment switching, tracking events, and the empty answers of a context without a worker.
#include <gtest/gtest.h>

#include "tests/worker/StageFixture.h"
#include "worker/crypto/Envelope.h"

namespace {

using worker::Context;
using worker::LogLevel;

class StageContextTest : public workertest::StageFixture {
protected:
    Context context() { return sw->stageContext(worker::Event()); }
};

TEST_F(StageContextTest, TimestampsFollowTheServerTime) {
    addRepo("main", "{}");
    start();
    Context ctx = context();
    std::int64_t device = worker::Runtime::Get().clock()->UnixSeconds();
    ctx.SetTimestamp(std::to_string(device + 10));
    EXPECT_EQ(sw->timediff(), 10);
    EXPECT_TRUE(logs->has(LogLevel::Trace, "TIMESYNC: Timestamp is now set. Time diff is 10"));
    clock->Advance(std::chrono::seconds(5));
    EXPECT_EQ(ctx.GetTimestamp(), std::to_string(worker::Runtime::Get().clock()->UnixSeconds() + 10));
    for (const char* bad : {"12ab", "", "1.5", "99999999999999999999"}) {
        ctx.SetTimestamp(bad);
        EXPECT_TRUE(logs->has(LogLevel::Error, std::string("TIMESYNC ERROR: Invalid timestamp: ") + bad)) << bad;
    }
    EXPECT_EQ(sw->timediff(), 10);
}

TEST_F(StageContextTest, ClaimGettersReadTheSessionToken) {
    addRepo("main", "{}");
    start();
    Context ctx = context();
    EXPECT_EQ(ctx.GetTokenClaimKeys(), "");
    EXPECT_FALSE(ctx.SetToken(workertest::jwt(R"({"uid":"u7","level":3})")));
    EXPECT_TRUE(ctx.CheckToken());
    std::string keys = ctx.GetTokenClaimKeys();
    EXPECT_TRUE(keys == "uid,level" || keys == "level,uid") << keys;
    EXPECT_EQ(ctx.GetTokenClaimString("uid"), "u7");
    // A numeric claim is not text.
    EXPECT_EQ(ctx.GetTokenClaimString("level"), "");
    EXPECT_EQ(ctx.GetTokenClaimString("absent"), "");
    ctx.ClearToken();
    EXPECT_FALSE(ctx.CheckToken());
    EXPECT_EQ(ctx.GetTokenClaimKeys(), "");
    EXPECT_TRUE(ctx.SetToken("not a token"));
}

TEST_F(StageContextTest, MappedFileUrlsLieOnTheDefaultRepositoryProxy) {
    addRepo("main", "{}");
    start();
    Context ctx = context();
    std::string key = worker::hashSHA256("/data/photo.jpg");
    std::string url = ctx.GetMappedFileUrl("/data/photo.jpg");
    EXPECT_EQ(url, "http://127.0.0.1:10234/" + key);
    EXPECT_EQ(ctx.GetMappedFileUrl("/data/photo.jpg"), url);
    EXPECT_EQ(sw->mappedFiles(), (std::map<std::string, std::string>{{key, "/data/photo.jpg"}}));
}

TEST_F(StageContextTest, ForwardsReachTheWorker) {
    addRepo("main", R"({"stages":{"home":{"path":"h.html","name":"Home"}}})");
    start();
    host->setEnvAnswer("DeviceID", "dev-1");
    Context ctx = context();
    EXPECT_EQ(ctx.DeviceSignature(), worker::hashSHA256("dev-1"));
    EXPECT_EQ(host->envAsked("DeviceID"), 1);
    EXPECT_EQ(ctx.GetAppInfo(), R"({"app_id":"t1"})");
    ctx.SwitchEnv("uat");
    EXPECT_EQ(sw->SecureGetString("__Env"), "uat");
    EXPECT_TRUE(logs->has(LogLevel::Trace, "ENV: Switching env to uat"));
    EXPECT_TRUE(ctx.IsStageAvailable("home"));
    EXPECT_EQ(ctx.HandleGray(""), 0);
    EXPECT_EQ(ctx.HandleGray("u1"), 1);

    ctx.RecordEvent("click", R"({"k":1})");
    ctx.LaunchStage("home");
    std::vector<worker::Event> events = eventsAfter(0, 2);
    EXPECT_EQ(events[0].Command, "RecordEvent");
    EXPECT_EQ(events[0].Name, "自定义埋点");
    EXPECT_EQ(events[0].EventID, "click");
    EXPECT_EQ(events[0].EventData, R"({"k":1})");
    EXPECT_EQ(ctx.NavigationGetCurrent(), "Home");
    Context shown = events[1].ContextGet();
    EXPECT_EQ(shown.GetParam("x-progressBar"), "no");
    EXPECT_EQ(shown.GetParam("x-undefined"), "");
}

TEST(StageContextWithoutWorkerTest, AnswersEmpty) {
    Context ctx;
    ctx.LaunchStage("main.home");
    ctx.SetTimestamp("10");
    EXPECT_EQ(ctx.GetTimestamp(), "");
    EXPECT_EQ(ctx.NavigationGetCurrent(), "");
    EXPECT_FALSE(ctx.IsStageAvailable("main.home"));
    EXPECT_EQ(ctx.GetMappedFileUrl("/x"), "");
    EXPECT_EQ(ctx.ProxyGetHost(), "");
    EXPECT_EQ(ctx.HandleGray("u1"), 0);
    EXPECT_FALSE(ctx.SetToken("x"));
}

} // namespace
