// zev-host's command line: the log level and settle time it takes, and what it refuses with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/zev-host/HostOptions.h"
#include "engine/runtime/log/VLLog.h"

namespace {

// Turns a list of arguments into a parse result, which the tests compare with expected options or
// an exact error text. Each call builds its own argument array, so no state passes between cases.
// The program name goes in before any pointer is taken, because inserting later could move the
// strings and leave the pointers dangling. They stay valid through the call since args is a local
// copy. The array has no terminating null, so only the count gives its length.
zevhost::ParsedOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zev-host");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return zevhost::parseHostOptions(static_cast<int>(argv.size()), argv.data(), "bundle", "out");
}

TEST(HostOptionsTest, LogLevelAndSettleTime) {
    zevhost::ParsedOptions plain = parse({});
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.options.logLevel, "warn");
    EXPECT_EQ(plain.options.settleMs, 500);

    zevhost::ParsedOptions given = parse({"--log-level", "debug", "--settle", "5000", "--port-service", "on"});
    ASSERT_EQ(given.error, "");
    EXPECT_EQ(given.options.logLevel, "debug");
    EXPECT_EQ(given.options.settleMs, 5000);
    EXPECT_TRUE(given.options.portService);
    // Zero is a valid settle time, the lower end of the range whose upper end, 5000, is accepted
    // above.
    EXPECT_EQ(parse({"--settle", "0"}).options.settleMs, 0);

    // The names are the engine's own level masks.
    EXPECT_EQ(zevhost::logLevelMask("off"), VLLogLevelOff);
    EXPECT_EQ(zevhost::logLevelMask("error"), VLLogLevelError);
    EXPECT_EQ(zevhost::logLevelMask("warn"), VLLogLevelWarning);
    EXPECT_EQ(zevhost::logLevelMask("info"), VLLogLevelInfo);
    EXPECT_EQ(zevhost::logLevelMask("log"), VLLogLevelLog);
    EXPECT_EQ(zevhost::logLevelMask("debug"), VLLogLevelDebug);
    // Names match by exact case, and an unknown one gives no value rather than a default mask.
    EXPECT_EQ(zevhost::logLevelMask("WARN"), std::nullopt);
}

TEST(HostOptionsTest, RefusesWhatItCannotUse) {
    const std::string level = "--log-level needs off, error, warn, info, log or debug";
    const std::string settle = "--settle needs whole milliseconds from 0 to 5000";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--log-level"}, level},
        {{"--log-level", "verbose"}, level},
        {{"--settle"}, settle},
        {{"--settle", "-1"}, settle},
        {{"--settle", "5001"}, settle},
        {{"--settle", "1.5"}, settle},
        {{"--settle", "200ms"}, settle},
        {{"--settle", "99999999999999999999"}, settle},
        {{"--quiet"}, "unknown option --quiet"},
    };
    // The last argument labels a failure, so each row needs at least one: back() on an empty
    // vector is undefined.
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(parse(args).error, error);
    }
}

} // namespace
