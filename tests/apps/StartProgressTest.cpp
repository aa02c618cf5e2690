// What the host names when its start runs out of the bound: packing when packing used it up, else an
// offline bundle the worker is still loading (its copy in the cache's bundle folder), else the worker's
// start itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/zev-host/StartProgress.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Gives a progress object made-up packing times and a cache folder on disk, then checks which step
// its message names. Each row gets a new cache and a new object, so a bundle copy from one row
// cannot affect another. The end of packing and the deadline are computed from one start instant,
// so a 61 s packing is tested without waiting. Packing and the cache folder are reported before
// the message is asked for.
TEST(StartProgressTest, NamesTheStepThatHoldsTheStart) {
    const struct {
        const char* what;
        seconds packing;
        bool bundleCopy;
        bool workerReturned;
        const char* names;
    } cases[] = {
        {"packing used the bound", seconds(61), false, false, "packing the app folder took 61.0 s, the whole bound"},
        {"packing used it, a copy is irrelevant", seconds(60), true, true, "packing the app folder took 60.0 s"},
        {"the worker loads a bundle", seconds(3), true, false,
         "the worker is loading the offline bundle repo_main.dat into its cache"},
        {"a bundle loads after the worker returned", seconds(3), true, true,
         "the worker is loading the offline bundle repo_main.dat"},
        {"the worker's start", seconds(3), false, false, "NewServiceWorker has not returned"},
        {"no stage", seconds(3), false, true, "the worker exists and startup was called, but no stage arrived"},
    };
    for (const auto& c : cases) {
        zevtest::TempDir cache;
        std::filesystem::create_directories(cache.path() / "bundle");
        std::filesystem::create_directories(cache.path() / "repos" / "main");
        if (c.bundleCopy) {
            // The file's presence under this name is what the row varies; two bytes of content are
            // enough for it to be reported.
            std::ofstream(cache.path() / "bundle" / "repo_main.dat") << "PK";
        }
        const Clock::time_point start = Clock::now();
        zevhost::StartProgress progress;
        // The third time is the deadline, 60 s after the start. A packing of 61 s ends past it,
        // one of 60 s exactly on it, and one of 3 s leaves 57 s.
        progress.packed(start, start + c.packing, start + seconds(60));
        progress.setCacheDir(cache.path());
        const std::string where = progress.where(c.workerReturned);
        EXPECT_NE(where.find(c.names), std::string::npos) << c.what << ": " << where;
        // Reaching the deadline exactly counts as using it up, so the 60 s row expects true.
        EXPECT_EQ(progress.packingUsedTheBound(), c.packing >= seconds(60)) << c.what;
        if (!progress.packingUsedTheBound()) {
            // The packing time is still appended when another step is to blame. The fixed 3.0 s
            // works because every row under the bound packs for 3 s.
            EXPECT_NE(where.find("; packing the app folder took 3.0 s"), std::string::npos) << c.what << ": " << where;
        }
    }
}

} // namespace
