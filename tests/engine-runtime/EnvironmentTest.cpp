// What page scripts see of the device: the environment dictionary, the user agent, the screen facts and
// the dark scheme; the app configuration behind them; and the pixel grid on the screen's scale.

#include "engine/runtime/base/VLPixelHelpers.h"
#include "engine/runtime/engine/VLSDKEngine.h"
#include "engine/runtime/utility/VLAppConfiguration.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Directories.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Semaphore.h"
#include "platform/foundation/Thread.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine-runtime/FakeHandlers.h"
#include "tests/support/engine-runtime/RuntimeTestBase.h"

#include <atomic>
#include <thread>

namespace {

using platform::Device;
using platform::Screen;
using platform::Value;

// Each test starts with the home directory and the main bundle pointed into a temporary directory,
// so a test that writes an Info.plist there decides what the bundle look-ups find. The tests then
// change the current device, the main screen, the app configuration or a handler and read the
// outcome back through VLUtility and VLAppConfiguration.
class EnvironmentTest : public vltest::RuntimeTestBase {
protected:
    void SetUp() override {
        RuntimeTestBase::SetUp();
        // Set after the base's set-up, so these two paths stand whatever the base does to the same
        // settings.
        platform::Directories::setHome(home_.path().string());
        // The path is only named here and no App.app is written. A test that needs bundle facts
        // writes the plist itself.
        platform::Bundle::setMainPath((home_ / "App.app").string());
    }

    // Lives as long as the fixture, so the paths handed out in SetUp stay valid through the whole
    // test.
    zevtest::TempDir home_{"vlenv"};
};

TEST_F(EnvironmentTest, TwelveEntriesOnTheDefaultPhone) {
    Value environment = VLUtility::getEnvironment();
    // Eleven of the twelve entries are checked by name below. The count also catches an entry that
    // is added or lost.
    EXPECT_EQ(environment.count(), 12u);
    EXPECT_EQ(environment["platform"].string(), "iOS");
    EXPECT_EQ(environment["osName"].string(), "iOS");
    EXPECT_EQ(environment["osVersion"].string(), "16.0");
    EXPECT_EQ(environment["vellVersion"].string(), "1.0.0");
    EXPECT_EQ(environment["deviceModel"].string(), Device::current().machine());
    // No Info.plist lies under App.app in this test, so there is no display name to find and the
    // name reads as empty text.
    EXPECT_EQ(environment["appName"].string(), "");
    // Width and height are in pixels, not points: 1125 / 3 = 375 and 2436 / 3 = 812 points at
    // scale 3.
    EXPECT_DOUBLE_EQ(environment["deviceWidth"].doubleValue(), 1125);
    EXPECT_DOUBLE_EQ(environment["deviceHeight"].doubleValue(), 2436);
    EXPECT_DOUBLE_EQ(environment["scale"].doubleValue(), 3);
    EXPECT_EQ(environment["layoutDirection"].string(), "ltr");
    EXPECT_EQ(environment["scheme"].string(), "light");
}

TEST_F(EnvironmentTest, SchemeFollowsTheSupportSwitchTheHandlerAndTheSystem) {
    struct Row {
        bool support;
        const char* systemVersion;
        int handler; // 0 none, 1 answers light, 2 does not answer
        const char* scheme;
    };
    // The system style is dark for every row, so a "light" shows which input held dark back: the
    // support switch in the second row, system version 12.4 in the third, the handler's own answer
    // in the fourth. In the last row the handler gives no answer and the system's style decides
    // again.
    const Row rows[] = {
        {true, "16.0", 0, "dark"},  {false, "16.0", 0, "light"}, {true, "12.4", 0, "light"},
        {true, "16.0", 1, "light"}, {true, "16.0", 2, "dark"},
    };
    for (const Row& row : rows) {
        // The first three rows need no handler at all, and the last two must not see each other's,
        // so each row starts from an empty factory.
        VLHandlerFactory::resetForTesting();
        Device::current().setInterfaceStyle(Device::InterfaceStyle::Dark);
        Device::current().setSystemVersion(row.systemVersion);
        // The switch keeps its value between rows, so it is set each time and not just in the row
        // that turns it off.
        VLUtility::setDarkSchemeSupportEnable(row.support);
        if (row.handler != 0) {
            // Built with true, the fake has an answer of its own, which is light as long as
            // setApplicationDark has not said otherwise. Built with false, it leaves the question
            // to the system.
            VLSDKEngine::registerHandler<VLDarkSchemeProtocol>(
                std::make_shared<vltest::FakeDarkScheme>(row.handler == 1));
        }
        Value environment = VLUtility::getEnvironmentForJSContext();
        EXPECT_EQ(environment["scheme"].string(), row.scheme) << row.systemVersion << " " << row.handler;
        // The dictionary entry and the direct query are two ways to one answer and have to agree
        // in every row.
        EXPECT_EQ(VLUtility::isEnvironmentUsingDarkScheme(), std::string(row.scheme) == "dark");
    }
}

// The handler's own answer is taken on the main thread only; another thread (the bridge thread, making a
// page's environment) reads what the main thread last published while the main thread is held on a
// semaphore, so it never waits for the main thread.
TEST_F(EnvironmentTest, OtherThreadsReadTheSchemeTheMainThreadPublishedWithoutWaitingForIt) {
    // Counts the questions that reach the handler away from the main thread and still passes on
    // the base's answer, so a question from the wrong thread shows up in the final check without
    // changing the scheme.
    class MainOnlyScheme : public vltest::FakeDarkScheme {
    public:
        MainOnlyScheme() : FakeDarkScheme(true) {}
        bool isApplicationUsingDarkScheme() override {
            askedOffMain += platform::Thread::isMainThread() ? 0 : 1;
            return FakeDarkScheme::isApplicationUsingDarkScheme();
        }
        // Atomic because a question from another thread would write it while the main thread may
        // be using the handler too.
        std::atomic<int> askedOffMain{0};
    };
    // The scheme another thread reads while this (the main) thread waits on a semaphore for it.
    auto readWhileMainIsHeld = [] {
        platform::Semaphore read(0);
        std::atomic<bool> dark{false};
        std::thread bridge([&] {
            dark.store(VLUtility::isSystemInDarkScheme());
            read.signal();
        });
        // Waiting here does not run the main run loop, so a read that needed the main thread could
        // not finish. The limit on the wait turns that into a failed expectation instead of a test
        // that hangs.
        const bool answered = read.wait(10);
        EXPECT_TRUE(answered) << "the other thread waited for the main thread";
        if (!answered) {
            // Let the hop run, so that the thread can end.
            platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                               platform::Clock::current()->mediaTime() + 1);
        }
        // The thread uses this function's locals by reference, so it has to end before they go out
        // of scope.
        bridge.join();
        return dark.load();
    };
    // Runs the main loop with a deadline of now, again and again while a source was handled: what
    // is queued gets done, and the loop returns without waiting for anything later.
    auto drainMain = [] {
        while (platform::RunLoop::main()->runMode(platform::RunLoop::kDefaultMode,
                                                  platform::Clock::current()->mediaTime()) ==
               platform::RunLoop::RunResult::HandledSource) {
        }
    };

    // With the system light, a true from the reads below can come only from the handler's
    // published answer.
    Device::current().setInterfaceStyle(Device::InterfaceStyle::Light);
    auto handler = std::make_shared<MainOnlyScheme>();
    handler->setApplicationDark(true);
    VLSDKEngine::registerHandler<VLDarkSchemeProtocol>(handler);
    // Registered after the main thread last looked: the system's style stands until the main thread has
    // taken the handler's answer, which the read asked it to.
    EXPECT_FALSE(readWhileMainIsHeld());
    // The read above left work for the main thread. Draining lets it ask the handler and publish
    // dark, which the next read then finds.
    drainMain();
    EXPECT_TRUE(readWhileMainIsHeld());

    // The answer changes; the main thread takes it when it next asks (here at engine start's publish).
    handler->setApplicationDark(false);
    // Still the published dark: a changed answer in the handler reaches other threads only after
    // the main thread has asked again.
    EXPECT_TRUE(readWhileMainIsHeld());
    VLUtility::publishDarkScheme();
    EXPECT_FALSE(readWhileMainIsHeld());
    handler->setApplicationDark(true);
    // Asked on the main thread, the call takes the handler's answer at once and publishes it, as
    // the next read from the other thread shows.
    EXPECT_TRUE(VLUtility::isSystemInDarkScheme());
    EXPECT_TRUE(readWhileMainIsHeld());
    EXPECT_EQ(VLUtility::getEnvironment()["scheme"].string(), "dark");
    EXPECT_EQ(handler->askedOffMain.load(), 0);

    // A handler without an answer of its own: the system's style, which any thread reads as it is now.
    VLSDKEngine::registerHandler<VLDarkSchemeProtocol>(std::make_shared<vltest::FakeDarkScheme>(false));
    // Neither a publish nor a drain lies between this change and the read, so the dark that comes
    // back is read live from the system.
    Device::current().setInterfaceStyle(Device::InterfaceStyle::Dark);
    EXPECT_TRUE(readWhileMainIsHeld());
}

TEST_F(EnvironmentTest, PadInLandscapeIsWiderThanHighAndPhoneNeverIs) {
    // A phone's bounds given in landscape, 812 wide and 375 high, are still reported upright, with
    // the width below the height.
    Screen::main().setBounds({812, 375});
    EXPECT_LT(VLUtility::getEnvironment()["deviceWidth"].doubleValue(),
              VLUtility::getEnvironment()["deviceHeight"].doubleValue());
    Device::current().setModel("iPad");
    Device::current().setIdiom(Device::Idiom::Pad);
    Screen::main().setBounds({1024, 768});
    Value environment = VLUtility::getEnvironment();
    // The pad keeps its landscape order: 1024 * 3 = 3072 and 768 * 3 = 2304.
    EXPECT_DOUBLE_EQ(environment["deviceWidth"].doubleValue(), 3072);
    EXPECT_DOUBLE_EQ(environment["deviceHeight"].doubleValue(), 2304);
    EXPECT_TRUE(VLUtility::deviceIsiPad());
    // The factor is the screen's width in points over 750, here about 1.365.
    EXPECT_DOUBLE_EQ(VLUtility::defaultPixelScaleFactor(), 1024.0 / 750);
}

TEST_F(EnvironmentTest, CustomEntriesComeLastAndReplaceAndTheNativePromiseNeedsAnAnswer) {
    auto config = std::make_shared<vltest::FakeConfigCenter>();
    VLSDKEngine::registerHandler<VLConfigCenterProtocol>(config);
    // Without a configured answer the entry is missing, which scripts can tell apart from false.
    EXPECT_TRUE(VLUtility::getEnvironment()["__enable_native_promise__"].isNil());
    config->set("iOS_vell_ext_config.jsfmEnableNativePromiseOnIOS11AndLater", Value("1"));
    VLSDKEngine::setCustomEnvironment(Value::dictionary({{"platform", "custom"}, {"channel", "beta"}}));
    Value environment = VLUtility::getEnvironment();
    // The configuration holds the text "1", and the environment turns it into a real boolean.
    EXPECT_TRUE(environment["__enable_native_promise__"].isBool());
    EXPECT_TRUE(environment["__enable_native_promise__"].boolValue());
    EXPECT_EQ(environment["platform"].string(), "custom");
    // Custom entries are merged after the built-in ones: "platform" is replaced, while the new
    // "channel" lands at the end of the key order.
    EXPECT_EQ(environment.asDictionary()->allKeys().back(), "channel");
    // Version 10.3 lies below the iOS 11 that the configuration key names, so the entry goes away
    // although the configured answer is still "1".
    Device::current().setSystemVersion("10.3");
    EXPECT_TRUE(VLUtility::getEnvironment()["__enable_native_promise__"].isNil());
}

TEST_F(EnvironmentTest, UserAgentIsExact) {
    Device::current().setMachine("M");
    Device::current().setSystemVersion("13.3");
    // With no app facts set, VellGroup, VellApp and 0.0.0 fill their places. The pixel size closes
    // the text.
    EXPECT_EQ(VLUtility::userAgent(), "M(iOS/13.3) VellGroup(VellApp/0.0.0) Vell/1.0.0 1125x2436");
    VLAppConfiguration::setAppGroup("Bank");
    VLAppConfiguration::setAppName("Pay");
    VLAppConfiguration::setAppVersion("2.1");
    VLAppConfiguration::setExternalUserAgent("Ext/9");
    // An empty machine name is written as UNKNOWN, and the external agent goes between the
    // engine's version and the pixel size.
    Device::current().setMachine("");
    EXPECT_EQ(VLUtility::userAgent(), "UNKNOWN(iOS/13.3) Bank(Pay/2.1) Vell/1.0.0 Ext/9 1125x2436");
}

TEST_F(EnvironmentTest, AppNameComesFromTheBundleUntilSet) {
    home_.write("App.app/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                      "<key>CFBundleDisplayName</key><string>Bundled</string>"
                                      "<key>CFBundleShortVersionString</key><string>3.4.5</string></dict></plist>\n");
    // Set again now that the plist exists, so the main bundle is taken from a directory that has
    // the file in it.
    platform::Bundle::setMainPath((home_ / "App.app").string());
    EXPECT_EQ(VLAppConfiguration::appName(), "Bundled");
    EXPECT_EQ(VLAppConfiguration::appVersion(), "3.4.5");
    // A name set by the app wins over the bundle's from here on.
    VLAppConfiguration::setAppName("Set");
    EXPECT_EQ(VLAppConfiguration::appName(), "Set");
    // The script framework's version has no source in the bundle, so it is empty until someone
    // sets it.
    EXPECT_EQ(VLAppConfiguration::JSFrameworkVersion(), "");
    VLAppConfiguration::setJSFrameworkVersion("0.9");
    EXPECT_EQ(VLAppConfiguration::JSFrameworkVersion(), "0.9");
}

TEST_F(EnvironmentTest, DebugEnvironmentNamesTheDeviceAndItsStableIdentifier) {
    Device::current().setModel("iPhone");
    Device::current().setSystemVersion("15.1");
    Value debug = VLUtility::getDebugEnvironment();
    EXPECT_EQ(debug.count(), 5u);
    EXPECT_EQ(debug["model"].string(), "iPhone:15.1");
    EXPECT_EQ(debug["name"].string(), "");
    // The identifier is asked for twice, once inside the dictionary and once directly, and must be
    // the same both times.
    EXPECT_EQ(debug["deviceId"].string(), VLUtility::getDeviceID());
}

TEST(PixelGridTest, RoundsToThirdsOnAScaleThreeScreen) {
    // The thirds below hold at scale 3 only, so any other scale ends the test here.
    ASSERT_DOUBLE_EQ(VLScreenScale(), 3);
    // 0.4 points are 1.2 pixels: up gives 2 pixels or 2/3 of a point, down gives 1 pixel or 1/3.
    EXPECT_DOUBLE_EQ(VLCeilPixelValue(0.4), 2.0 / 3);
    EXPECT_DOUBLE_EQ(VLFloorPixelValue(0.4), 1.0 / 3);
    // 0.5 points are 1.5 pixels, and a half goes away from zero: 2 pixels here, -2 for the
    // negative value below.
    EXPECT_DOUBLE_EQ(VLRoundPixelValue(0.5), 2.0 / 3);
    EXPECT_DOUBLE_EQ(VLRoundPixelValue(-0.5), -2.0 / 3);
    // 0.3 * 2 = 0.6 points, which is 1.8 pixels and lands on 2.
    EXPECT_DOUBLE_EQ(VLPixelScale(0.3, 2), 2.0 / 3);
    // The ratio is the screen's width over 750: 375 / 750 = 0.5. For the next line, 1.1 * 0.5 =
    // 0.55 points or 1.65 pixels, which lands on 2.
    EXPECT_DOUBLE_EQ(VLScreenResizeRadio(), 0.5);
    EXPECT_DOUBLE_EQ(VLPixelResize(1.1), 2.0 / 3);
    EXPECT_EQ(VLPixelFrameResize(platform::Rect(2, 4, 6, 8)), platform::Rect(1, 2, 3, 4));
    // 1.5 and 2.5 points are 4.5 and 7.5 pixels, so a resized point is halved but not put on the
    // pixel grid as a resized length is.
    EXPECT_EQ(VLPixelPointResize(platform::Point(3, 5)), platform::Point(1.5, 2.5));
}

} // namespace
