// Gray release on the packed app served by the platform-server double: the start-up check asks the
// user, downloads version 2.0's central file and bundle, and the next start runs on them; answers
// "no", reused bundles, failed downloads, the way back to the default version, and the user-group
// list published beside the central file.
#include <ctime>

#include "tests/tools/VersionedApp.h"
#include "worker/event/Context.h"

namespace apptest {
namespace {

using worker::LogLevel;

// These prompts are spliced unquoted into the rules document, and the tests compare them with
// event names as text, so member order and spacing matter. They say "isForce":false so that a
// rule's true value shows up as a change.
constexpr const char* kRelease = R"({"isAlert":true,"title":"新版本","content":"2.0","isForce":false,)"
                                 R"("buttons":[{"key":"ok","value":"更新"},{"key":"cancel","value":"以后"}]})";
constexpr const char* kFinish = R"({"isAlert":false,"title":"完成","content":"","isForce":false,"buttons":[]})";
constexpr const char* kError = R"({"isAlert":true,"title":"失败","content":"","isForce":false,"buttons":[]})";

// Serves two versions that share one bundle content, plus rules that offer 2.0 to two users. A
// test stores a user id with setSecure, calls create() and Startup(), answers prompts through
// GrayChoice, and calls WaitForTasks() before it reads what the worker stored.
class GrayReleaseTest : public VersionedAppTest {
protected:
    void SetUp() override {
        VersionedAppTest::SetUp();
        // The same bytes are served for both versions, so tests tell the versions apart by request
        // path and target folder, not by content.
        bundle_ = readText(app_.bundleDir() / "assets" / "repo_main.dat");
        writeText(app_.serverDir() / "app/app-2.0/repo_main.dat", bundle_);
        writeText(app_.serverDir() / "app/app-1.0/repo_main.dat", bundle_);
        // The index path climbs out of app-2.0 into app-1.0, so 2.0 has its own central file but
        // needs no second copy of the repository.
        serveEncrypted(app_, "app/app-2.0/central.dat", kCentralKey,
                       centralJson("2.0", "../app-1.0/repos/main/repo.dat"));
        serveRules(std::to_string(bundle_.size()));
    }

    // Version 2.0 for the users alice and bob, forced prompts.
    void serveRules(const std::string& bundleSize) {
        // The first rule names bob but is disabled; if "isEnable" were ignored, bob would be
        // offered 1.5 and not 2.0. The second rule has no "isEnable" and still applies, so a
        // missing member counts as enabled. In "group", \n is a JSON escape inside a raw literal,
        // so the parsed value has one user per line. "bundleSize" is a number in the rules but a
        // string in "default".
        serveEncrypted(app_, "gray/rules.dat", kGrayKey,
                       std::string(R"({"cId":"rules-1","grayModal":{"GrayRelease":)") + kRelease +
                           R"(,"GrayDownloadFinish":)" + kFinish + R"(,"GrayDownloadError":)" + kError +
                           R"(},"gray":[{"type":"gray/group.v1","isEnable":false,"version":"1.5","bundleSize":1,)"
                           R"("group":"bob"},{"type":"gray/group.v1","version":"2.0","bundleSize":)" +
                           bundleSize + R"(,"isForce":true,"group":"alice\nbob"}],)" +
                           R"("default":{"versionCode":"1.0","bundleSize":")" + std::to_string(bundle_.size()) +
                           R"("}})");
    }

    std::string url(const std::string& path) { return app_.url() + path; }
    // The argument is not always a number: the way back to the default version uses the folder
    // named "default".
    fs::path versionFolder(const std::string& version) { return tmp_ / "data" / "newbundle" / version; }

    std::string bundle_;
};

TEST_F(GrayReleaseTest, AnAgreedReleaseIsDownloadedAndTheNextStartRunsOnIt) {
    setSecure("worker_uid", "bob");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    worker::Event prompt = waitFor("GrayRelease");
    // The rule's "isForce" replaces the prompt's.
    std::string forced = replaced(kRelease, R"("isForce":false)", R"("isForce":true)");
    EXPECT_EQ(prompt.Name, std::string(R"({"GrayRelease":)") + forced + "}");
    EXPECT_EQ(prompt.ID, "");
    // Until the user answers, the bundle must not be fetched.
    EXPECT_FALSE(served("/app/app-2.0/repo_main.dat"));
    // Upper case here and "yes" in other tests: both spellings count as agreement.
    sw->GrayChoice("YES");
    worker::Event finish = waitFor("GrayDownloadFinish");
    EXPECT_EQ(finish.Name, std::string(R"({"GrayDownloadFinish":)") +
                               replaced(kFinish, R"("isForce":false)", R"("isForce":true)") + "}");
    // The finish event alone does not show that the background work has ended, so the stored
    // values are read only after this wait.
    worker::WaitForTasks();
    EXPECT_EQ(sw->grayHandleStatus().load(), 0);
    EXPECT_EQ(sw->EnvGet("worker_downloadpers"), "100");
    // These two values carry the release over to the next start: the address of the central file
    // to load and the folder that holds its bundle.
    EXPECT_EQ(secure("worker_newcentral"), url("/app/app-2.0/central.dat"));
    EXPECT_EQ(secure("worker_newbundledir"), versionFolder("2.0").string());
    EXPECT_EQ(readText(versionFolder("2.0") / "repo_main.dat"), bundle_);
    EXPECT_EQ(readText(versionFolder("2.0") / "central.dat"), readText(app_.serverDir() / "app/app-2.0/central.dat"));
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "The 2.0 version resource was successfully downloaded."));

    // The restart takes its central file from the stored address, which is why the server sees a
    // request for 2.0's file and "versionCode" reads "2.0".
    std::shared_ptr<worker::ServiceWorker> next = restart();
    EXPECT_TRUE(served("/app/app-2.0/central.dat"));
    EXPECT_EQ(next->GetCentralString("versionCode"), "2.0");
    EXPECT_EQ(next->EnvGet("__IgnoreBundle"), "yes");
    worker::WaitForTasks();
    // The running version is the one the rules choose: no second prompt.
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Gray and Secure central url same,stop processing."));
    // This holds only because the first start's prompt is no longer in the host's list at this
    // point.
    for (const worker::Event& e : host_->events()) {
        EXPECT_NE(e.Command, "GrayRelease");
    }
}

TEST_F(GrayReleaseTest, AnAnswerOtherThanYesEndsTheCheck) {
    setSecure("worker_uid", "alice");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    waitFor("GrayRelease");
    sw->GrayChoice("no");
    worker::WaitForTasks();
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "User disagree update app,stop processing."));
    // A refusal stops the check before anything of 2.0 is requested, and no address is stored, so
    // the next start stays on the present version.
    EXPECT_EQ(requestsOf("/app/app-2.0/central.dat"), 0);
    EXPECT_EQ(secure("worker_newcentral"), "");
    EXPECT_EQ(sw->grayHandleStatus().load(), 0);
}

TEST_F(GrayReleaseTest, AUserWhoseIdOnlyEndsAGroupLineGetsNoPrompt) {
    // "ob" is the end of the line "bob" and of the whole text "alice\nbob", so a suffix or
    // substring search would match it. Only a whole line may count.
    setSecure("worker_uid", "ob");
    create()->Startup();
    worker::WaitForTasks();
    EXPECT_TRUE(
        logs_->has(LogLevel::Trace, "Do not satisfy all grayscale publish rules,return execute default version."));
    EXPECT_EQ(requestsOf("/app/app-2.0/central.dat"), 0);
}

TEST_F(GrayReleaseTest, TheDateWindowIsReadOnTheServersClock) {
    // Version 2.0 from 29 to 31 days after the device's clock, whatever the time zone; the server's
    // clock is 30 days ahead, which the worker learns as its time difference.
    auto minute = [](std::int64_t unix) {
        // The text is in UTC and drops the seconds, so a bound may lie up to 59 seconds early. The
        // margin of a day on either side covers that as well as any time zone offset.
        std::time_t t = static_cast<std::time_t>(unix);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &tm);
        return std::string(text);
    };
    constexpr std::int64_t kDay = 86400;
    const std::int64_t now = clock_->UnixSeconds();
    // This rule has no group, so the date window alone decides and any user id would do.
    serveEncrypted(
        app_, "gray/rules.dat", kGrayKey,
        std::string(R"({"cId":"rules-2","grayModal":{"GrayRelease":)") + kRelease +
            R"(},"gray":[{"type":"gray/date","version":"2.0","bundleSize":)" + std::to_string(bundle_.size()) +
            R"(,"startTime":")" + minute(now + 29 * kDay) + R"(","endTime":")" + minute(now + 31 * kDay) +
            R"("}],"default":{"versionCode":"1.0","bundleSize":")" + std::to_string(bundle_.size()) + R"("}})");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    worker::WaitForTasks();
    // The context refers to the running worker, so HandleGray can repeat the check without a
    // restart.
    worker::Context ctx(std::map<std::string, std::string>{}, sw->weak_from_this(), "");
    // The value is 1 here, where no rule matches, and again below, where one does. It therefore
    // does not tell whether a release was found; the log and the events do.
    EXPECT_EQ(ctx.HandleGray("carol"), 1);
    worker::WaitForTasks();
    EXPECT_TRUE(logs_->hasPart(LogLevel::Trace, "Do not satisfy all grayscale publish rules"));
    for (const worker::Event& e : host_->events()) {
        EXPECT_NE(e.Command, "GrayRelease") << "closed on the device's own clock";
    }

    // The difference is in seconds. The device's time plus 30 days falls between the bounds at 29
    // and 31 days, so the rule that was closed before now opens.
    sw->setTimediff(30 * kDay);
    EXPECT_EQ(ctx.HandleGray("carol"), 1);
    waitFor("GrayRelease");
    sw->GrayChoice("no");
    worker::WaitForTasks();
    EXPECT_EQ(sw->grayHandleStatus().load(), 0);
}

TEST_F(GrayReleaseTest, AnExistingBundleOfTheRightSizeIsReused) {
    // The file has the right length but the wrong content, a run of 'k'. It is still accepted,
    // which shows that reuse is decided by size and not by a comparison of bytes.
    writeText(versionFolder("2.0") / "repo_main.dat", std::string(bundle_.size(), 'k'));
    setSecure("worker_uid", "bob");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    waitFor("GrayRelease");
    sw->GrayChoice("yes");
    waitFor("GrayDownloadFinish");
    worker::WaitForTasks();
    // Progress ends at 100 even though no bundle was requested.
    EXPECT_EQ(sw->EnvGet("worker_downloadpers"), "100");
    EXPECT_EQ(requestsOf("/app/app-2.0/repo_main.dat"), 0);
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Found bundle cache,cancel download from web service."));
    EXPECT_EQ(secure("worker_newbundledir"), versionFolder("2.0").string());
}

TEST_F(GrayReleaseTest, AFailedDownloadAsksWhetherToTryAgain) {
    // Twice: the retrying client tries a 503 once more.
    app_.server().setFault("/app/app-2.0/repo_main.dat", zevdev::Fault{503, {}, false, false, 2});
    setSecure("worker_uid", "bob");
    std::shared_ptr<worker::ServiceWorker> sw = create();
    sw->Startup();
    waitFor("GrayRelease");
    sw->GrayChoice("yes");
    worker::Event error = waitFor("GrayDownloadError");
    // rfind with position 0 tests for a prefix. The rest of the prompt is left out of the
    // comparison.
    EXPECT_EQ(error.Name.rfind(R"({"GrayDownloadError":{"isAlert":true)", 0), 0u) << error.Name;
    // A failed download is shown as -1, and the new central address stays unset, so a restart at
    // this point would not switch to 2.0.
    EXPECT_EQ(sw->EnvGet("worker_downloadpers"), "-1");
    EXPECT_EQ(secure("worker_newcentral"), "");
    // The answer to the error prompt repeats the download. Both planned faults are used up by now,
    // so this attempt succeeds.
    sw->GrayChoice("yes");
    waitFor("GrayDownloadFinish");
    worker::WaitForTasks();
    EXPECT_EQ(sw->EnvGet("worker_downloadpers"), "100");
    EXPECT_EQ(secure("worker_newcentral"), url("/app/app-2.0/central.dat"));
}

TEST_F(GrayReleaseTest, AUserNoLongerChosenGoesBackToTheDefaultWithoutAQuestion) {
    setSecure("worker_uid", "carol");
    // The stored address makes this start run on 2.0, as if carol had taken the release earlier,
    // while the rules name only alice and bob.
    setSecure("worker_newcentral", url("/app/app-2.0/central.dat"));
    std::shared_ptr<worker::ServiceWorker> sw = create();
    EXPECT_EQ(sw->GetCentralString("versionCode"), "2.0");
    sw->Startup();
    // The finish event comes although GrayChoice was never called.
    waitFor("GrayDownloadFinish");
    worker::WaitForTasks();
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "From gray go back to the default version,continue processing"));
    EXPECT_TRUE(served("/app/app-1.0/repo_main.dat"));
    // Going back stores the default version's address instead of clearing the value, and its
    // bundle goes to "default", not to a folder named "1.0".
    EXPECT_EQ(secure("worker_newcentral"), url("/app/app-1.0/central.dat"));
    EXPECT_EQ(secure("worker_newbundledir"), versionFolder("default").string());
    EXPECT_EQ(readText(versionFolder("default") / "repo_main.dat"), bundle_);
    for (const worker::Event& e : host_->events()) {
        EXPECT_NE(e.Command, "GrayRelease");
    }
    // Going back reports no progress.
    EXPECT_EQ(sw->EnvGet("worker_downloadpers"), "");
}

TEST_F(GrayReleaseTest, AFailedWayBackRebuildsTheCacheFromTheShippedFiles) {
    // Without this file the way back cannot download its bundle, which forces the fallback to the
    // shipped files.
    fs::remove(app_.serverDir() / "app/app-1.0/repo_main.dat");
    setSecure("worker_uid", "carol");
    setSecure("worker_newcentral", url("/app/app-2.0/central.dat"));
    create()->Startup();
    worker::WaitForTasks();
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "Using the client preset assets resources"));
    EXPECT_EQ(secure("__RebuildCache"), "yes");
    // Here the address is cleared, unlike after a successful way back, so that the next start does
    // not load 2.0 again.
    EXPECT_EQ(secure("worker_newcentral"), "");
    for (const worker::Event& e : host_->events()) {
        EXPECT_NE(e.Command, "GrayDownloadFinish");
    }
}

TEST_F(GrayReleaseTest, TheUserGroupListIsDownloadedOnceBesideTheCentralFolder) {
    const std::string list = R"({"groups":["vip"]})";
    serveEncrypted(app_, "app/publishList.dat", kGroupKey, list);
    app_.server().setFault("/app/publishList.dat", zevdev::Fault{404, {}, false, false, 1});
    std::shared_ptr<worker::ServiceWorker> sw = create();
    // A failed download keeps nothing, so the next request tries again.
    EXPECT_TRUE(sw->GetUserGroup().empty());
    EXPECT_TRUE(logs_->hasPart(LogLevel::Error, "userGroup:"));
    EXPECT_EQ(worker::ByteToStr(sw->GetUserGroup()), list);
    EXPECT_EQ(worker::ByteToStr(sw->GetUserGroup()), list);
    // Three calls make two requests: the first got the 404, the second fetched the list, and the
    // third was answered from the kept copy.
    EXPECT_EQ(requestsOf("/app/publishList.dat"), 2);
}

} // namespace
} // namespace apptest
