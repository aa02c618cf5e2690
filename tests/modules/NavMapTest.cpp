// The "nav-map" module from a Vue page through the real engine: the sheet of navigation apps the device
// can open, the system maps app handed both places with driving directions, and the two deep links with
// every value percent-encoded on its own, so that names reach the apps whole and add no parameter.

#include "tests/modules/MapTestSupport.h"

#include "platform/device/MapItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/testing/AlertActions.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

namespace maptest {
namespace {

using platform::Value;

// Builds the JSON text the module receives. Origin and destination are always present, while
// "mode" is written only when one is given, so a case can send a request that lacks the key
// altogether.
std::string route(const Value& origin, const Value& destination, const Value& mode) {
    Value request = Value::dictionary({{"origin", origin}, {"destination", destination}});
    // This tests for presence, not for a non-zero number: Value(0) must still be written, because
    // one case below expects it back as "t=0", while a missing mode comes back as "t=".
    if (mode) {
        request.asDictionary()->setObject(mode, "mode");
    }
    // A request that cannot be written becomes the empty text, for which no sheet is shown, so the
    // ASSERT_TRUE around openMap would stop the test there.
    return platform::Json::write(request).value_or("");
}

// One end of a route. An empty Value as the name leaves the key out, which is how the case without
// names is made.
Value end(double lat, double lon, const Value& name) {
    Value place = Value::dictionary({{"lat", lat}, {"lon", lon}});
    if (name) {
        place.asDictionary()->setObject(name, "name");
    }
    return place;
}

// Splits a query at "&" and keeps what stands before the first "=" of each part, in order: "a=1&b"
// gives "a" and "b". Nothing is decoded, so an "&" counts as a separator only if it was left
// unescaped.
std::vector<std::string> keysOf(const std::string& query) {
    std::vector<std::string> keys;
    size_t start = 0;
    // The "<=" lets the last part be taken even when it is empty: "a=1&" gives "a" and "". After
    // the last part, start is size + 1 and the loop ends.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        keys.push_back(pair.substr(0, pair.find('=')));
        start = end + 1;
    }
    return keys;
}

// Fixture for one page with the nav-map module. openMap sends a request and hands back the sheet,
// and choose presses one of its actions; the tests alternate the two, since a choice closes the
// sheet.
class NavMapTest : public MapPageTest {
protected:
    void SetUp() override {
        MapPageTest::SetUp();
        // The display name has to be on disk before the main path is set below. Its blank and
        // Chinese characters make the encoding visible in the links' "src" and
        // "sourceApplication".
        bundle_.write("Info.plist",
                      platform::PropertyList::write(Value::dictionary({{"CFBundleDisplayName", "武汉 出行"}})).value());
        // The bundle read anew, with its information dictionary.
        platform::Bundle::setMainPath(bundle_.path().string());
        // The record of openings is kept by MapItem itself and not by the fixture, so it is
        // emptied here; the tests below count on it starting at zero.
        platform::MapItem::clearRecords();
        openPage(Value::array(
            {node("page", "div", Value::dictionary(), {}, {}, Value::dictionary({{"width", 750}, {"height", 200}}))}));
    }

    // Asks for the route (the module answers nothing, so no answer is waited for) and returns the sheet
    // shown, if any.
    std::shared_ptr<platform::AlertController> openMap(const std::string& request) {
        // The request goes as one text argument, not as a dictionary, which is what lets a test
        // send broken JSON. The flush and the half second give the sheet time to be presented
        // before it is looked up.
        send("nav-map", "openMap", {Value(request)});
        flushPage();
        advanceBy(0.5);
        return std::dynamic_pointer_cast<platform::AlertController>(host_->presentedViewController());
    }

    // Keeps the order of the sheet's actions, so comparing with an expected list checks the order
    // as well as the titles.
    static std::vector<std::string> titles(const platform::AlertController& sheet) {
        std::vector<std::string> out;
        for (const auto& action : sheet.actions()) {
            out.push_back(action->title());
        }
        return out;
    }

    // Chooses the app on the sheet and returns the link it was handed (empty: none).
    std::string choose(const std::string& title) {
        // The list of opened links only grows during a test. The size before the press tells a
        // link opened by this choice from one left by an earlier choice.
        const size_t before = platform::Application::shared().openedURLs().size();
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a string.
        EXPECT_TRUE(platform::pressAlertAction(title)) << title;
        flushPage();
        advanceBy(0.5);
        const auto& opened = platform::Application::shared().openedURLs();
        return opened.size() > before ? opened.back() : std::string();
    }
};

TEST_F(NavMapTest, TheSheetOffersTheAppsTheDeviceCanOpen) {
    struct Case {
        bool baidu;
        bool gaode;
        std::vector<std::string> titles;
    };
    // The four combinations of the two schemes. Cancel and the system maps app are there in each,
    // and the other two keep their order whichever is missing.
    const std::vector<Case> cases = {
        {false, false, {"取消", "apple系统地图"}},
        {true, false, {"取消", "apple系统地图", "百度地图"}},
        {false, true, {"取消", "apple系统地图", "高德地图"}},
        {true, true, {"取消", "apple系统地图", "百度地图", "高德地图"}},
    };
    const std::string request = route(end(30.5, 114.3, "起点"), end(30.6, 114.4, "终点"), "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baidu) + std::to_string(c.gaode));
        // Both schemes are set in each round, so nothing carries over from the round before.
        platform::Application::shared().setSchemeOpenable("baidumap", c.baidu);
        platform::Application::shared().setSchemeOpenable("iosamap", c.gaode);
        auto sheet = openMap(request);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "导航跳转");
        EXPECT_EQ(sheet->preferredStyle(), platform::AlertController::Style::ActionSheet);
        EXPECT_EQ(titles(*sheet), c.titles);
        EXPECT_EQ(sheet->actions().front()->style(), platform::AlertAction::Style::Cancel);
        // Cancelling opens nothing.
        EXPECT_EQ(choose("取消"), "");
        // The sheet must be gone before the next round, or openMap could return the old one.
        EXPECT_FALSE(host_->presentedViewController());
    }
    EXPECT_TRUE(platform::MapItem::openings().empty());
}

TEST_F(NavMapTest, TheChosenAppIsHandedTheRoute) {
    platform::Application::shared().setSchemeOpenable("baidumap", true);
    platform::Application::shared().setSchemeOpenable("iosamap", true);
    // The display name from SetUp, percent-encoded as UTF-8, with its blank as "%20" and not "+".
    const std::string app = "%E6%AD%A6%E6%B1%89%20%E5%87%BA%E8%A1%8C";
    struct Case {
        const char* what;
        std::string request;
        std::string baidu;
        std::string gaode;
    };
    // The two links treat the mode differently. Baidu gets a word: "0" is driving, "1" riding, "2"
    // transit and the rest walking; the number 0 is no text, so it walks too. Gaode gets the value
    // as it came. Coordinates have six decimals in both, so 30.5825821 becomes 30.582582.
    const std::vector<Case> cases = {
        {"Chinese names with blanks, transit, a latitude of seven decimals",
         route(end(30.5825821, 114.306812, "武汉 站"), end(30.6, 114.4, "汉口站"), "2"),
         "baidumap://map/direction?origin=name:%E6%AD%A6%E6%B1%89%20%E7%AB%99%7Clatlng:30.582582,114.306812"
         "&destination=name:%E6%B1%89%E5%8F%A3%E7%AB%99%7Clatlng:30.600000,114.400000&mode=transit&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=30.582582&slon=114.306812&sname=%E6%AD%A6%E6%B1%89%20%E7%AB%99&dlat=30.600000&dlon=114.400000"
             "&dname=%E6%B1%89%E5%8F%A3%E7%AB%99&t=2"},
        {"a name with \"&\" and \"=\" arrives as one value; driving",
         route(end(1, 2, "张 三&x=1"), end(3, 4, "a|b"), "0"),
         "baidumap://map/direction?origin=name:%E5%BC%A0%20%E4%B8%89%26x%3D1%7Clatlng:1.000000,2.000000"
         "&destination=name:a%7Cb%7Clatlng:3.000000,4.000000&mode=driving&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=1.000000&slon=2.000000&sname=%E5%BC%A0%20%E4%B8%89%26x%3D1&dlat=3.000000&dlon=4.000000"
             "&dname=a%7Cb&t=0"},
        {"riding", route(end(1, 2, "a"), end(3, 4, "b"), "1"),
         "baidumap://map/direction?origin=name:a%7Clatlng:1.000000,2.000000"
         "&destination=name:b%7Clatlng:3.000000,4.000000&mode=riding&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=1.000000&slon=2.000000&sname=a&dlat=3.000000&dlon=4.000000&dname=b&t=1"},
        {"an unknown mode walks, and is passed on as written", route(end(1, 2, "a"), end(3, 4, "b"), "7"),
         "baidumap://map/direction?origin=name:a%7Clatlng:1.000000,2.000000"
         "&destination=name:b%7Clatlng:3.000000,4.000000&mode=walking&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=1.000000&slon=2.000000&sname=a&dlat=3.000000&dlon=4.000000&dname=b&t=7"},
        {"a mode that is no text walks, and is passed on in its text form",
         route(end(1, 2, "a"), end(3, 4, "b"), Value(0)),
         "baidumap://map/direction?origin=name:a%7Clatlng:1.000000,2.000000"
         "&destination=name:b%7Clatlng:3.000000,4.000000&mode=walking&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=1.000000&slon=2.000000&sname=a&dlat=3.000000&dlon=4.000000&dname=b&t=0"},
        {"no names and no mode are empty values", route(end(-1.5, -2.25, Value()), end(3, 4, Value()), Value()),
         "baidumap://map/direction?origin=name:%7Clatlng:-1.500000,-2.250000"
         "&destination=name:%7Clatlng:3.000000,4.000000&mode=walking&src=" +
             app + "&coord_type=gcj02",
         "iosamap://path?sourceApplication=" + app +
             "&slat=-1.500000&slon=-2.250000&sname=&dlat=3.000000&dlon=4.000000&dname=&t="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each choice closes the sheet, so the same request is sent once for each app.
        ASSERT_TRUE(openMap(c.request));
        EXPECT_EQ(choose("百度地图"), c.baidu);
        ASSERT_TRUE(openMap(c.request));
        EXPECT_EQ(choose("高德地图"), c.gaode);
        // The link is one URL whose query names only the format's keys.
        std::optional<platform::URL> gaode = platform::URL::make(c.gaode);
        ASSERT_TRUE(gaode && gaode->query());
        // With a raw "&" in the name "张 三&x=1", a ninth key "x" would appear here.
        EXPECT_EQ(keysOf(*gaode->query()), (std::vector<std::string>{"sourceApplication", "slat", "slon", "sname",
                                                                     "dlat", "dlon", "dname", "t"}));
    }

    // The system maps app: both places, named, in route order, with driving directions on the standard
    // map with traffic.
    ASSERT_TRUE(openMap(route(end(30.5825821, 114.306812, "武汉 站"), end(30.6, 114.4, "张 三&x=1"), "2")));
    // The maps app is opened through MapItem and not by a link, hence the empty answer; what it
    // was handed is read from the record of openings.
    EXPECT_EQ(choose("apple系统地图"), "");
    const auto openings = platform::MapItem::openings();
    // Exactly one opening also shows that none of the deep-link choices above opened the system
    // maps app.
    ASSERT_EQ(openings.size(), 1u);
    ASSERT_EQ(openings[0].items.size(), 2u);
    EXPECT_EQ(openings[0].items[0].name, "武汉 站");
    // The coordinate keeps its seventh decimal here, unlike in the links.
    EXPECT_EQ(openings[0].items[0].coordinate, (platform::LocationCoordinate2D{30.5825821, 114.306812}));
    EXPECT_EQ(openings[0].items[1].name, "张 三&x=1");
    EXPECT_EQ(openings[0].items[1].coordinate, (platform::LocationCoordinate2D{30.6, 114.4}));
    // The request asked for "2", transit, yet the directions are for driving: the mode has no
    // effect on this app.
    EXPECT_EQ(openings[0].options.directionsMode, platform::MapLaunchOptions::DirectionsMode::Driving);
    EXPECT_EQ(openings[0].options.mapType, 0);
    EXPECT_EQ(openings[0].options.showsTraffic, true);
}

TEST_F(NavMapTest, TextThatIsNoRouteShowsNoSheet) {
    platform::Application::shared().setSchemeOpenable("baidumap", true);
    // A route first, so that earlier coordinates are there to be reused.
    ASSERT_TRUE(openMap(route(end(1, 2, "a"), end(3, 4, "b"), "0")));
    // Closes the valid route's sheet; otherwise openMap would find it still presented in the
    // rounds below.
    EXPECT_EQ(choose("取消"), "");
    // Broken JSON, two valid JSON texts that are no dictionary, and no text at all.
    for (const char* text : {"{not json", "[1, 2]", "\"route\"", ""}) {
        SCOPED_TRACE(text);
        // Emptied in each round, so that the message looked for must come from this text.
        log_->clear();
        EXPECT_FALSE(openMap(text));
        EXPECT_TRUE(logged("no sheet is shown"));
    }
    EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
    EXPECT_TRUE(platform::MapItem::openings().empty());
}

} // namespace
} // namespace maptest
