// The "amap" module from a Vue page through the real engine, with the platform's scripted location,
// geocoder and map kit: the device location and its answers (refusal, missing texts, errors that are
// not the refusal, a call replaced by a newer one), the addresses of a list of positions in their order,
// distances, containment in the page's overlays, and the map queries by ref.

#include "tests/modules/MapTestSupport.h"

#include "platform/device/LocationManager.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/Json.h"
#include "platform/testing/DeviceScript.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace maptest {
namespace {

using platform::Value;

// Reduces an answer to one comparable value so that the tests can use plain equality. An absent
// answer becomes the text "(no answer)", and text from which the parser gives no value comes back
// raw, so a mismatch shows what really arrived. The `none` constant in the last test has to spell
// that first text in exactly the same way.
Value parsed(const std::optional<std::string>& answer) {
    if (!answer) {
        return Value("(no answer)");
    }
    Value value = platform::Json::parse(*answer);
    return value ? value : Value(*answer);
}

// The result is the text "false" while the data is the boolean false, and comparisons are exact,
// so the two must not be swapped. Distances and the user location fail in another shape, with an
// empty text as data, which is why those cases spell out their own dictionary.
Value failure() {
    return Value::dictionary({{"result", "false"}, {"data", false}});
}

// POIName is deliberately left unset: the expected answer still carries that key with an empty
// text, which shows that a missing text is not dropped.
platform::LocationReGeocode wuhanAddress() {
    platform::LocationReGeocode address;
    address.formattedAddress = "湖北省武汉市江岸区沿江大道";
    address.country = "中国";
    address.province = "湖北省";
    address.city = "武汉市";
    address.district = "江岸区";
    address.citycode = "027";
    address.adcode = "420102";
    address.street = "沿江大道";
    address.number = "1号";
    address.AOIName = "江滩";
    return address;
}

// Opens one page for each test. Its map "m" holds four overlays whose geometry the containment
// cases rely on, and "plain" is a sized element outside the map. "area" is the square from 114 to
// 115 east and 30 to 31 north, and "line" is a triangle with its tip at (114.5, 31). Moving a
// point here changes which positions count as inside.
class MapModuleTest : public MapPageTest {
protected:
    void SetUp() override {
        // The base set-up runs before the page is opened, since openPage belongs to the base
        // fixture.
        MapPageTest::SetUp();
        openPage(Value::array({
            mapNode("m", Value::dictionary({{"center", position(114.3, 30.5)}}),
                    {node("area", "vell-amap-polygon",
                          Value::dictionary({{"path", Value::array({position(114.0, 30.0), position(115.0, 30.0),
                                                                    position(115.0, 31.0), position(114.0, 31.0)})}})),
                     node("line", "vell-amap-polyline",
                          Value::dictionary({{"path", Value::array({position(114.0, 30.0), position(115.0, 30.0),
                                                                    position(114.5, 31.0)})}})),
                     node("ring", "vell-amap-circle",
                          Value::dictionary({{"center", position(114.3, 30.5)}, {"radius", 5000}})),
                     node("pin", "vell-amap-marker", Value::dictionary({{"position", position(114.3, 30.5)}}))}),
            node("plain", "div", Value::dictionary(), {}, {}, Value::dictionary({{"width", 100}, {"height", 100}})),
        }));
    }

    // The device somewhere, with an address or not, and an error code.
    static void
    locate(std::optional<platform::LocationReGeocode> address, int64_t errorCode = 0, double delay = 0,
           platform::LocationAuthorizationStatus status = platform::LocationAuthorizationStatus::AuthorizedWhenInUse) {
        // Starts from a fresh script, so whatever is not set below keeps its default instead of
        // the previous case's value. The status is written on every call too, which is how the
        // cases after the refused one become authorised again.
        platform::DeviceScript script;
        script.location.status = status;
        platform::Location here;
        // Latitude comes first here, whereas `position` in the expected answers takes longitude
        // first: {30.582582, 114.306812} is answered as position(114.306812, 30.582582).
        here.coordinate = {30.582582, 114.306812};
        script.mapLocation.location = here;
        // An empty optional means that no address record comes at all, which is answered as the
        // failure. A default-constructed record with no texts is a success, so the two must stay
        // distinct.
        script.mapLocation.reGeocode = std::move(address);
        script.mapLocation.errorCode = errorCode;
        script.mapLocation.delay = delay;
        script.apply();
    }
};

TEST_F(MapModuleTest, TheDeviceLocationIsAnsweredAsJsonTextOnce) {
    using Status = platform::LocationAuthorizationStatus;
    // `script` sets up the device just before the call, `answer` is compared whole, and `logged`
    // is a piece of text expected in the log. A null `logged` means the log is not checked for
    // that case.
    struct Case {
        const char* what;
        std::function<void()> script;
        Value answer;
        const char* logged;
    };
    Value located = Value::dictionary({{"position", position(114.306812, 30.582582)},
                                       {"country", "中国"},
                                       {"province", "湖北省"},
                                       {"city", "武汉市"},
                                       {"district", "江岸区"},
                                       {"citycode", "027"},
                                       {"adcode", "420102"},
                                       {"street", "沿江大道"},
                                       {"number", "1号"},
                                       {"POIName", ""},
                                       {"AOIName", "江滩"},
                                       {"address", "湖北省武汉市江岸区沿江大道"}});
    Value success = Value::dictionary({{"result", "success"}, {"data", located}});
    const std::vector<Case> cases = {
        {"the device refuses: the failure, with the error logged",
         [] {
             platform::DeviceScript script;
             script.location.status = Status::Denied;
             script.apply();
         },
         failure(), "locError:{2 - "},
        {"an address without a POI name answers it as the empty text", [] { locate(wuhanAddress()); }, success,
         "reGeocode:{formattedAddress:湖北省武汉市江岸区沿江大道"},
        {"an error that is not the refusal still answers the address that came",
         [] { locate(wuhanAddress(), platform::MapLocationManager::kTimeOut); }, success, "locError:{4 - "},
        {"code 2 answers the failure even with an address", [] { locate(wuhanAddress(), 2); }, failure(),
         "locError:{2 - "},
        {"no address record is the failure", [] { locate(std::nullopt); }, failure(), nullptr},
        {"an address with no texts at all is all empty texts but the position",
         [] { locate(platform::LocationReGeocode()); },
         Value::dictionary({{"result", "success"},
                            {"data", Value::dictionary({{"position", position(114.306812, 30.582582)},
                                                        {"country", ""},
                                                        {"province", ""},
                                                        {"city", ""},
                                                        {"district", ""},
                                                        {"citycode", ""},
                                                        {"adcode", ""},
                                                        {"street", ""},
                                                        {"number", ""},
                                                        {"POIName", ""},
                                                        {"AOIName", ""},
                                                        {"address", ""}})}}),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases expect the same "locError:{2 - " text, so without clearing, a line left by
        // the first could satisfy a later one that logged nothing.
        log_->clear();
        c.script();
        std::optional<std::string> answer = call("amap", "getLocation", {});
        // The failure message below dereferences the answer, so a missing one has to end the test
        // here.
        ASSERT_TRUE(answer);
        EXPECT_EQ(parsed(answer), c.answer) << *answer;
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged)) << c.logged;
        }
    }
}

TEST_F(MapModuleTest, ALocationCallAsksForAuthorisationAndAReplacedOneHearsTheFailure) {
    // The delay of 1 keeps the first location pending while the second call is sent, and
    // NotDetermined is what makes the module ask for authorisation.
    locate(wuhanAddress(), 0, 1, platform::LocationAuthorizationStatus::NotDetermined);
    // Both record lists are emptied before the calls, because the checks below take the front
    // authorisation request and an exact count of location requests.
    platform::MapLocationManager::clearRecords();
    platform::LocationManager::clearRecords();

    // Both calls go out before either answer is awaited. Using `call` for the first would let it
    // finish, and there would be nothing left to replace.
    const std::string first = send("amap", "getLocation", {});
    const std::string second = send("amap", "getLocation", {});
    // The first call's manager is replaced: it hears the failure at once, not nothing.
    EXPECT_EQ(parsed(answerOf(first, 0.5)), failure());
    // The first call has been answered but the second is still waiting for its location, so the
    // early failure went only to the replaced call.
    EXPECT_TRUE(notesNamed(second).empty());
    Value answer = parsed(answerOf(second, 5));
    EXPECT_EQ(answer["result"], Value("success"));
    EXPECT_EQ(answer["data"]["position"], position(114.306812, 30.582582));
    // Counted after the second call has its answer, so a location also delivered to the first call
    // would show up here as a second note.
    EXPECT_EQ(notesNamed(first).size(), 1u) << "the replaced call answered once";

    // The app had not been asked: the module asked the system for always-authorisation.
    const auto asked = platform::LocationManager::requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), platform::LocationManager::Request::Always);
    const auto requests = platform::MapLocationManager::requests();
    // Two requests show that the replaced call had already reached the location manager, and the
    // loop below holds both to the same accuracy and timeouts.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.withReGeocode);
        EXPECT_EQ(request.desiredAccuracy, 100);
        EXPECT_EQ(request.locationTimeout, 5);
        EXPECT_EQ(request.reGeocodeTimeout, 5);
    }
}

TEST_F(MapModuleTest, AddressesOfPositionsComeInTheirOrderWithTheWayTheLastEnded) {
    platform::AddressComponent component;
    component.country = "中国";
    component.province = "湖北省";
    component.city = "武汉市";
    component.citycode = "027";
    component.district = "江岸区";
    component.adcode = "420102";
    component.township = "大智街道";
    platform::StreetNumber number;
    number.street = "沿江大道";
    number.number = "1号";
    // GeoPoint takes latitude first. In the answer this point appears as a dictionary with
    // latitude and longitude keys, not in the form that `position` builds.
    number.location = platform::GeoPoint{30.58, 114.3};
    number.distance = 12;
    number.direction = "东";
    component.streetNumber = number;
    // The second area has no location; it is expected as an empty dictionary under "location",
    // with the key still present.
    component.businessAreas = {platform::BusinessArea{"江汉路", platform::GeoPoint{30.57, 114.29}},
                               platform::BusinessArea{"无名", std::nullopt}};
    platform::ReGeocodeSearch::Script script;
    // The last field of each entry is its delay: 0, 2 and 0.5. The requests therefore finish
    // first, third, second, which separates the order of the list from the order of completion.
    script.answers.push_back({platform::GeoPoint{30.5, 114.3}, std::nullopt,
                              platform::ReGeocode{"湖北省武汉市江岸区沿江大道1号", component}, 0});
    // With the longest delay, this error is the last to finish although it stands in the middle of
    // the list, so it decides the overall result.
    script.answers.push_back({platform::GeoPoint{30.6, 114.4}, "服务繁忙", std::nullopt, 2});
    // Neither an address nor a component is given: the answer is a success entry with an empty
    // text and an empty dictionary.
    script.answers.push_back({platform::GeoPoint{30.7, 114.5}, std::nullopt, platform::ReGeocode{}, 0.5});
    platform::ReGeocodeSearch::setScript(script);
    // Drops earlier requests so that the count of three below covers this call alone.
    platform::ReGeocodeSearch::clearRecords();

    Value answer = parsed(call("amap", "reGeoPositions",
                               {Value::array({position(114.3, 30.5), position(114.4, 30.6), position(114.5, 30.7)})}));
    Value expectedComponent = Value::dictionary(
        {{"country", "中国"},
         {"province", "湖北省"},
         {"city", "武汉市"},
         {"citycode", "027"},
         {"district", "江岸区"},
         {"adcode", "420102"},
         {"township", "大智街道"},
         {"streetNumber",
          Value::dictionary({{"street", "沿江大道"},
                             {"number", "1号"},
                             {"location", Value::dictionary({{"latitude", 30.58}, {"longitude", 114.3}})},
                             {"distance", 12},
                             {"direction", "东"}})},
         {"businessAreas",
          Value::array(
              {Value::dictionary(
                   {{"name", "江汉路"}, {"location", Value::dictionary({{"latitude", 30.57}, {"longitude", 114.29}})}}),
               Value::dictionary({{"name", "无名"}, {"location", Value::dictionary()}})})}});
    // "fail" reports how the last request to finish ended, even though the first and third
    // succeeded. The data still follows the order of the positions, and the failed one keeps its
    // middle place with an "error" key instead of the address keys.
    EXPECT_EQ(answer,
              Value::dictionary(
                  {{"result", "fail"},
                   {"data", Value::array({Value::dictionary({{"formattedAddress", "湖北省武汉市江岸区沿江大道1号"},
                                                             {"addressComponent", expectedComponent}}),
                                          Value::dictionary({{"error", "服务繁忙"}}),
                                          Value::dictionary({{"formattedAddress", ""},
                                                             {"addressComponent", Value::dictionary()}})})}}));
    // One request per position (sent in no particular order), the locations read in single precision.
    const auto requests = platform::ReGeocodeSearch::requests();
    // Checked before the further calls below, which would add their own requests to the record.
    ASSERT_EQ(requests.size(), 3u);
    // Searches the whole record because the sending order is not fixed. The comparison is exact:
    // 30.6f widened to double is about 30.60000038, so a location kept in double precision as 30.6
    // would not match.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const platform::ReGeocodeSearch::Request& request) {
                                return request.location.latitude == static_cast<double>(30.6f) &&
                                       request.location.longitude == static_cast<double>(114.4f);
                            }),
              1);

    // The last to finish succeeded: "success"; an empty list is answered at once; no list is an empty one.
    script.answers[1] = {platform::GeoPoint{30.6, 114.4}, std::nullopt, platform::ReGeocode{"二", std::nullopt}, 0};
    platform::ReGeocodeSearch::setScript(script);
    EXPECT_EQ(
        parsed(call("amap", "reGeoPositions",
                    {Value::array({position(114.3, 30.5), position(114.4, 30.6), position(114.5, 30.7)})}))["result"],
        Value("success"));
    // `send` is used instead of `call` because the point is that the note already exists when it
    // returns. If there is none, the check compares "(no answer)" rather than reading the front of
    // an empty list.
    const std::string empty = send("amap", "reGeoPositions", {Value::array()});
    EXPECT_EQ(parsed(notesNamed(empty).empty() ? std::nullopt : std::optional(notesNamed(empty).front())),
              Value::dictionary({{"result", "success"}, {"data", Value::array()}}));
    // A text is not a list, even when it looks like a coordinate pair, so it gives the same
    // success with empty data.
    EXPECT_EQ(parsed(call("amap", "reGeoPositions", {Value("114.3,30.5")})),
              Value::dictionary({{"result", "success"}, {"data", Value::array()}}));
}

TEST_F(MapModuleTest, DistancesContainmentAndMapQueries) {
    // Gives the cases one way to call and parse. `sync` selects a synchronous call, used for
    // containment; its result is still read as an ordinary answer, separately from what the call
    // returned.
    auto answer = [&](const char* method, std::vector<Value> args, bool sync = false) {
        return parsed(call("amap", method, std::move(args), sync));
    };
    const Value none("(no answer)");
    const Value inside = Value::dictionary({{"result", "success"}, {"data", true}});
    // `ask` is run by the loop below, not while the table is built, so the calls happen in table
    // order on the same page.
    struct Case {
        const char* what;
        std::function<Value()> ask;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"a degree of longitude on the equator",
         [&] {
             // Only the distance is picked out, which makes the expected value a plain number and
             // sends this case through the approximate comparison in the loop.
             return answer("getLineDistance", {position(0, 0), position(1, 0)})["data"]["distance"];
         },
         Value(111319.49)},
        {"two equal positions are no distance",
         [&] {
             // Equal positions are answered with the failure shape and an empty text, not with a
             // distance of 0.
             return answer("getLineDistance", {position(114.3, 30.5), position(114.3, 30.5)});
         },
         Value::dictionary({{"result", "false"}, {"data", ""}})},
        {"two missing positions are no distance",
         [&] {
             return answer("getLineDistance", {Value::null(), Value::null()});
         },
         Value::dictionary({{"result", "false"}, {"data", ""}})},
        {"inside the polygon",
         [&] {
             return answer("polygonContainsMarker", {position(114.5, 30.5), ref("area")}, true);
         },
         inside},
        {"outside the polygon",
         [&] {
             // The latitude 30.5 lies within the square's range, but 116 is beyond its eastern
             // edge at 115.
             return answer("polygonContainsMarker", {position(116, 30.5), ref("area")}, true);
         },
         failure()},
        {"inside the polyline's points taken as a polygon",
         [&] {
             // The line's three points form a triangle once the last is joined to the first. At
             // latitude 30.3 it spans longitudes 114.15 to 114.85, so 114.5 is inside.
             return answer("polygonContainsMarker", {position(114.5, 30.3), ref("line")}, true);
         },
         inside},
        {"a circle has no points: the failure",
         [&] {
             // The position is the circle's own centre, so the failure comes from the lack of
             // points and not from the distance.
             return answer("polygonContainsMarker", {position(114.3, 30.5), ref("ring")}, true);
         },
         failure()},
        {"nor has a marker",
         [&] {
             return answer("polygonContainsMarker", {position(114.3, 30.5), ref("pin")}, true);
         },
         failure()},
        {"the synchronous return itself is empty",
         [&] { return Value(notesNamed("polygonContainsMarker:returned").back()); }, Value("nothing")},
        {"the map's centre", [&] { return answer("getCenterLocation", {ref("m")}); },
         Value::dictionary({{"result", "success"}, {"data", position(114.3, 30.5)}})},
        {"a map not locating its user has no user location", [&] { return answer("getUserLocation", {ref("m")}); },
         Value::dictionary({{"result", "false"}, {"data", ""}})},
        {"a component that is no map answers nothing", [&] { return answer("getUserLocation", {ref("plain")}); }, none},
        {"nor for its centre", [&] { return answer("getCenterLocation", {ref("area")}); }, none},
        {"a ref of nothing answers nothing", [&] { return answer("getCenterLocation", {Value("no-such-ref")}); }, none},
        {"no ref answers nothing", [&] { return answer("getCenterLocation", {Value::null()}); }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value got = c.ask();
        // The expected distance is written to two decimals, hence the tolerance of 0.01. Other
        // expectations, texts and dictionaries alike, are compared exactly.
        if (c.expected.isNumber()) {
            EXPECT_NEAR(got.doubleValue(), c.expected.doubleValue(), 0.01);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

} // namespace
} // namespace maptest
