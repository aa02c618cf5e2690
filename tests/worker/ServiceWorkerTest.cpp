// Creation, Startup, RestartApp, Shutdown, FatalError, sleep and wake-up of the service worker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "tests/support/worker/VirtualClock.h"
#include "tests/worker/WorkerFakes.h"
#include "worker/base/Codec.h"
#include "worker/base/Task.h"
#include "worker/crypto/FileCipher.h"
#include "worker/crypto/WorkerKey.h"
#include "worker/http/Clients.h"
#include "worker/registry/Registry.h"
#include "worker/runtime/Runtime.h"
#include "worker/store/SecureStore.h"
#include "worker/sw/DefaultParts.h"
#include "worker/sw/ServiceWorker.h"

namespace {

using worker::LogLevel;
using workertest::FakeCentral;

// Builds service workers from replaceable parts and checks what creation, startup, restart,
// shutdown and sleep leave behind. A test first adjusts parts, env and the fakes, then calls
// Create, which puts the parts into the process-wide Runtime and runs the creation steps at once.
// Commands such as Startup put events on the runtime's queue, and a test reads them back through
// the recording host once that host is draining. Because the runtime keeps one worker at a time, a
// test that wants another one has to reset it first. Background steps are waited for with
// WaitForTasks before their results are compared.
class ServiceWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before anything else: a worker left in the runtime would be handed back
        // by NewServiceWorker in place of a new one built from this test's parts.
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        host = std::make_shared<zevtest::RecordingHost>();
        central = std::make_shared<FakeCentral>();
        secure = std::make_shared<workertest::MemorySecure>();
        env = worker::NewEnviron(host);
        env->SetEnv("CacheDir", tmp.str() + "cache");
        // The lambdas read the members when they are called, not now, so a test can replace secure
        // or central after SetUp and the next creation picks up the new object.
        parts.newSecureStore = [this](worker::ServiceWorker&) { return secure; };
        parts.newCentral = [this](worker::ServiceWorker&) { return central; };
    }
    void TearDown() override {
        // Draining stops and background tasks finish while the log capture and the runtime are
        // still in place. Resetting earlier would let a late task run against a runtime that no
        // longer belongs to this test.
        host->stopDraining();
        worker::WaitForTasks();
        logs.reset();
        worker::Runtime::ResetForTest();
        worker::Clients::ResetForTest();
    }

    // Parts reach the runtime only here, and creation uses them immediately, so changes to parts
    // have to be made before this call.
    std::shared_ptr<worker::ServiceWorker> Create() {
        worker::Runtime::Get().setParts(parts);
        return worker::NewServiceWorker(env);
    }

    zevtest::TempDir tmp;
    std::unique_ptr<zevtest::LogCapture> logs;
    std::shared_ptr<zevtest::RecordingHost> host;
    std::shared_ptr<FakeCentral> central;
    std::shared_ptr<workertest::MemorySecure> secure;
    std::shared_ptr<worker::Environ> env;
    worker::WorkerParts parts;
};

TEST_F(ServiceWorkerTest, SecondCreationReturnsTheFirstWorker) {
    auto first = Create();
    auto other = worker::NewEnviron(nullptr);
    // A folder unlike the fixture's makes it visible if the second environment were taken over in
    // any way.
    other->SetEnv("CacheDir", "/elsewhere");
    auto second = worker::NewServiceWorker(other);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(logs->has(LogLevel::Error, "ServiceWorker is already initialized，Please do not repeat the call"));
    // The second environment is ignored.
    EXPECT_EQ(worker::Runtime::Get().cacheDir(), tmp.str() + "cache/");
    EXPECT_EQ(second->environ(), env);
}

TEST_F(ServiceWorkerTest, CreationRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    std::mutex mutex;
    // Steps may be recorded from background tasks as well as from the creating thread, hence the
    // lock around the shared list.
    auto step = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        steps.push_back(name);
    };
    // Stored before creation so that the worker can read it back. It explains the two registry
    // entries below: the first load happens before there is a secure store and sees an empty env,
    // the second happens after it and sees "uat".
    secure->SetKeyString("__Env", "uat", worker::AES_CFB);
    parts.storageLogger = [&](const std::shared_ptr<worker::Environ>&) { step("log"); };
    parts.newRegistry = [&](worker::ServiceWorker& sw) {
        step("registry env=" + sw.environ()->GetEnv("env"));
        // A null registry is accepted: creation carries on with the remaining steps.
        return nullptr;
    };
    parts.newSecureStore = [&](worker::ServiceWorker&) {
        step("secure");
        return secure;
    };
    parts.applyClientSettings = [&](worker::ServiceWorker&) { step("clients"); };
    parts.newCentral = [&](worker::ServiceWorker&) {
        // Recording the switch here shows that usePortService from the environment has already
        // reached the runtime when the central is built.
        step("central port=" + worker::Runtime::Get().portSwitch());
        return central;
    };
    parts.retryingPost = [&](const std::string& url, const worker::Headers&, const std::string&) {
        step("device record " + url);
        return worker::Result<worker::PostAnswer>{{200, "200 OK", "{}"}, {}};
    };
    parts.handleLog = [&](worker::ServiceWorker&) { step("log retention"); };
    // The device record depends on a gateway being set; the next test leaves it out and expects no
    // post. The record itself goes to the loopback port of "main", 4321, not to the gateway
    // address.
    central->gateway = "https://gw.test/";
    central->addRepo("main", 4321);
    env->SetEnv("usePortService", "true");
    auto sw = Create();
    // Without this wait the list could be compared before the last steps have been added.
    worker::WaitForTasks();
    const std::vector<std::string> want = {"log",
                                           "registry env=",
                                           "secure",
                                           "registry env=uat",
                                           "clients",
                                           "central port=true",
                                           "device record http://127.0.0.1:4321/__internal/devicerecored",
                                           "log retention"};
    EXPECT_EQ(steps, want);
    EXPECT_TRUE(logs->has(LogLevel::Log, "Starting Service Worker..."));
    EXPECT_TRUE(logs->has(LogLevel::Log, "Build 663"));
    // The own proxy reserved a loopback address.
    EXPECT_EQ(sw->ProxyGetHost(), "127.0.0.1");
    // The port is picked at run time, so the address is checked against the port the worker
    // reports, not a fixed number.
    EXPECT_EQ(sw->ProxyGetAddress(), "127.0.0.1:" + std::to_string(sw->ProxyGetPort()));
    EXPECT_EQ(sw->proxy()->proxyType, worker::ProxyTypeTransactional);
}

TEST_F(ServiceWorkerTest, NoGatewayNoDeviceRecordAndUnsetStepsAreSkipped) {
    bool recorded = false;
    parts.retryingPost = [&](const std::string&, const worker::Headers&, const std::string&) {
        recorded = true;
        return worker::Result<worker::PostAnswer>{};
    };
    central->addRepo("main", 4321);
    auto sw = Create();
    EXPECT_FALSE(recorded);
    // With every step unset the worker still comes up.
    worker::WaitForTasks();
    // The first worker has to leave the runtime, or the call below would return it and the empty
    // parts would never be tried.
    worker::Runtime::ResetForTest();
    worker::Runtime::Get().setParts({});
    logs = std::make_unique<zevtest::LogCapture>();
    auto bare = worker::NewServiceWorker(worker::NewEnviron(nullptr));
    ASSERT_NE(bare, nullptr);
    // With no central the lookup yields an empty string instead of failing.
    EXPECT_EQ(bare->GetCentralString("hosts"), "");
    EXPECT_TRUE(logs->has(LogLevel::Log, "Starting Service Worker..."));
}

TEST_F(ServiceWorkerTest, DefaultPartsOpenRegistryStoresClientsAndLogs) {
    // The registry names a secure-store key of its own and a time-out of 30 s.
    worker::Bytes storeKey(16, 0x5a);
    std::string registry = R"({"central_url":"https://central.test/c.dat","securestore_key":")" +
                           worker::Base64StdEncode(storeKey) + R"(","time_out":30})";
    // The file is encrypted with the worker's default key because the registry has to be readable
    // before the store key it carries is known. It sits in the assets folder below BundleDir,
    // where the default parts look for it.
    tmp.write("bundle/assets/registry.dat", worker::ByteToStr(worker::Encrypter("aes256cfb", worker::WorkerDefaultKey(),
                                                                                worker::StrToByte(registry))));
    env->SetEnv("BundleDir", tmp.str() + "bundle");
    env->SetEnv("DataDir", tmp.str() + "data");
    central->strings["logdays"] = "3";
    // This replaces the fixture's whole set, the in-memory secure store included, so the real
    // registry, store, client and log steps run. Only the central is swapped back for the fake.
    parts = worker::DefaultWorkerParts();
    parts.newCentral = [this](worker::ServiceWorker&) { return central; };
    auto sw = Create();
    worker::WaitForTasks(); // the log retention ends once it has read "logdays"

    ASSERT_NE(sw->registry(), nullptr);
    EXPECT_EQ(sw->registry()->central_url, "https://central.test/c.dat");
    // The registry's time_out of 30 reaches this client as seconds, while netClient1 is expected
    // at 16 s regardless of it.
    EXPECT_EQ(worker::Clients::Get().RSAClient.timeout(), std::chrono::seconds(30));
    EXPECT_EQ(worker::Clients::Get().netClient1.timeout(), std::chrono::seconds(16));
    // The secure store is under the registry's key.
    sw->SecureSetString("k", "v");
    // A second store, opened with the raw key on the same data folder, can read the value only if
    // the worker decoded the Base64 key from the registry and wrote the value to disk under it.
    worker::SecureStore other(sw, storeKey, tmp.str() + "data/");
    EXPECT_EQ(other.GetKeyString("k", worker::AES_CFB), "v");
    // Today's log file was opened and holds the creation's records.
    bool haveLogFile = false;
    // The iterator throws when the folder does not exist, so a log folder that was never created
    // fails the test as well.
    for (const auto& entry : std::filesystem::directory_iterator(tmp / "data/logs")) {
        haveLogFile = haveLogFile || (entry.path().extension() == ".dat" && entry.file_size() > 0);
    }
    EXPECT_TRUE(haveLogFile);
    EXPECT_EQ(worker::Runtime::Get().queue()->Size(), 0u) << "no fatal error with a registry in place";
}

TEST_F(ServiceWorkerTest, RebuildCacheFlag) {
    struct Case {
        const char* flag;
        bool rootCache;
        bool emptied;
    };
    // Only the exact, lower-case "yes" asks for a rebuild, so "YES" leaves the files alone. The
    // last case asks for one with no cache folder set, which must not delete anything.
    const Case cases[] = {{"yes", false, true}, {"no", false, false}, {"YES", false, false}, {"yes", true, false}};
    for (const Case& c : cases) {
        // The flag is read during creation, so every case needs its own runtime, log capture and
        // secure store.
        worker::WaitForTasks();
        worker::Runtime::ResetForTest();
        logs = std::make_unique<zevtest::LogCapture>();
        secure = std::make_shared<workertest::MemorySecure>();
        secure->SetKeyString("__RebuildCache", c.flag, worker::AES_CFB);
        // Written anew in each round, since the first case deletes it.
        tmp.write("cache/repos/main/a.dat", "x");
        env = worker::NewEnviron(nullptr);
        env->SetEnv("CacheDir", c.rootCache ? "" : tmp.str() + "cache");
        auto sw = Create();
        bool present = std::filesystem::exists(tmp / "cache/repos/main/a.dat");
        EXPECT_EQ(present, !c.emptied) << c.flag;
        EXPECT_TRUE(std::filesystem::is_directory(tmp / "cache")) << c.flag;
        bool isYes = std::string(c.flag) == "yes";
        // A "yes" is used up even when the deletion was refused, so the request does not come back
        // at the next creation. Other values stay as they were stored.
        EXPECT_EQ(secure->GetKeyString("__RebuildCache", worker::AES_CFB), isYes ? "" : c.flag);
        EXPECT_EQ(logs->has(LogLevel::Trace, "Rebuilding cache from bundle..."), isYes);
        // An unset cache folder ("/") is never deleted; the fault is logged.
        EXPECT_EQ(logs->hasPart(LogLevel::Error, "CacheDir"), c.rootCache);
    }
}

TEST_F(ServiceWorkerTest, StartupWaitsForTheCentralDocumentThenLaunchesTheFirstStage) {
    auto clock = std::make_shared<zevtest::VirtualClock>();
    // Startup's waiting goes through the runtime's clock, so with a virtual one the test decides
    // when time passes.
    worker::Runtime::Get().setClock(clock);
    central->document = false;
    // Two stages, to show that only the first is launched: one event arrives and the navigation
    // depth ends at 1.
    central->chain = {FakeCentral::Stage("main", "login", "登录"), FakeCentral::Stage("main", "home", "首页")};
    auto sw = Create();
    host->startDraining();
    // Startup blocks until the central document is there, so it needs a thread of its own while
    // the test changes the fake.
    std::thread starter([&] { sw->Startup(); });
    // Once a sleeper is registered, Startup is known to have found no document and to be waiting.
    // Checking chainStarted earlier would prove nothing.
    ASSERT_TRUE(clock->WaitForSleepers(1));
    EXPECT_EQ(sw->chainStarted(), 0);
    // The document is made available before time moves, so the look that follows the sleep finds
    // it; 10 ms of virtual time are enough to end that sleep.
    central->document = true;
    clock->Advance(std::chrono::milliseconds(10));
    starter.join();
    ASSERT_TRUE(host->waitForEvents(1));
    worker::Event launched = host->events().at(0);
    EXPECT_EQ(launched.Command, "LaunchStage");
    EXPECT_EQ(launched.ID, "login");
    EXPECT_EQ(launched.Name, "登录");
    // The tag joins repository and stage id with a dot: "main" and "login" give "main.login".
    EXPECT_EQ(launched.Tag, "main.login");
    EXPECT_EQ(launched.ContextGet().worker(), sw);
    EXPECT_EQ(launched.ContextGet().Extra, "extra-login");
    EXPECT_EQ(launched.ContextGet().GetParam("x-title"), "登录");
    EXPECT_EQ(central->chainAsked, std::vector<std::string>{"startup"});
    EXPECT_EQ(sw->NavigationGetDepth(), 1);
    EXPECT_EQ(sw->chainStarted(), 1);
    EXPECT_TRUE(logs->has(LogLevel::Trace, "Starting up..."));
}

TEST_F(ServiceWorkerTest, EmptyStartupChainIsFatal) {
    auto sw = Create();
    host->startDraining();
    // The fake's chain was left empty, so instead of a stage launch one FatalError event is queued
    // and the navigation stack stays empty.
    sw->Startup();
    ASSERT_TRUE(host->waitForEvents(1));
    worker::Event e = host->events().at(0);
    EXPECT_EQ(e.Command, "FatalError");
    EXPECT_EQ(e.ID, "NO_STARTUP_CHAIN");
    EXPECT_EQ(e.Name, "无法找到启动链，应用可能已损坏");
    EXPECT_EQ(e.Module, "FatalError");
    EXPECT_EQ(sw->NavigationGetDepth(), 0);
}

TEST_F(ServiceWorkerTest, RestartApp) {
    central->chain = {FakeCentral::Stage("main", "home", "首页")};
    auto sw = Create();
    // Before Startup: only the trace, nothing queued.
    sw->RestartApp();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "Restarting app..."));
    // The host is not draining yet, so an event queued by mistake would still be here to be
    // counted.
    EXPECT_EQ(worker::Runtime::Get().queue()->Size(), 0u);
    EXPECT_EQ(central->chainAsked.size(), 0u);

    host->startDraining();
    sw->Startup();
    sw->RestartApp();
    // Three events: the launch from Startup, the restart notice, then the launch that the restart
    // causes.
    ASSERT_TRUE(host->waitForEvents(3));
    auto events = host->events();
    EXPECT_EQ(host->commands(), (std::vector<std::string>{"LaunchStage", "RestartApp", "LaunchStage"}));
    EXPECT_EQ(events[1].ID, "restart");
    EXPECT_EQ(events[1].Name, "应用重启");
    EXPECT_EQ(events[1].Module, "RestartApp");
    EXPECT_EQ(events[2].Tag, "main.home");
    // The stack was emptied before the first stage was pushed again.
    EXPECT_EQ(sw->NavigationGetDepth(), 1);
}

TEST_F(ServiceWorkerTest, ShutdownAndFatalErrorEmptyTheStack) {
    central->chain = {FakeCentral::Stage("main", "home", "首页")};
    auto sw = Create();
    host->startDraining();
    sw->Startup();
    EXPECT_EQ(sw->NavigationGetDepth(), 1);
    sw->Shutdown();
    EXPECT_EQ(sw->NavigationGetDepth(), 0);
    // Starting again pushes a stage, so that FatalError has a stack to empty; after Shutdown the
    // depth was already 0.
    sw->Startup();
    sw->FatalError("E42", "出错了：请重试");
    EXPECT_EQ(sw->NavigationGetDepth(), 0);
    ASSERT_TRUE(host->waitForEvents(4));
    auto events = host->events();
    struct Want {
        const char* command;
        const char* id;
        const char* name;
        const char* module;
    };
    const Want want[] = {{"Shutdown", "shutdown", "系统关闭", "Shutdown"},
                         {"FatalError", "E42", "出错了：请重试", "FatalError"}};
    for (int i = 0; i < 2; ++i) {
        // The queue holds LaunchStage, Shutdown, LaunchStage, FatalError. The index 1 + 2 * i
        // therefore picks 1 for the shutdown and 3 for the fatal error, stepping over the
        // launches.
        const worker::Event& e = events[static_cast<size_t>(1 + 2 * i)];
        EXPECT_EQ(e.Command, want[i].command);
        EXPECT_EQ(e.ID, want[i].id);
        EXPECT_EQ(e.Name, want[i].name);
        EXPECT_EQ(e.Module, want[i].module);
        EXPECT_EQ(e.Path, "");
        EXPECT_EQ(e.Tag, "");
        EXPECT_FALSE(e.IsStageDelete);
        EXPECT_FALSE(e.eventChan);
        // Unlike a launch event, whose context gives access to the worker, these two carry none.
        EXPECT_FALSE(e.context.HasWorker());
    }
}

TEST_F(ServiceWorkerTest, SleepAndWakeup) {
    std::mutex mutex;
    std::vector<std::string> restarted;
    parts.wakeupRestart = [&](worker::Proxy& p) {
        std::lock_guard lock(mutex);
        restarted.push_back(p.repoid);
    };
    central->addRepo("main", 1001);
    central->addRepo("docs", 1002);
    auto sw = Create();

    // Waking a worker that never slept ends at the "not slept" trace, without the lifecycle
    // message.
    sw->WillWakeup();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "not slept"));
    EXPECT_FALSE(logs->has(LogLevel::Trace, "LIFECYCLE: App will wake up"));

    sw->WillSleep();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "LIFECYCLE: App will enter sleep"));
    EXPECT_TRUE(sw->slept());
    // With the repositories missing, the wake-up gives up and the worker stays marked as asleep,
    // so a later attempt can still do the whole job, as the next step shows.
    central->reposSet = false;
    sw->WillWakeup();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "w.central.repos is a null pointer"));
    EXPECT_TRUE(sw->slept());

    central->reposSet = true;
    sw->WillWakeup();
    worker::WaitForTasks();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "LIFECYCLE: App will wake up"));
    EXPECT_FALSE(sw->slept());
    // The restarts run as tasks and may finish in any order, so the names are sorted before the
    // comparison.
    std::sort(restarted.begin(), restarted.end());
    EXPECT_EQ(restarted, (std::vector<std::string>{"docs", "main"}));
}

TEST_F(ServiceWorkerTest, WakeupWithoutCentral) {
    // An unset part leaves the worker without a central. Waking up then stops at the trace and the
    // sleep mark remains.
    parts.newCentral = nullptr;
    auto sw = Create();
    sw->WillSleep();
    sw->WillWakeup();
    EXPECT_TRUE(logs->has(LogLevel::Trace, "w.central is a null pointer"));
    EXPECT_TRUE(sw->slept());
}

TEST_F(ServiceWorkerTest, DetectDeviceInfoReadsLogname) {
    const char* saved = std::getenv("LOGNAME");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    std::string keep = saved ? saved : "";
    struct Case {
        const char* logname; // nullptr: unset
        const char* os;
    };
    // The comparison is exact: "mobile" gives iOS, while "Mobile", another name or an unset
    // variable gives macOS.
    const Case cases[] = {{"mobile", "iOS"}, {"Mobile", "macOS"}, {"root", "macOS"}, {nullptr, "macOS"}};
    for (const Case& c : cases) {
        if (c.logname) {
            ::setenv("LOGNAME", c.logname, 1);
        } else {
            ::unsetenv("LOGNAME");
        }
        // Three cases expect the same macOS trace, so one left over from an earlier round would
        // hide a missing one.
        logs->clear();
        worker::detectDeviceInfo();
        EXPECT_EQ(worker::Runtime::Get().osType(), c.os);
        EXPECT_TRUE(logs->has(LogLevel::Trace, std::string("DeviceInfo: osType = ") + c.os));
    }
    // The variable belongs to the whole process, so it is put back for later tests, and one that
    // was unset becomes unset again, not empty.
    if (saved) {
        ::setenv("LOGNAME", keep.c_str(), 1);
    } else {
        ::unsetenv("LOGNAME");
    }
}

} // namespace
