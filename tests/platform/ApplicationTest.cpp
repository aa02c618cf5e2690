// The application: life-cycle notifications and delegate calls in the platform's order, memory warnings,
// incoming URLs through the hand-off handlers before the delegate, the URL registry, the exit handler,
// and alert actions pressed by title.

#include "tests/platform/UiTestSupport.h"

#include "platform/foundation/Cache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using uitest::Log;
using uitest::UiTest;

// Drives the shared Application and checks what it does by comparing one ordered log. The delegate
// writes "delegate" lines, the notification observers "note" lines, the exit handler "exit" lines,
// and handlers added inside tests write their own, so a single comparison proves the order across
// sources. SetUp installs the delegate, exit handler and observers before a test body runs, and
// TearDown removes the observers. Tests read the log through take(), which also empties it, so an
// expectation covers just the steps since the last take().
class LoggingDelegate : public ApplicationDelegate {
public:
    explicit LoggingDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool willFinishLaunching(Application&, const Value&) override { return note("willFinishLaunching"); }
    bool didFinishLaunching(Application&, const Value&) override { return note("didFinishLaunching"); }
    void didBecomeActive(Application&) override { note("didBecomeActive"); }
    void willResignActive(Application&) override { note("willResignActive"); }
    void didEnterBackground(Application&) override { note("didEnterBackground"); }
    void willEnterForeground(Application&) override { note("willEnterForeground"); }
    void willTerminate(Application&) override { note("willTerminate"); }
    void didReceiveMemoryWarning(Application&) override { note("didReceiveMemoryWarning"); }
    bool openURL(Application&, const URL& url, const Value&) override {
        return note("openURL " + url.absoluteString());
    }
    bool continueUserActivity(Application&, const UserActivity& activity, RestorationHandler) override {
        return note("continue " + activity.activityType);
    }

private:
    // Returning true lets the bool overrides answer yes in the same statement that logs. The
    // incoming URL test relies on that yes.
    bool note(const std::string& line) {
        log_->push_back("delegate " + line);
        return true;
    }
    std::shared_ptr<Log> log_;
};

class ApplicationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        delegate = std::make_shared<LoggingDelegate>(log);
        Application::shared().setDelegate(delegate);
        // Recording the status instead of ending the process lets terminate() return, so the test
        // can check "exit 0" as the last line.
        Application::shared().setExitHandler([this](int status) { log->push_back("exit " + std::to_string(status)); });
        for (const char* name :
             {Application::kDidFinishLaunchingNotification, Application::kDidBecomeActiveNotification,
              Application::kWillResignActiveNotification, Application::kDidEnterBackgroundNotification,
              Application::kWillEnterForegroundNotification, Application::kWillTerminateNotification,
              Cache::kMemoryWarningNotification}) {
            // The callback captures this, so the token must be kept: an observer left registered
            // after the test would write through a dead fixture.
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, Value(), [this](const Notification& n) { log->push_back("note " + n.name); }));
        }
    }
    // Observers go before the base tear-down, the reverse of the order in SetUp.
    void TearDown() override {
        for (const auto& token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        UiTest::TearDown();
    }

    std::shared_ptr<LoggingDelegate> delegate;
    std::vector<std::shared_ptr<NotificationCenter::Token>> tokens;
};

TEST_F(ApplicationTest, LifeCycleCallsComeInThePlatformsOrder) {
    Application& app = Application::shared();
    app.finishLaunching();
    EXPECT_EQ(app.state(), Application::State::Active);
    EXPECT_EQ(take(), (Log{"delegate willFinishLaunching", "delegate didFinishLaunching",
                           "note UIApplicationDidFinishLaunchingNotification", "delegate didBecomeActive",
                           "note UIApplicationDidBecomeActiveNotification"}));
    // Leaving the active state passes through resigning first, so one call yields four lines, with
    // the delegate told before the matching notification.
    app.enterBackground();
    EXPECT_EQ(app.state(), Application::State::Background);
    EXPECT_EQ(take(), (Log{"delegate willResignActive", "note UIApplicationWillResignActiveNotification",
                           "delegate didEnterBackground", "note UIApplicationDidEnterBackgroundNotification"}));
    app.enterBackground(); // already there
    // A repeated call must be silent: neither the delegate nor the observers hear of it again.
    EXPECT_TRUE(take().empty());
    app.enterForeground();
    EXPECT_EQ(take(), (Log{"delegate willEnterForeground", "note UIApplicationWillEnterForegroundNotification",
                           "delegate didBecomeActive", "note UIApplicationDidBecomeActiveNotification"}));
    // The app is active again here, so terminating resigns first. The exit handler comes last,
    // after the delegate and observers have had their turn.
    app.terminate();
    EXPECT_EQ(take(), (Log{"delegate willResignActive", "note UIApplicationWillResignActiveNotification",
                           "delegate willTerminate", "note UIApplicationWillTerminateNotification", "exit 0"}));
}

TEST_F(ApplicationTest, MemoryWarningTellsControllersThenPostsTheCachesNotification) {
    auto a = controller("A"), b = controller("B");
    auto nav = NavigationController::create(a);
    nav->pushViewController(b, false);
    auto window = showWindow(nav);
    // Drops whatever showing the window logged, so that the next comparison holds the warning's
    // lines alone.
    take();
    Cache cache;
    cache.setObject(Value("kept"), "key");
    Application::shared().receiveMemoryWarning();
    // A is told although B was pushed on top of it, so the warning reaches the whole stack and not
    // just the visible controller.
    EXPECT_EQ(take(), (Log{"delegate didReceiveMemoryWarning", "A memoryWarning", "B memoryWarning",
                           "note UIApplicationDidReceiveMemoryWarningNotification"}));
    // The test never touches the cache after filling it: the count falls from 1 to 0 through the
    // warning alone.
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(ApplicationTest, IncomingURLsReachTheHandOffHandlersBeforeTheDelegate) {
    Application& app = Application::shared();
    app.addOpenURLHandler([this](const URL& url, const Value&) { log->push_back("handoff " + url.absoluteString()); });
    app.addUserActivityHandler([this](const UserActivity& a) { log->push_back("handoff " + a.activityType); });
    URL url = *URL::make("demo://open?x=1");
    // The hand-off handlers return nothing, so they cannot claim the URL. The true comes from the
    // delegate's openURL.
    EXPECT_TRUE(app.openURLFromSystem(url));
    EXPECT_TRUE(app.continueUserActivity({"browsing", std::nullopt, Value()}));
    EXPECT_EQ(take(), (Log{"handoff demo://open?x=1", "delegate openURL demo://open?x=1", "handoff browsing",
                           "delegate continue browsing"}));
    // Without a delegate the handlers still run, and the answer is no.
    app.setDelegate({});
    EXPECT_FALSE(app.handleOpenURLFromSystem(url));
}

TEST_F(ApplicationTest, TheURLRegistryAnswersAsScriptedAndRecords) {
    Application& app = Application::shared();
    URL web = *URL::make("https://example.test/a");
    URL wechat = *URL::make("weixin://dl/chat");
    EXPECT_TRUE(app.canOpenURL(web));
    EXPECT_FALSE(app.canOpenURL(wechat));
    std::vector<bool> results;
    app.openURL(wechat, Value(), [&](bool ok) { results.push_back(ok); });
    // The capitals are deliberate input: the scheme set as "WEIXIN" must match the URL's "weixin",
    // so schemes compare without regard to case.
    app.setSchemeOpenable("WEIXIN", true);
    EXPECT_TRUE(app.canOpenURL(wechat));
    app.openURL(wechat, Value(), [&](bool ok) { results.push_back(ok); });
    // Compared without pumping, so both completions must have run by now: false before the scheme
    // was enabled, true after.
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    // Three canOpenURL calls give three entries, the refused one included. The two openURL calls
    // add none here, and the refused open is absent from openedURLs.
    EXPECT_EQ(app.canOpenQueries(),
              (std::vector<std::string>{web.absoluteString(), wechat.absoluteString(), wechat.absoluteString()}));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{wechat.absoluteString()}));
    // The app's own settings page opens as the system's does, until a test says otherwise.
    std::optional<URL> settings = URL::make(Application::kOpenSettingsURLString);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(app.canOpenURL(*settings));
    app.setSchemeOpenable("app-settings", false);
    EXPECT_FALSE(app.canOpenURL(*settings));
}

TEST_F(ApplicationTest, AnAlertActionPressedByTitleRunsAfterTheDismissal) {
    auto page = controller("P");
    auto nav = NavigationController::create(page);
    auto window = showWindow(nav);
    auto alert = AlertController::create("错误", "更新失败");
    // Starts as true so that the final check passes only if the handler ran and found nothing
    // presented.
    bool presentedDuringHandler = true;
    alert->addAction(AlertAction::create("重试", AlertAction::Style::Default, [&](AlertAction& action) {
        log->push_back("handler " + action.title());
        presentedDuringHandler = nav->presentedViewController() != nullptr;
    }));
    alert->addAction(AlertAction::create("退出", AlertAction::Style::Cancel));
    alert->addTextField([](AlertTextField& field) { field.placeholder = "code"; });
    nav->present(alert, false);
    settle();
    take();
    EXPECT_FALSE(pressAlertAction("missing"));
    EXPECT_TRUE(pressAlertAction("重试"));
    EXPECT_FALSE(pressAlertAction("重试")); // one press per presentation
    // A successful press does not run the handler at once. The log stays empty until pumpUntil
    // lets the dismissal finish.
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(pumpUntil([&] { return !log->empty(); }));
    EXPECT_EQ(take(), (Log{"handler 重试"}));
    EXPECT_FALSE(presentedDuringHandler);
    // The alert is gone by now, so even an action that was never pressed can't be found.
    EXPECT_FALSE(pressAlertAction("退出"));
    // Asserted before indexing, since the next line reads element 0. The field and its placeholder
    // outlive the dismissal because the test still holds the alert.
    ASSERT_EQ(alert->textFields().size(), 1u);
    EXPECT_EQ(alert->textFields()[0]->placeholder, "code");
}

} // namespace
} // namespace platform
