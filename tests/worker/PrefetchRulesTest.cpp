// Which resources a prefetch pass fetches ahead of use, and the hand-over from a repository's
// comparisons to its pass, which never leaves either side waiting for the other.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/worker/LogCapture.h"
#include "worker/repo/CompareSignal.h"
#include "worker/repo/PrefetchRules.h"

namespace worker {
namespace {

TEST(PrefetchRulesTest, IncludesAndExcludes) {
    using List = std::vector<std::string>;
    struct Case {
        List includes, excludes;
        const char* path;
        bool want;
    };
    const Case cases[] = {
        {{"\\.js$"}, {"vendor"}, "js/app.js", true},
        {{"\\.js$"}, {"vendor"}, "js/vendor/a.js", false},
        {{"\\.js$"}, {}, "css/app.css", false},
        {{"\\.css$", "\\.js$"}, {}, "css/app.css", true},
        {{}, {"vendor"}, "css/app.css", true},
        {{}, {"vendor"}, "vendor/x.css", false},
        {{}, {}, "any/thing", true},
        // An expression that does not compile never matches.
        {{"("}, {}, "js/app.js", false},
        {{}, {"("}, "js/app.js", true},
    };
    for (const Case& c : cases) {
        zevtest::LogCapture logs;
        EXPECT_EQ(shouldPrefetch(c.path, c.includes, c.excludes), c.want) << c.path;
        bool broken = (!c.includes.empty() && c.includes[0] == "(") || (!c.excludes.empty() && c.excludes[0] == "(");
        EXPECT_EQ(logs.hasPart(LogLevel::Trace, "rule failed: (. "), broken) << c.path;
    }
    zevtest::LogCapture logs;
    shouldPrefetch("a", {"("}, {});
    EXPECT_TRUE(logs.hasPart(LogLevel::Trace, "PREFETCH: Prefetch include rule failed: (. "));
}

TEST(CompareSignalTest, NeitherSideWaitsForOneThatNeverComes) {
    CompareSignal signal;
    // Nothing begun: the pass goes on at once; ends posted without a waiting pass do not block.
    signal.waitForBegun();
    signal.begin();
    signal.finish();
    signal.begin();
    signal.finish();
    signal.waitForBegun();

    // A pass waits for the comparison begun before it asked.
    signal.begin();
    bool passed = false;
    std::thread pass([&] {
        signal.waitForBegun();
        passed = true;
    });
    signal.finish();
    pass.join();
    EXPECT_TRUE(passed);
}

} // namespace
} // namespace worker
