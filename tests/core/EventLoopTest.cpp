// The host event loop over a scripted event source: which command does what, and on which thread;
// the error questions with and without the host's hook; the web rewrite; the stage stack surgery of
// ReplaceStage, FinishStage and RestartApp; the first-stage timing; the gray events.
#include "core/facade/ZEVSingleClass.h"
#include "core/loop/ZEVHostEventLoop.h"
#include "core/router/ZEVRouter.h"
#include "core/startup/ZEVEngine.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "tests/core/ScriptedEventSource.h"
#include "tests/core/StageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace zevcoretest {
namespace {

using Strings = std::vector<std::string>;

// Runs the real loop on a background thread over a scripted source, while the test thread is the
// main thread and runs main-queue work when it pumps. Actions leave a record with the name of the
// thread they ran on.
class EventLoopTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        ZEVEngine::resetForTesting();
        ZEVHostEventLoop::resetSeamsForTesting();
        facade_ = ZEVSingleClass::getInstance();
        navigation_ = showNavigation(ZEVRouter::sharedRouter());
        // Both modules open the same test page, so the cases differ by the module name alone and
        // not by page behaviour.
        ZEVEngine::registerModule("vell", kStagePageClass);
        ZEVEngine::registerModule("web", kStagePageClass);
        // Takes the place of a real exit, so Shutdown and the quit button leave a record and the
        // test process goes on.
        platform::Application::shared().setExitHandler(
            [this](int status) { record("exit " + std::to_string(status)); });
        environ_ = WorkerNewEnviron(nullptr);
        gray_ = platform::DispatchQueue::concurrent("GRAY");
        // The loop gets the very environ kept in the fixture, so a test can tell by pointer that
        // the gray handler received that one.
        auto loop = std::make_shared<ZEVHostEventLoop>(source_, gray_, environ_);
        platform::DispatchQueue::global()->async([this, loop] {
            // Stored before run starts, so an action on this thread can already be recognised as
            // "loop".
            loopThread_ = std::this_thread::get_id();
            loop->run();
            loopEnded_ = true;
        });
        settle();
    }
    void TearDown() override {
        // Ending the source lets run return. The wait is needed because the loop's task still
        // writes to members of this fixture; the resets follow once it can no longer touch them.
        source_->end();
        pumpUntil([this] { return loopEnded_.load(); });
        ZEVHostEventLoop::resetSeamsForTesting();
        ZEVEngine::resetForTesting();
        StageTest::TearDown();
    }

    // Hands one event to the loop and lets everything it starts finish.
    void send(WorkerEvent event) {
        // settle lets the loop thread and the queues work the event off, and finishTransitions
        // then completes the page changes this started. After send, the stack can be compared
        // directly.
        source_->push(std::move(event));
        settle();
        finishTransitions();
    }
    // Name carries the payload of several commands: the message of an error or the JSON text of a
    // gray event.
    static WorkerEvent event(const std::string& command, const std::string& name = {}) {
        WorkerEvent e;
        e.Command = command;
        e.Name = name;
        return e;
    }
    // The tag "one" yields the name "stage one", the path "/one" and the tag "one". Tests that
    // need another path set it afterwards.
    static WorkerEvent stageEvent(const std::string& command, const std::string& module, const std::string& tag,
                                  std::map<std::string, std::string> params = {}) {
        WorkerEvent e = event(command, "stage " + tag);
        e.Module = module;
        e.Path = "/" + tag;
        e.Tag = tag;
        e.context = WorkerContext(std::move(params), {}, "");
        return e;
    }
    // What happened where: "what@main", "what@loop", "what@GRAY".
    void record(const std::string& what) {
        std::string where = "other";
        // The main thread and the loop thread are known by identity. GRAY is a concurrent queue
        // without a thread of its own, so it is recognised by the label of the current queue.
        if (platform::Thread::isMainThread()) {
            where = "main";
        } else if (std::this_thread::get_id() == loopThread_) {
            where = "loop";
        } else if (auto queue = platform::DispatchQueue::current(); queue && queue->label() == "GRAY") {
            where = "GRAY";
        }
        std::lock_guard lock(recordMutex_);
        records_.push_back(what + "@" + where);
    }
    Strings takeRecords() {
        std::lock_guard lock(recordMutex_);
        Strings out = std::move(records_);
        // A moved-from vector has no promised content, so clearing it makes sure the next call
        // starts from an empty list.
        records_.clear();
        return out;
    }
    // Null both when nothing is presented and when the presented page is not an alert.
    std::shared_ptr<platform::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<platform::AlertController>(navigation_->presentedViewController());
    }
    static Strings actionTitles(const platform::AlertController& alert) {
        Strings titles;
        for (const auto& action : alert.actions()) {
            titles.push_back(action->title());
        }
        return titles;
    }

    std::shared_ptr<ScriptedEventSource> source_ = std::make_shared<ScriptedEventSource>();
    std::shared_ptr<ZEVSingleClass> facade_;
    std::shared_ptr<platform::NavigationController> navigation_;
    std::shared_ptr<WorkerEnviron> environ_;
    std::shared_ptr<platform::DispatchQueue> gray_;
    // Atomic because the loop thread writes it while record may read it from another thread.
    std::atomic<std::thread::id> loopThread_;
    std::atomic<bool> loopEnded_{false};
    std::mutex recordMutex_;
    Strings records_;
};

TEST_F(EventLoopTest, EachCommandRunsItsActionOnItsThread) {
    facade_->setNorbit_statue_get_source_error([this](const std::string& name) { record("source error " + name); });
    facade_->setRecordEventPoint(
        [this](const std::string& id, const std::string& data) { record("recordEventPoint " + id + " " + data); });
    facade_->setStartupTimePoint([this](const std::string&) { record("startupTimePoint"); });
    ZEVHostEventLoop::setTrackingHandler(
        [this](const std::shared_ptr<platform::ViewController>& top, const std::shared_ptr<WorkerEvent>& e) {
            auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(top);
            record("tracking " + e->EventID + " over " + (page ? page->stageId() : "nothing"));
        });
    ZEVHostEventLoop::setGrayHandler([this](const std::string& command, const platform::Value& map,
                                            const std::shared_ptr<WorkerEnviron>& environ) {
        // The record gains " map" when the parsed payload holds a dictionary under the command's
        // own name, and " env" when the environ is the fixture's.
        record("gray " + command + (map[command].isDictionary() ? " map" : "") + (environ == environ_ ? " env" : ""));
    });
    EXPECT_TRUE(facade_->seedDic().isDictionary());

    WorkerEvent recordEvent = event("RecordEvent");
    recordEvent.EventID = "sendTrackingData";
    recordEvent.EventData = "{}";
    WorkerEvent finishTop = event("FinishStage");
    finishTop.IsStageDelete = true;
    struct Case {
        WorkerEvent event;
        Strings records;
        Strings stack;
    };
    // The cases run in order on one navigation stack, and the last column is the stack after the
    // event, so a case cannot be moved or removed alone. A FatalError without a name reaches the
    // hook as "source_error", and the second LaunchStage brings no startupTimePoint. Shutdown
    // leaves the stack as it was because the exit is just recorded.
    const Case cases[] = {
        {event("UpdateError", "网络异常"), {"source error 网络异常@loop"}, {}},
        {event("FatalError"), {"source error source_error@loop"}, {}},
        {stageEvent("LaunchStage", "vell", "one"), {"startupTimePoint@main"}, {"one"}},
        {stageEvent("LaunchStage", "web", "two"), {}, {"one", "two"}},
        {recordEvent,
         {"recordEventPoint sendTrackingData {}@loop", "tracking sendTrackingData over two@main"},
         {"one", "two"}},
        {event("GrayRelease", R"({"GrayRelease":{"isAlert":true}})"),
         {"gray GrayRelease map env@GRAY"},
         {"one", "two"}},
        {event("GrayDownloadFinish", R"({"GrayDownloadFinish":{}})"),
         {"gray GrayDownloadFinish map env@GRAY"},
         {"one", "two"}},
        {event("GrayDownloadError", R"({"GrayDownloadError":{}})"),
         {"gray GrayDownloadError map env@GRAY"},
         {"one", "two"}},
        {finishTop, {}, {"one"}},
        {event("Reload"), {}, {"one"}},
        {event("GetChangeList"), {}, {"one"}},
        {event("Shutdown"), {"exit 0@main"}, {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.Command);
        log_->clear();
        send(c.event);
        // The loop thread and the main thread run side by side: what each did, in any order.
        Strings records = takeRecords();
        Strings expected = c.records;
        std::sort(records.begin(), records.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(records, expected);
        EXPECT_EQ(ids(*navigation_), c.stack);
        EXPECT_TRUE(logged("EVENT: Command: " + c.event.Command + ", Module: " + c.event.Module +
                           " ,  Name: " + c.event.Name + " , Path: " + c.event.Path + ",tag:" + c.event.Tag));
    }
    // The host took the last question over: it is kept for reloadSource and workerContinue.
    ASSERT_NE(facade_->event(), nullptr);
    EXPECT_EQ(facade_->event()->Command, "FatalError");
}

TEST_F(EventLoopTest, RecordEventsHookDoesNotWaitForTheMainQueue) {
    std::promise<void> hooked;
    // A promise can be fulfilled once, so this hook fits a test that sends a single RecordEvent.
    facade_->setRecordEventPoint([&hooked](const std::string&, const std::string&) { hooked.set_value(); });
    bool tracked = false;
    ZEVHostEventLoop::setTrackingHandler([&tracked](const std::shared_ptr<platform::ViewController>&,
                                                    const std::shared_ptr<WorkerEvent>&) { tracked = true; });
    source_->push(event("RecordEvent"));
    // The main loop runs only when this thread pumps it: the hook must come without it.
    EXPECT_EQ(hooked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Not a race: tracking runs on the main thread, which is this one, and it has not pumped since
    // the event was pushed.
    EXPECT_FALSE(tracked);
    settle();
    EXPECT_TRUE(tracked);
}

TEST_F(EventLoopTest, ErrorsWithoutTheHookAskTheUserAndAnswerTheWorker) {
    WorkerEvent update = event("UpdateError");
    update.eventChan = std::make_shared<worker::AnswerChannel>();
    // Receive blocks until an answer comes, so it waits on another thread while this one shows the
    // alert and presses its button. The channel is shared with the event, so the answer given
    // there arrives here.
    auto answer = std::async(std::launch::async, [channel = update.eventChan] { return channel->Receive(); });
    send(update);
    std::shared_ptr<platform::AlertController> alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "错误");
    // The event has no name, so the default text is shown; the FatalError below brings its own
    // text and shows that instead.
    EXPECT_EQ(alert->message(), "更新失败");
    EXPECT_EQ(actionTitles(*alert), (Strings{"重试", "退出"}));
    ASSERT_TRUE(platform::pressAlertAction("重试"));
    finishTransitions();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::optional<int>(worker::UpdateRetry));
    EXPECT_EQ(navigation_->presentedViewController(), nullptr);
    // Retry answers the worker and does not exit, so no exit record may appear.
    EXPECT_TRUE(takeRecords().empty());

    send(event("FatalError", "无法找到启动链，应用可能已损坏"));
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "错误");
    EXPECT_EQ(alert->message(), "无法找到启动链，应用可能已损坏");
    // A fatal error offers no retry; quitting is the one way on, and it ends in the exit handler
    // with status 0.
    EXPECT_EQ(actionTitles(*alert), (Strings{"退出"}));
    ASSERT_TRUE(platform::pressAlertAction("退出"));
    finishTransitions();
    EXPECT_EQ(takeRecords(), (Strings{"exit 0@main"}));
}

TEST_F(EventLoopTest, AQuestionTheHostTookOverIsAnsweredThroughTheEngine) {
    Strings names;
    facade_->setNorbit_statue_get_source_error([&names](const std::string& name) { names.push_back(name); });
    // One round for either answer: reloadSource must deliver UpdateRetry and workerContinue
    // UpdateContinue. A round gets its own channel, so an answer cannot be mistaken for the one
    // before.
    for (int expected : {worker::UpdateRetry, worker::UpdateContinue}) {
        WorkerEvent update = event("UpdateError", "下载失败");
        update.eventChan = std::make_shared<worker::AnswerChannel>();
        auto answer = std::async(std::launch::async, [channel = update.eventChan] { return channel->Receive(); });
        send(update);
        // With the hook set no alert is shown, so the question stays open until the engine call
        // below answers it.
        EXPECT_EQ(navigation_->presentedViewController(), nullptr);
        if (expected == worker::UpdateRetry) {
            ZEVEngine::reloadSource();
        } else {
            ZEVEngine::workerContinue();
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(answer.get(), std::optional<int>(expected));
    }
    EXPECT_EQ(names, (Strings{"下载失败", "下载失败"}));
}

TEST_F(EventLoopTest, WebStagesOnTheLoopbackAddressTakeTheWorkerSchemes) {
    struct Case {
        const char* version;
        bool portServiceWeb;
        const char* module;
        const char* path;
        const char* opened;
    };
    const Case cases[] = {
        {"16.0", false, "web", "http://127.0.0.1:8080/x", "zevhttp://127.0.0.1:8080/x"},
        {"16.0", false, "web", "https://127.0.0.1/x", "zevhttps://127.0.0.1/x"},
        {"16.0", false, "web", "http://evil.example/?u=127.0.0.1", "http://evil.example/?u=127.0.0.1"},
        {"16.0", false, "web", "http://127.0.0.1.evil.example/", "http://127.0.0.1.evil.example/"},
        {"16.0", false, "vell", "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"16.0", true, "web", "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"12.0", false, "web", "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"12.0", true, "web", "https://127.0.0.1/x", "https://127.0.0.1/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.portServiceWeb ? "port " : "schemes ") + c.module + " " +
                     c.path);
        platform::Device::current().setSystemVersion(c.version);
        facade_->setIsUsePortService_web(c.portServiceWeb);
        // A static call that needs no event, so the table is checked without opening pages.
        EXPECT_EQ(ZEVHostEventLoop::webRewrite(c.module, c.path), c.opened);
    }

    // The stage page is opened with the rewritten path.
    platform::Device::current().setSystemVersion("16.0");
    facade_->setIsUsePortService_web(false);
    WorkerEvent web = stageEvent("LaunchStage", "web", "main.home");
    web.Path = "http://127.0.0.1:8080/home.html";
    send(web);
    auto page = std::dynamic_pointer_cast<ZEVBaseViewController>(navigation_->topViewController());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->url().has_value());
    EXPECT_EQ(page->url()->absoluteString(), "zevhttp://127.0.0.1:8080/home.html");
}

TEST_F(EventLoopTest, ReplaceStageTakesThePlaceOfTheTopStage) {
    send(stageEvent("LaunchStage", "vell", "a"));
    send(stageEvent("LaunchStage", "vell", "b"));
    // Kept to compare by pointer later: the page below must be the same object, not a new page
    // with the same id.
    std::shared_ptr<platform::ViewController> bottom = navigation_->viewControllers().front();

    // A plain stack: the new stage takes the old one's place.
    send(stageEvent("ReplaceStage", "vell", "c"));
    EXPECT_EQ(ids(*navigation_), (Strings{"a", "c"}));
    EXPECT_EQ(navigation_->viewControllers().front(), bottom);
    EXPECT_FALSE(navigation_->lastChangeAnimated());

    // A transparent stage: the top stage is closed, then the new one laid over the page below.
    send(stageEvent("ReplaceStage", "vell", "clear", {{"x-transparent", "yes"}}));
    // From a, c the stage c is closed, and "clear" becomes a child of a. The stack therefore lists
    // a alone, and the new stage is looked for among its children.
    EXPECT_EQ(ids(*navigation_), (Strings{"a"}));
    ASSERT_EQ(bottom->children().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<ZEVBaseViewController>(bottom->children().front())->stageId(), "clear");

    // Over child pages: they are what is closed, then the new stage is pushed.
    send(stageEvent("ReplaceStage", "vell", "d"));
    // Page a is the top of the stack here, yet it stays: closing its child used up the
    // replacement, and d goes on top of it.
    EXPECT_TRUE(bottom->children().empty());
    EXPECT_EQ(ids(*navigation_), (Strings{"a", "d"}));

    // While a page is presented: it is what is closed, then the new stage is pushed.
    navigation_->present(std::make_shared<platform::ViewController>(), false);
    // The presentation must be complete before the event is sent, so that the loop's action finds
    // a presented page.
    finishTransitions();
    send(stageEvent("ReplaceStage", "vell", "e"));
    EXPECT_EQ(navigation_->presentedViewController(), nullptr);
    EXPECT_EQ(ids(*navigation_), (Strings{"a", "d", "e"}));
}

TEST_F(EventLoopTest, FinishStageRestartAppAndTheFirstStagesTiming) {
    Strings timings;
    facade_->setStartupTimePoint([&timings](const std::string& elapsed) { timings.push_back(elapsed); });

    // An external target is opened by the system and is not the first stage.
    WorkerEvent external = stageEvent("LaunchStage", "openext", "ext");
    // The openext module hands this address to the system and opens no page. The start-up timing
    // is therefore still open and belongs to the first real stage below.
    external.Path = "https://bank.example/offer";
    send(external);
    EXPECT_EQ(platform::Application::shared().openedURLs(), (Strings{"https://bank.example/offer"}));
    EXPECT_TRUE(timings.empty());
    EXPECT_FALSE(ZEVEngine::isStartupTime());

    for (const char* id : {"a", "b", "c", "d"}) {
        send(stageEvent("LaunchStage", "vell", id));
    }
    // Four stages are launched, but a alone reports a timing.
    EXPECT_EQ(timings.size(), 1u);
    EXPECT_TRUE(ZEVEngine::isStartupTime());

    WorkerEvent finishTop = event("FinishStage");
    // With IsStageDelete the top stage goes, so a, b, c, d becomes a, b, c. The event after it
    // names a tag instead and goes back to that stage, leaving a.
    finishTop.IsStageDelete = true;
    send(finishTop);
    EXPECT_EQ(ids(*navigation_), (Strings{"a", "b", "c"}));
    EXPECT_TRUE(navigation_->lastChangeAnimated());
    WorkerEvent finishTo = event("FinishStage");
    finishTo.Tag = "a";
    send(finishTo);
    EXPECT_EQ(ids(*navigation_), (Strings{"a"}));

    send(stageEvent("LaunchStage", "vell", "b"));
    send(stageEvent("LaunchStage", "vell", "c"));
    // Goes back to the bottom stage, from a, b, c to a. The start-up timing does not run again, so
    // the count below stays at one.
    send(event("RestartApp"));
    EXPECT_EQ(ids(*navigation_), (Strings{"a"}));
    EXPECT_EQ(timings.size(), 1u);
}

TEST_F(EventLoopTest, GrayEventsThatDoNotParseAreDropped) {
    ZEVHostEventLoop::setGrayHandler([this](const std::string& command, const platform::Value&,
                                            const std::shared_ptr<WorkerEnviron>&) { record(command); });
    // Being valid JSON is not enough: an empty object, an object keyed by another command and an
    // array that merely holds the name are dropped as well. The payload must be an object with an
    // entry under the command's own name.
    for (const char* name : {"", "{}", "not json", R"({"GrayDownloadFinish":{}})", R"(["GrayRelease"])"}) {
        SCOPED_TRACE(name);
        send(event("GrayRelease", name));
        EXPECT_TRUE(takeRecords().empty());
    }
    // The counterpart to the dropped payloads: it shows that the handler is installed and reached,
    // so the empty records above do come from the payloads.
    send(event("GrayRelease", R"({"GrayRelease":{"title":"新版本"}})"));
    EXPECT_EQ(takeRecords(), (Strings{"GrayRelease@GRAY"}));
}

} // namespace
} // namespace zevcoretest
