/*
 * Checks the facts an application reads from its surroundings: cached objects, dates, device,
 * screen, locale and network addresses. Most of these sit behind process-wide objects, so a test
 * that changes one puts it back before it ends, or the change would leak into the next test.
 * Changes are observed through the default notification center, whose handlers write to vectors
 * local to the test. Each such observer is therefore removed by its token before the test returns,
 * and before the final reset where there is one.
 */
#include "platform/foundation/Cache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/VirtualClock.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <thread>

namespace platform {
namespace {

TEST(CacheTest, EvictsLeastRecentlyUsedPastItsLimits) {
    Cache cache;
    cache.setCountLimit(3);
    cache.setObject(Value(1), "a");
    cache.setObject(Value(2), "b");
    cache.setObject(Value(3), "c");
    // A read counts as a use: the order from oldest becomes b, c, a, so adding d past the limit of
    // 3 drops b.
    EXPECT_EQ(cache.objectForKey("a"), Value(1)) << "a is now the most recently used";
    cache.setObject(Value(4), "d");
    EXPECT_EQ(cache.objectForKey("b"), Value());
    EXPECT_EQ(cache.count(), 3u);

    Cache sized;
    sized.setTotalCostLimit(100);
    sized.setObject(Value("x"), "x", 60);
    sized.setObject(Value("y"), "y", 30);
    // 60 + 30 is 90; the replacement takes off 60 and adds 50, giving 80. It also makes x newer
    // than y, so y is the one to go when z brings the total to 120.
    sized.setObject(Value("x2"), "x", 50); // a replacement gives its old cost back
    EXPECT_EQ(sized.totalCost(), 80u);
    sized.setObject(Value("z"), "z", 40);
    EXPECT_EQ(sized.objectForKey("y"), Value()) << "the least recently used goes first";
    EXPECT_EQ(sized.objectForKey("x"), Value("x2"));
    EXPECT_EQ(sized.totalCost(), 90u);
    sized.setObject(Value("huge"), "huge", 101);
    EXPECT_EQ(sized.objectForKey("huge"), Value()) << "an entry over the limit by itself is not kept";
    EXPECT_EQ(sized.count(), 2u) << "and pushes nothing out";
    // x (50) and z (40) are left, and the lookup of x above made z the older. Lowering the limit
    // evicts at once: without z the total is 50, which fits in 55.
    sized.setTotalCostLimit(55);
    EXPECT_EQ(sized.count(), 1u);
}

TEST(CacheTest, MemoryWarningEmptiesEveryCacheAndCachesAreThreadSafe) {
    Cache cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes 50 keys of its own, 0–49, 1000–1049 and so on, which makes
                // the 200 counted below. The lookups all go to the first thread's keys, so reads
                // and writes of the same entries overlap.
                cache.setObject(Value(i), std::to_string(t * 1000 + i % 50), 1);
                cache.objectForKey(std::to_string(i % 50));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(cache.count(), 200u);
    {
        // This cache is destroyed before the warning is posted, so the post must not reach it any
        // more.
        Cache gone;
        gone.setObject(Value(1), "k");
    }
    NotificationCenter::defaultCenter().post(Cache::kMemoryWarningNotification);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(DateFormatterTest, FormatsAndParsesInAPinnedZone) {
    const double date = 1767242096.789; // 2026-01-01 04:34:56.789 UTC
    struct Case {
        const char* pattern;
        const char* zone;
        const char* text;
    };
    // One instant in several zones: Shanghai is 8 hours ahead of UTC, so 04:34 reads 12:34; New
    // York in January is 5 behind, so it reads 23:34 of the day before.
    const Case cases[] = {
        {"yyyy-MM-dd", "Asia/Shanghai", "2026-01-01"},
        {"HH:mm", "Asia/Shanghai", "12:34"},
        {"HH:mm", "America/New_York", "23:34"},
        {"yyyy-MM-dd HH:mm:ss", "UTC", "2026-01-01 04:34:56"},
        {"yyyyMMddHHmmssSSS", "Asia/Shanghai", "20260101123456789"},
    };
    for (const auto& c : cases) {
        DateFormatter formatter(c.pattern);
        ASSERT_TRUE(formatter.setTimeZone(c.zone));
        EXPECT_EQ(formatter.stringFromDate(date), c.text) << c.pattern << " " << c.zone;
    }
    DateFormatter full("yyyyMMddHHmmssSSS");
    full.setTimeZone("Asia/Shanghai");
    EXPECT_DOUBLE_EQ(*full.dateFromString("20260101123456789"), date);
    DateFormatter day("yyyy-MM-dd");
    day.setTimeZone("Asia/Shanghai");
    // With no time in the pattern the result is midnight in the formatter's zone, 8 hours (28800
    // s) before midnight UTC at 1767225600.
    EXPECT_EQ(day.dateFromString("2026-01-01"), 1767196800.0);
    // The whole text must match the pattern and name a real day: 30 February is refused, not
    // rolled over into March, and trailing text is not ignored.
    for (const char* bad : {"2026-13-01", "2026/01/01", "2026-01-01x", "", "2026-02-30"}) {
        EXPECT_EQ(day.dateFromString(bad), std::nullopt) << bad;
    }
    // An unknown zone is reported by the return value and leaves the earlier zone in force.
    EXPECT_FALSE(day.setTimeZone("Nowhere/Special"));
    EXPECT_EQ(day.timeZone(), "Asia/Shanghai");

    auto clock = std::make_shared<VirtualClock>();
    Clock::setCurrent(clock);
    DateFormatter now("yyyy-MM-dd HH:mm:ss");
    now.setTimeZone("UTC");
    // The virtual clock starts at midnight UTC on 2026-01-01, so 61 seconds later reads 00:01:01.
    clock->advanceBy(61);
    EXPECT_EQ(now.stringFromNow(), "2026-01-01 00:01:01");
    // The current clock is global; left in place, this one would go on serving later tests.
    Clock::setCurrent(nullptr);
}

TEST(DeviceTest, FactsDefaultToAModernPhoneAndCanBeSet) {
    Device& device = Device::current();
    device.reset();
    EXPECT_EQ(device.systemVersion(), "16.0");
    EXPECT_TRUE(device.isSystemVersionAtLeast("13"));
    EXPECT_TRUE(device.isSystemVersionAtLeast("10.2"));
    // Missing parts count as 0: 16.0 is compared as 16.0.0, which is below 16.0.1, and 13.0 equals
    // 13.
    EXPECT_FALSE(device.isSystemVersionAtLeast("16.0.1"));
    EXPECT_EQ(device.idiom(), Device::Idiom::Phone);
    struct utsname name;
    ASSERT_EQ(::uname(&name), 0);
    EXPECT_EQ(device.machine(), name.machine);
    EXPECT_EQ(device.identifierForVendor().size(), 36u);
    EXPECT_EQ(device.identifierForVendor(), device.identifierForVendor());
    EXPECT_GE(device.processorCount(), 1);
    // Parts compare as numbers, not as text, where "10.10" would sort before "10.2".
    EXPECT_EQ(Device::compareVersions("10.10", "10.2"), 1);
    EXPECT_EQ(Device::compareVersions("12.4", "13"), -1);
    EXPECT_EQ(Device::compareVersions("13.0", "13"), 0);

    std::vector<Value> changes;
    auto token = NotificationCenter::defaultCenter().addObserver(
        Device::kInterfaceStyleDidChangeNotification, Value(),
        [&](const Notification& n) { changes.push_back(n.userInfo["style"]); });
    device.setInterfaceStyle(Device::InterfaceStyle::Dark);
    device.setInterfaceStyle(Device::InterfaceStyle::Dark);
    EXPECT_EQ(changes, std::vector<Value>{Value(2)}) << "only a change is posted";
    // The handler holds a reference to the local vector, so it must be gone before a later style
    // change could call it.
    NotificationCenter::defaultCenter().removeObserver(token);
    device.setSystemVersion("12.4");
    EXPECT_FALSE(device.isSystemVersionAtLeast("13.0"));
    device.reset();
}

TEST(DeviceTest, OrientationPostsOncePerChangeOnlyWhileGenerating) {
    using Orientation = Device::Orientation;
    Device& device = Device::current();
    device.reset();
    EXPECT_EQ(device.orientation(), Orientation::Unknown);
    std::vector<Orientation> heard;
    auto token = NotificationCenter::defaultCenter().addObserver(
        Device::kOrientationDidChangeNotification, Value(),
        [&](const Notification&) { heard.push_back(device.orientation()); });
    // The value is stored even though no one is told, so a reader that asks later still gets it.
    device.setOrientation(Orientation::Portrait);
    EXPECT_TRUE(heard.empty()) << "nothing is posted before anyone asks";
    EXPECT_EQ(device.orientation(), Orientation::Portrait);

    // Two begins need two ends: after the first end FaceUp is still posted, after the second the
    // count is 0.
    device.beginGeneratingDeviceOrientationNotifications();
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(Orientation::LandscapeLeft);
    device.setOrientation(Orientation::LandscapeLeft);
    device.endGeneratingDeviceOrientationNotifications();
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications()) << "begins and ends are counted";
    device.setOrientation(Orientation::FaceUp);
    device.endGeneratingDeviceOrientationNotifications();
    // Were the count to fall to -1, the next begin would only bring it back to 0 and
    // PortraitUpsideDown would go unheard.
    device.endGeneratingDeviceOrientationNotifications(); // one too many: ignored
    device.setOrientation(Orientation::Portrait);
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(Orientation::PortraitUpsideDown);
    EXPECT_EQ(heard, (std::vector<Orientation>{Orientation::LandscapeLeft, Orientation::FaceUp,
                                               Orientation::PortraitUpsideDown}));
    NotificationCenter::defaultCenter().removeObserver(token);
    // One begin is still open here; the reset has to clear the count as well as the orientation.
    device.reset();
    EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());
}

TEST(ScreenTest, PostsCaptureAndScreenshotNotifications) {
    Screen& screen = Screen::main();
    screen.reset();
    EXPECT_EQ(screen.bounds(), (Screen::Size{375, 812}));
    EXPECT_EQ(screen.scale(), 3.0);
    std::vector<std::string> posted;
    auto observe = [&](const char* name) {
        return NotificationCenter::defaultCenter().addObserver(
            name, Value(), [&](const Notification& n) { posted.push_back(n.name); });
    };
    auto captured = observe(Screen::kCapturedDidChangeNotification);
    auto screenshot = observe(Screen::kUserDidTakeScreenshotNotification);
    // The second call changes nothing and posts nothing. Start and end of capture post the same
    // name, so an observer has to read isCaptured() to tell them apart.
    screen.setCaptured(true);
    screen.setCaptured(true);
    EXPECT_TRUE(screen.isCaptured());
    screen.simulateScreenshot();
    screen.setCaptured(false);
    EXPECT_EQ(posted, (std::vector<std::string>{Screen::kCapturedDidChangeNotification,
                                                Screen::kUserDidTakeScreenshotNotification,
                                                Screen::kCapturedDidChangeNotification}));
    NotificationCenter::defaultCenter().removeObserver(captured);
    NotificationCenter::defaultCenter().removeObserver(screenshot);
    // Brightness is held to at most 1.
    screen.setBrightness(1.5);
    EXPECT_EQ(screen.brightness(), 1.0);
    screen.setBounds({768, 1024});
    screen.setScale(2);
    EXPECT_EQ(screen.bounds().width, 768);
    screen.reset();
}

TEST(LocaleTest, LocaleAndNetworkInterfaces) {
    EXPECT_EQ(Locale::current().identifier(), "en_US");
    // The identifier's parts are split at underscores into language, script and region, while the
    // preferred languages below are written with hyphens.
    Locale chinese("zh_Hans_CN");
    EXPECT_EQ(chinese.languageCode(), "zh");
    EXPECT_EQ(chinese.scriptCode(), "Hans");
    EXPECT_EQ(chinese.regionCode(), "CN");
    Locale::setPreferredLanguages({"zh-Hans-CN", "en-US"});
    EXPECT_EQ(Locale::preferredLanguages().front(), "zh-Hans-CN");
    Locale::setPreferredLanguages({"en-US"});

    bool loopback = false;
    for (const auto& address : NetworkInterfaces::addresses()) {
        // Relies on the real interfaces of the machine running the test, which must have its IPv4
        // loopback up.
        loopback = loopback || (address.address == "127.0.0.1" && address.isUp);
    }
    EXPECT_TRUE(loopback);
    std::vector<NetworkAddress> fixed = {{"en0", NetworkAddress::Family::IPv4, "192.0.2.7", true}};
    NetworkInterfaces::replace(fixed);
    EXPECT_EQ(NetworkInterfaces::addresses(), fixed);
    // Passing nullopt ends the replacement, so later callers no longer get the made-up list.
    NetworkInterfaces::replace(std::nullopt);
    EXPECT_NE(NetworkInterfaces::addresses(), fixed);
}

} // namespace
} // namespace platform
