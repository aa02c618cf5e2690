// A gray-release check on a service worker: when a check does not start, how a context's check
// waits for a running one, where answers go, and the download of a version's files from a loopback
// server (progress, unknown sizes, broken bodies and retries).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/support/worker/WaitUntil.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Task.h"
#include "worker/event/Context.h"
#include "worker/gray/Gray.h"
#include "worker/gray/GrayParts.h"
#include "worker/http/Clients.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// Runs gray checks against a real worker whose clock, host, secure store and central are test
// doubles, with a loopback HTTP server for the files. SetUp resets the global Runtime and Clients,
// registers the doubles as parts and builds the worker; TearDown lets pending tasks finish before
// resetting them again. Tests that need no network steer the worker through central_ and its
// status value. The download tests start server_, register handlers, build a Gray with check() and
// call download(), then look at the folder on disk, the progress value and the secure store.
class GrayCheckTest : public zevtest::TempDirTest {
protected:
    void SetUp() override {
        // The virtual clock goes in first, so what is built below never runs against an earlier
        // test's Runtime.
        Runtime::ResetForTest(clock_);
        Clients::ResetForTest();
        logs_ = std::make_unique<zevtest::LogCapture>();
        host_ = std::make_shared<zevtest::RecordingHost>();
        host_->startDraining();
        env_ = NewEnviron(host_);
        // Plain concatenation names the same folder as tmp_ / "data" in versionFolder() only
        // because tmp_.str() ends with a separator.
        env_->SetEnv("DataDir", tmp_.str() + "data");
        env_->SetEnv("CacheDir", tmp_.str() + "cache");
        WorkerParts parts;
        // The factories hand out the fixture's own objects, so a test can change
        // central_->document after the worker exists. They must be registered before
        // NewServiceWorker() below.
        parts.newSecureStore = [this](ServiceWorker&) { return secure_; };
        parts.newCentral = [this](ServiceWorker&) { return central_; };
        addGrayParts(parts);
        Runtime::Get().setParts(parts);
        sw_ = NewServiceWorker(env_);
    }
    void TearDown() override {
        // Auto advance comes before WaitForTasks(): a task still asleep on the virtual clock would
        // otherwise never wake, and the wait would not end.
        clock_->SetAutoAdvance(true);
        host_->stopDraining();
        WaitForTasks();
        logs_.reset();
        Clients::ResetForTest();
        Runtime::ResetForTest();
    }

    // A check record aimed at the loopback server's version 2.0 files.
    std::shared_ptr<Gray> check(std::int64_t bundleSize) {
        // Fills in by hand the fields download() works from, so no rules file is needed. Start
        // server_ first, because its address goes into the URLs. A bundleSize of 0 stands for an
        // unknown size.
        auto gray = std::make_shared<Gray>(sw_, "u1", 1);
        gray->new_centralurl = server_.url() + "/app/app-2.0/central.dat";
        gray->bundlerepo_url = server_.url() + "/app/app-2.0/repo_main.dat";
        gray->bundlerepo_size = bundleSize;
        gray->bundle_version = "2.0";
        return gray;
    }
    fs::path versionFolder() const { return tmp_ / "data" / "newbundle" / "2.0"; }
    std::string readVersion(const std::string& name) const { return tmp_.read("data/newbundle/2.0/" + name); }
    std::string progress() { return sw_->EnvGet("worker_downloadpers"); }

    void serveCentral() { server_.answer("GET", "/app/app-2.0/central.dat", {200, "central of 2.0"}); }
    // The bundle with its length, the first half, then (when given) a wait for the client before the rest.
    void serveBundle(const std::string& bytes, std::function<bool()> between = nullptr, int breakFirst = 0) {
        // The counter is shared because the handler runs once per request and its captures are
        // const. With breakFirst 1 the first request sees 1 and breaks, the second sees 0 and is
        // served whole; going below zero does no harm.
        auto broken = std::make_shared<int>(breakFirst);
        server_.handle("GET", "/app/app-2.0/repo_main.dat",
                       [bytes, between, broken](const httplib::Request&, httplib::Response& res) {
                           bool breakThis = (*broken)-- > 0;
                           // The full length is announced up front, so a body that stops at the
                           // half is recognisably short for the client.
                           res.set_content_provider(
                               bytes.size(), "application/octet-stream",
                               [bytes, between, breakThis](size_t offset, size_t, httplib::DataSink& sink) {
                                   size_t half = bytes.size() / 2;
                                   // httplib calls the provider again with the offset moved on by
                                   // what was written. For 65536 bytes the first call sends 32768,
                                   // and the second starts at 32768 and sends the rest.
                                   if (offset == 0) {
                                       return sink.write(bytes.data(), half);
                                   }
                                   // Returning false aborts the response. A request marked as
                                   // broken does so without calling between().
                                   if (breakThis || (between && !between())) {
                                       return false;
                                   }
                                   return sink.write(bytes.data() + offset, bytes.size() - offset);
                               });
                       });
    }

    std::shared_ptr<zevtest::VirtualClock> clock_ = std::make_shared<zevtest::VirtualClock>();
    std::unique_ptr<zevtest::LogCapture> logs_;
    std::shared_ptr<zevtest::RecordingHost> host_;
    std::shared_ptr<Environ> env_;
    // gtest builds a new fixture object for each test, so a stored value such as
    // "worker_newbundledir" cannot leak into the next one.
    std::shared_ptr<workertest::MemorySecure> secure_ = std::make_shared<workertest::MemorySecure>();
    std::shared_ptr<workertest::FakeCentral> central_ = std::make_shared<workertest::FakeCentral>();
    std::shared_ptr<ServiceWorker> sw_;
    zevtest::LoopbackServer server_;
};

TEST_F(GrayCheckTest, ACheckNeedsACentralDocumentAndARulesUrl) {
    central_->document = false;
    sw_->HandleGray("u1", 1);
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "No central file found,stop processing grayscale publish."));
    central_->document = true;
    // No registry, so no "gray_url": nothing runs and nothing is recorded.
    sw_->HandleGray("u1", 1);
    EXPECT_EQ(sw_->gray(), nullptr);
    // 0 means that no check is running. A leftover 1 would keep a later context check waiting, as
    // the next test shows.
    EXPECT_EQ(sw_->grayHandleStatus().load(), 0);
    // Without a running check an answer is dropped.
    sw_->GrayChoice("yes");
    EXPECT_TRUE(logs_->hasPart(LogLevel::Trace, "the answer is dropped"));
}

TEST_F(GrayCheckTest, AContextCheckWaitsForTheRunningOne) {
    Context ctx(std::map<std::string, std::string>{}, sw_, "");
    EXPECT_EQ(ctx.HandleGray(""), 0);
    EXPECT_TRUE(logs_->has(LogLevel::Error, "The parameter userid is null and will not be processed."));
    // With no central document, the check logs one known line as soon as it really runs; the test
    // uses that line as its marker.
    central_->document = false;
    // Poses as a running check. HandleGray() still returns 1 at once and leaves the waiting to a
    // task.
    sw_->grayHandleStatus().store(1);
    EXPECT_EQ(ctx.HandleGray("u1"), 1);
    // The task must be asleep before the clock moves, or the advance would have nobody to wake.
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(std::chrono::seconds(3));
    // A sleeper after three virtual seconds shows that the wait goes on for as long as the status
    // is 1.
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    EXPECT_FALSE(logs_->has(LogLevel::Trace, "No central file found,stop processing grayscale publish."));
    // Cleared before the clock moves, so the task finds 0 when it next wakes.
    sw_->grayHandleStatus().store(0);
    clock_->Advance(std::chrono::seconds(1));
    WaitForTasks();
    EXPECT_TRUE(logs_->has(LogLevel::Trace, "No central file found,stop processing grayscale publish."));
    EXPECT_EQ(sw_->grayHandleStatus().load(), 0);
}

TEST_F(GrayCheckTest, TheAnswerSlotHoldsOneAnswer) {
    Gray gray(sw_, "u1", 1);
    EXPECT_TRUE(gray.offerChoice("YES"));
    // A second answer is refused, not swapped in, until takeChoice() empties the slot. The text
    // comes back in the case it was given.
    EXPECT_FALSE(gray.offerChoice("no"));
    EXPECT_EQ(gray.takeChoice(), "YES");
    EXPECT_TRUE(gray.offerChoice("no"));
}

TEST_F(GrayCheckTest, ProgressArrivesWhileTheBundleStreams) {
    // download() runs on the test's own thread, which leaves nobody to move the clock by hand if
    // it sleeps.
    clock_->SetAutoAdvance(true);
    server_.start();
    serveCentral();
    std::string bundle(64 * 1024, 'b');
    std::string seenMidway;
    // Runs on the server's thread while download() is still busy. It returns true even if the wait
    // gave up, so a missing report shows as a wrong seenMidway and not as a broken body.
    serveBundle(bundle, [&] {
        // The second half goes out only once the client has reported the first.
        zevtest::WaitUntil([&] { return progress() == "50"; });
        seenMidway = progress();
        return true;
    });
    std::shared_ptr<Gray> gray = check(static_cast<std::int64_t>(bundle.size()));
    ASSERT_FALSE(gray->download(true));
    EXPECT_EQ(seenMidway, "50");
    EXPECT_EQ(progress(), "100");
    EXPECT_EQ(readVersion("central.dat"), "central of 2.0");
    EXPECT_EQ(readVersion("repo_main.dat"), bundle);
    EXPECT_EQ(sw_->SecureGetString("worker_newbundledir"), versionFolder().string());
    // Nothing but the two files is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(versionFolder()), fs::directory_iterator()), 2);
}

TEST_F(GrayCheckTest, AnUnknownSizeReportsZeroThenHundred) {
    clock_->SetAutoAdvance(true);
    server_.start();
    serveCentral();
    std::string bundle(32 * 1024, 'u');
    std::string seenMidway;
    server_.handle("GET", "/app/app-2.0/repo_main.dat", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked body carries no length, and check(0) gives none either, so no percentage can
        // be worked out on the way.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                return sink.write(bundle.data(), bundle.size() / 2);
            }
            seenMidway = progress();
            sink.write(bundle.data() + offset, bundle.size() - offset);
            // Ends the chunked body; without it httplib would ask the provider for more.
            sink.done();
            return true;
        });
    });
    // Seeded because the handler does not wait for the client here: the midway read may come
    // before the first report.
    sw_->EnvSet("worker_downloadpers", "0");
    std::shared_ptr<Gray> gray = check(0);
    ASSERT_FALSE(gray->download(true));
    EXPECT_EQ(seenMidway, "0");
    EXPECT_EQ(progress(), "100");
    EXPECT_EQ(readVersion("repo_main.dat"), bundle);
    EXPECT_TRUE(logs_->hasPart(LogLevel::Trace, "Use grayscale rule repo bundle sizes: "));
}

TEST_F(GrayCheckTest, ARetryAfterABrokenBodyStartsTheFileAgain) {
    clock_->SetAutoAdvance(true);
    server_.start();
    serveCentral();
    // Different letters in the two halves expose a retry that appends: it would leave 4096 x, then
    // the whole bundle, 12288 bytes in place of 8192.
    std::string bundle = std::string(4096, 'x') + std::string(4096, 'y');
    serveBundle(bundle, nullptr, 1);
    std::shared_ptr<Gray> gray = check(static_cast<std::int64_t>(bundle.size()));
    ASSERT_FALSE(gray->download(true));
    EXPECT_EQ(readVersion("repo_main.dat"), bundle);
}

TEST_F(GrayCheckTest, ABodyThatKeepsBreakingRemovesTheVersionFolder) {
    clock_->SetAutoAdvance(true);
    server_.start();
    serveCentral();
    // The ten broken answers must be at least as many as the tries download() makes, or a later
    // try would succeed.
    serveBundle(std::string(8192, 'z'), nullptr, 10);
    std::shared_ptr<Gray> gray = check(8192);
    EXPECT_TRUE(gray->download(true));
    EXPECT_FALSE(fs::exists(versionFolder()));
    EXPECT_EQ(sw_->SecureGetString("worker_newbundledir"), "");
}

TEST_F(GrayCheckTest, FailedRequestsAreTheirStatus) {
    clock_->SetAutoAdvance(true);
    server_.start();
    std::shared_ptr<Gray> gray = check(10);
    // Neither file is served yet. The central file is asked for first, and its failure carries the
    // "request central" prefix; once it is served, the bundle's bare status comes through.
    EXPECT_EQ(gray->download(true).Message(), "request central 404 Not Found");
    serveCentral();
    EXPECT_EQ(gray->download(true).Message(), "404 Not Found");
    EXPECT_FALSE(fs::exists(versionFolder() / "repo_main.dat"));
    // A version whose two URLs name one file is refused before anything is written.
    gray->bundlerepo_url = gray->new_centralurl;
    EXPECT_TRUE(gray->download(true));
}

} // namespace
} // namespace worker
