// The clock offset measured against the time-sync endpoint: only a body that is exactly a decimal
// signed number of Unix seconds counts; anything else keeps the offset it had.
#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/FakeCentralOwner.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/VirtualClock.h"
#include "worker/central/Central.h"
#include "worker/env/Environ.h"
#include "worker/http/Clients.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

class OffsetOwner : public zevtest::FakeCentralOwner {
public:
    using FakeCentralOwner::FakeCentralOwner;
    void setTimediff(std::int64_t seconds) override { timediff = seconds; }
    std::int64_t timediff = 7;
};

TEST(TimeSyncTest, OnlyADecimalNumberOfSecondsSetsTheOffset) {
    auto clock = std::make_shared<zevtest::VirtualClock>();
    Runtime::ResetForTest(clock);
    Clients::ResetForTest();
    Clients::Get().netHttpClient->transport()->disableKeepAlive();
    const std::int64_t now = clock->UnixSeconds();
    struct Case {
        int status;
        std::string body;
        std::int64_t want; // 7: unchanged
    };
    const Case cases[] = {
        {200, std::to_string(now + 100), 100},
        {200, "+" + std::to_string(now + 1), 1},
        {200, std::to_string(now - 5), -5},
        {200, "-1", -1 - now},
        {200, std::to_string(now + 100) + "\n", 7},
        {200, " " + std::to_string(now), 7},
        {200, "", 7},
        {200, "12a", 7},
        {200, "+-3", 7},
        {200, "99999999999999999999", 7},
        {404, std::to_string(now), 7},
    };
    zevtest::LoopbackServer server;
    server.start();
    zevtest::TempDir tmp;
    auto env = NewEnviron(nullptr);
    env->SetEnv("CacheDir", tmp.str() + "cache");
    for (const Case& c : cases) {
        server.answer("GET", "/timesync", {c.status, c.body});
        auto owner = std::make_shared<OffsetOwner>(env);
        auto central = std::make_shared<Central>("http://127.0.0.1:1/central.dat", owner);
        zevtest::LogCapture logs;
        central->syncTime(server.url() + "/timesync");
        EXPECT_EQ(owner->timediff, c.want) << "body " << c.body << " status " << c.status;
        EXPECT_EQ(logs.hasPart(LogLevel::Error, "TIMESYNC ERROR: Failed "), c.want == 7) << c.body;
        if (c.want != 7) {
            EXPECT_TRUE(logs.has(LogLevel::Trace, "TIMESYNC: Time diff is " + std::to_string(c.want)));
        }
    }
    Clients::ResetForTest();
    Runtime::ResetForTest();
}

} // namespace
} // namespace worker
