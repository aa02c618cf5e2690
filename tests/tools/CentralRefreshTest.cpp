// The central refresh on the packed sample app: the loop's period (floored outside debug builds),
// the slept mark, a changed document applied with a new start-up chain and forced repository
// passes, the time sync, and the switch to another central URL.
#include "tests/tools/RefreshFixture.h"

namespace refreshtest {
namespace {

using worker::LogLevel;

// Compares the requests the app's server saw with the long sleeps the virtual clock recorded,
// which shows what each loop did in each period.
class CentralRefreshTest : public RefreshFixture {
protected:
    // Changes one member of the current document and leaves the rest, so a test's earlier edits
    // stay in place.
    void setCentralInterval(std::int64_t seconds) {
        json doc = central();
        doc["prefetch_interval"] = seconds;
        setCentral(doc);
    }
    size_t centralFetches() { return countOf(requested(app_->server()), "/central.dat"); }
    size_t repoChecks() { return countOf(requested(app_->server()), "/repos/main/repo_version.dat"); }
};

TEST_F(CentralRefreshTest, TheLoopPeriodIsFlooredOutsideDebugBuilds) {
    struct Case {
        bool debug;
        std::int64_t interval;
        std::int64_t period; // 0: one cycle at once, then the loop ends
    };
    // An interval of 120 is raised to 300 in a release build and kept at 120 in a debug build; 0
    // stays 0 in either sense of the floor and means no further periods.
    for (const Case& c : {Case{false, 120, 300}, Case{true, 120, 120}, Case{false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.interval) + (c.debug ? " debug" : " release"));
        stop();
        // Cache, secure store and clock are all replaced, so a case finds neither a document
        // stored by the one before nor its recorded sleeps.
        fs::remove_all(tmp_ / "cache");
        secure_ = std::make_shared<workertest::MemorySecure>();
        clock_ = std::make_shared<StepClock>();
        setCentralInterval(c.interval);
        serve();
        start([&] { worker::Runtime::Get().setBuildTypeForTest(c.debug ? "debug" : "release"); });
        worker::WaitForTasks();
        // With no period there is no sleep to wait for, so the finished tasks mark the point where
        // the counts are final.
        if (c.period == 0) {
            EXPECT_TRUE(clock_->longSleeps().empty());
            EXPECT_EQ(centralFetches(), 2u); // the creation's and the loop's only cycle
            continue;
        }
        ASSERT_TRUE(clock_->waitForLongSleeps(1));
        EXPECT_EQ(clock_->longSleeps(), std::vector<std::int64_t>{c.period});
        // The loop sleeps before its first cycle: the one fetch so far was made at creation, and
        // the second comes only after a full period.
        EXPECT_EQ(centralFetches(), 1u);
        clock_->Advance(std::chrono::seconds(c.period));
        ASSERT_TRUE(clock_->waitForLongSleeps(2));
        EXPECT_EQ(centralFetches(), 2u);
        EXPECT_EQ(logged("PREFETCH: Prefetching central..."), 1u);
    }
}

// Both intervals are 300, so the central loop and the repository task wake together and each step
// of the clock adds exactly two long sleeps.
TEST_F(CentralRefreshTest, AsleepTheLoopsWaitSixHundredSecondsAndFetchNothing) {
    setCentralInterval(300);
    json idx = index();
    idx["resource_rules"]["prefetch_interval"] = 300;
    setIndex(idx);
    start();
    // The central loop and the repository's periodic task.
    ASSERT_TRUE(clock_->waitForLongSleeps(2));
    EXPECT_EQ(clock_->longSleeps(), (std::vector<std::int64_t>{300, 300}));
    const size_t fetches = centralFetches();
    const size_t checks = repoChecks();

    sw_->WillSleep();
    for (size_t round = 1; round <= 2; ++round) {
        // The first step ends the 300-second sleeps that began before WillSleep; the second has to
        // cover the 600-second ones taken since. The sleep totals are then 4 and 6.
        clock_->Advance(std::chrono::seconds(round == 1 ? 300 : 600));
        ASSERT_TRUE(clock_->waitForLongSleeps(2 + 2 * round));
        std::vector<std::int64_t> sleeps = clock_->longSleeps();
        // Only the newest pair is compared, and its two values are equal, so it does not matter
        // which loop went to sleep first.
        EXPECT_EQ(std::vector<std::int64_t>(sleeps.end() - 2, sleeps.end()), (std::vector<std::int64_t>{600, 600}));
        EXPECT_EQ(centralFetches(), fetches);
        EXPECT_EQ(repoChecks(), checks);
    }

    sw_->WillWakeup();
    // The loops are still inside their 600-second sleeps when the wake-up comes, so that time has
    // to pass before they fetch again and return to 300.
    clock_->Advance(std::chrono::seconds(600));
    ASSERT_TRUE(clock_->waitForLongSleeps(8));
    std::vector<std::int64_t> sleeps = clock_->longSleeps();
    EXPECT_EQ(std::vector<std::int64_t>(sleeps.end() - 2, sleeps.end()), (std::vector<std::int64_t>{300, 300}));
    EXPECT_EQ(centralFetches(), fetches + 1);
    EXPECT_EQ(repoChecks(), checks + 1);
}

// Goes through an unchanged document first and a changed one second, so that the log lines and
// repository checks of the update can be told from those of a mere fetch.
TEST_F(CentralRefreshTest, AChangedDocumentIsAppliedWithItsChainAndForcesRepositoryPasses) {
    setCentralInterval(300);
    start();
    ASSERT_TRUE(clock_->waitForLongSleeps(1));
    worker::WaitForTasks();
    EXPECT_EQ(repoChecks(), 1u);

    // A forced pass over the unchanged document applies nothing.
    EXPECT_EQ(sw_->RefreshCentral(), 0);
    // The counts below are read only after the tasks have ended, since a repository pass still
    // running could add to them later.
    worker::WaitForTasks();
    EXPECT_EQ(logged("PREFETCH: Force fetching central..."), 1u);
    EXPECT_EQ(logged("PREFETCH: Central updated, refreshing..."), 0u);
    EXPECT_EQ(repoChecks(), 1u);

    json doc = central();
    doc["hosts"]["trusted"] = {"b.example"};
    doc["chains"]["startup"] = {"main.about", "main.home"};
    setCentral(doc);
    // Published while the loop sleeps, so the cycle 300 seconds later is the first to meet the new
    // document.
    publish("central.dat");
    clock_->Advance(std::chrono::seconds(300));
    ASSERT_TRUE(clock_->waitForLongSleeps(2));
    worker::WaitForTasks();

    EXPECT_EQ(logged("PREFETCH: Central updated, refreshing..."), 1u);
    EXPECT_EQ(centralRecord()->tables().hostsTrusted, std::vector<std::string>{"b.example"});
    EXPECT_EQ(logged("New Startup Chain Item: about"), 1u);
    EXPECT_EQ(logged("New Startup Chain Item: home"), 1u);
    EXPECT_EQ(logged("PREFETCH: Force fetching repo main"), 1u);
    // One check from the start and one from the forced pass.
    EXPECT_EQ(repoChecks(), 2u);
    // The same repository record was re-initialised, and the clock measured again.
    EXPECT_EQ(logged("Restart initialization repoid: main"), 1u);
    EXPECT_EQ(countOf(requested(app_->server()), "/timesync"), 2u);
}

TEST_F(CentralRefreshTest, TimeSyncMeasuresTheServersOffset) {
    serve();
    // The server's time is the worker's own virtual time plus 100, so the difference is exactly
    // 100 however long the test really takes. The callback holds its own pointer to the clock.
    app_->server().setClock([clock = clock_] { return clock->UnixSeconds() + 100; });
    start();
    worker::WaitForTasks();
    EXPECT_EQ(sw_->timediff(), 100);
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "TIMESYNC: Time sync started with " + app_->url() + "/timesync"));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "TIMESYNC: Time diff is 100"));
}

TEST_F(CentralRefreshTest, WithoutADocumentURLTimeSyncUsesTheRegistrys) {
    // The registry's URL counts, as the registry resolved it (its own member or the cloud's).
    json doc = central();
    // Without this member the document can't supply the address, so the one logged below has to
    // come from the registry.
    doc.erase("timesync_url");
    setCentral(doc);
    serve();
    start();
    worker::WaitForTasks();
    std::string url = sw_->registry()->timesync_url;
    EXPECT_EQ(url, app_->url() + "/timesync");
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "TIMESYNC: Time sync started with " + url));
}

TEST_F(CentralRefreshTest, SwitchURLAppliesTheOtherDocument) {
    serve();
    // A second app below "/other" on the same server, with one repository "second".
    zevtest::TempDir other("zev-other");
    fs::copy(zevtest::PackedApp::sampleAppSource(), other / "src", fs::copy_options::recursive);
    // The folder is renamed along with the repository id, and the repository's URL and the
    // start-up chain below have to follow it.
    fs::rename(other / "src/repos/main", other / "src/repos/second");
    json registry = readJson(other / "src/registry.json");
    registry["central_url"] = "${server}/other/central.dat";
    writeJson(other / "src/registry.json", registry);
    json doc = readJson(other / "src/central.json");
    doc["app_name"] = "Other";
    // The new table holds a copy of main's settings under the id "second" and nothing else, so
    // "second" is also the only candidate for the default repository.
    doc["repos"] = {{"second", doc["repos"]["main"]}};
    doc["repos"]["second"]["url"] = "repos/second/repo.dat";
    doc["chains"]["startup"] = {"second.home"};
    writeJson(other / "src/central.json", doc);
    zevpack::PackResult packed = zevpack::pack({other / "src", other / "out", app_->url()});
    ASSERT_TRUE(packed.err.IsNil()) << packed.err.Message();
    // The packed files go into a folder "other" under the served one, which matches the path in
    // the central URL set above.
    fs::copy(other / "out/server/other", app_->serverDir() / "other", fs::copy_options::recursive);

    start();
    worker::WaitForTasks();
    // Taken before the switch, because the repository can't be looked up under "main" once the
    // other document is applied.
    std::shared_ptr<worker::Repo> old = repo("main");
    ASSERT_TRUE(old);
    const std::string url = app_->url() + "/other/central.dat";
    centralRecord()->switchURL(url);
    worker::WaitForTasks();

    EXPECT_TRUE(logs_->has(LogLevel::Trace, "CENTRAL: Switching central to " + url));
    EXPECT_EQ(centralRecord()->url(), url);
    EXPECT_EQ(sw_->GetCentralString("app_name"), "Other");
    EXPECT_EQ(centralRecord()->RepoIds(), std::vector<std::string>{"second"});
    EXPECT_EQ(centralRecord()->DefaultRepoId(), "second");
    // The pointer keeps the replaced repository alive long enough to see that its interval has
    // dropped to 0.
    EXPECT_EQ(old->prefetchInterval(), 0);
    ASSERT_TRUE(repo("second"));
    EXPECT_EQ(repo("second")->GetString({"version"}), "1.0.0");
    EXPECT_EQ(countOf(requested(app_->server()), "/other/repos/second/repo.dat"), 1u);
}

} // namespace
} // namespace refreshtest
