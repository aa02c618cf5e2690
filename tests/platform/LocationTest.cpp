// Location: the system location service's authorisation, the map kit's one-shot location with its address
// and errors, and the reverse-geocode search.

#include "DeviceTestSupport.h"

#include "platform/device/LocationManager.h"
#include "platform/device/MapLocationManager.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <mutex>

namespace platform {
namespace {

using devicetest::ScriptedDeviceTest;

// One completion call as record() saw it. The time counts from the fixture's start rather than
// from the clock's zero, and code 0 stands for a call without an error.
struct Answer {
    double time;
    std::optional<Location> location;
    std::optional<LocationReGeocode> reGeocode;
    int64_t code;
};

class LocationTest : public ScriptedDeviceTest {
protected:
    // The returned closure captures the fixture and reads start when the completion runs, not when
    // record() is called, so a test that resets start must do so before it sends the request. It
    // writes to both answers and log: the first for values, the second for the order against other
    // events.
    MapLocationManager::Completion record() {
        return [this](const std::optional<Location>& location, const std::optional<LocationReGeocode>& reGeocode,
                      const Error& error) {
            EXPECT_TRUE(Thread::isMainThread());
            answers.push_back({now() - start, location, reGeocode, error.code()});
            log.push_back("completion");
        };
    }
    void authorise() {
        LocationManager::Script script;
        script.status = LocationAuthorizationStatus::AuthorizedWhenInUse;
        LocationManager::setScript(script);
    }
    static Location wuhan() {
        Location location;
        location.coordinate = {30.58, 114.31};
        location.horizontalAccuracy = 30;
        return location;
    }

    std::vector<Answer> answers;
    std::vector<std::string> log;
    // Initialised once per fixture. Tests that run several rounds set it again for each one,
    // otherwise the second round's times would include the first round's.
    double start = now();
};

// One location with its address record, once, at the script's time; asked without the address, none.
TEST_F(LocationTest, OneAnswerWithItsRecord) {
    authorise();
    MapLocationManager::Script device;
    device.location = wuhan();
    LocationReGeocode address;
    address.formattedAddress = "湖北省武汉市江汉区";
    address.city = "武汉市";
    device.reGeocode = address;
    // Half a second lies well inside both time-outs set below (5 and 3), so neither can end the
    // request before the scripted answer does.
    device.delay = 0.5;
    MapLocationManager::setScript(device);

    auto manager = MapLocationManager::make();
    manager->setDesiredAccuracy(100);
    manager->setLocationTimeout(5);
    manager->setReGeocodeTimeout(3);
    manager->requestLocation(true, record());
    manager->requestLocation(false, record());
    // Ten seconds goes past every delay and time-out in this test, so a completion called twice
    // would show up as a third answer in the size check.
    advanceBy(10);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_DOUBLE_EQ(answers[0].time, 0.5);
    ASSERT_TRUE(answers[0].location);
    EXPECT_EQ(answers[0].location->coordinate, wuhan().coordinate);
    ASSERT_TRUE(answers[0].reGeocode);
    EXPECT_EQ(answers[0].reGeocode->formattedAddress, "湖北省武汉市江汉区");
    // The script never set POIName, so it has to come through as an absent value rather than an
    // empty string.
    EXPECT_FALSE(answers[0].reGeocode->POIName);
    EXPECT_EQ(answers[0].code, 0);
    EXPECT_FALSE(answers[1].reGeocode);

    // The recorded requests carry the settings the manager had been given, which proves the
    // setters reach the request and are not just stored.
    auto requests = MapLocationManager::requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].withReGeocode);
    EXPECT_EQ(requests[0].desiredAccuracy, 100);
    EXPECT_EQ(requests[0].locationTimeout, 5);
    EXPECT_EQ(requests[0].reGeocodeTimeout, 3);
}

// The error codes and when they come: the script's code at its time; "no location" at once without
// services or authorisation; the time-out exactly when the location time-out passes, with nothing
// scripted or an answer scripted later than that.
TEST_F(LocationTest, ErrorCodes) {
    struct Case {
        const char* name;
        bool servicesEnabled;
        LocationAuthorizationStatus status;
        std::optional<Location> location;
        // scriptedCode is what the device is told to report, while code is what the completion
        // must receive. They differ whenever authorisation or the time-out decides the outcome
        // first: "denied" scripts 0 and a location at 0.2, yet expects kLocateFailed at 0.
        int64_t scriptedCode;
        double delay;
        int64_t code;
        double time;
        bool located;
    };
    using S = LocationAuthorizationStatus;
    // The location time-out is 5 in every row. "Later than the time-out" scripts its location at
    // 6, so kTimeOut must arrive at 5 and the location must be dropped. The last row shows that an
    // error does not suppress a location: code 3 and the location arrive together at 1.
    const std::vector<Case> cases = {
        {"scripted no location", true, S::AuthorizedAlways, std::nullopt, MapLocationManager::kLocateFailed, 0.2,
         MapLocationManager::kLocateFailed, 0.2, false},
        {"services off", false, S::AuthorizedAlways, wuhan(), 0, 0.2, MapLocationManager::kLocateFailed, 0, false},
        {"denied", true, S::Denied, wuhan(), 0, 0.2, MapLocationManager::kLocateFailed, 0, false},
        {"restricted", true, S::Restricted, wuhan(), 0, 0.2, MapLocationManager::kLocateFailed, 0, false},
        {"nothing scripted", true, S::AuthorizedWhenInUse, std::nullopt, 0, 0, MapLocationManager::kTimeOut, 5, false},
        {"later than the time-out", true, S::AuthorizedWhenInUse, wuhan(), 0, 6, MapLocationManager::kTimeOut, 5,
         false},
        {"a location with an error", true, S::AuthorizedWhenInUse, wuhan(), 3, 1, 3, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocationManager::Script service;
        service.servicesEnabled = c.servicesEnabled;
        service.status = c.status;
        LocationManager::setScript(service);
        MapLocationManager::Script device;
        device.location = c.location;
        device.errorCode = c.scriptedCode;
        device.delay = c.delay;
        MapLocationManager::setScript(device);
        // The checks below read answers[0] and times relative to start, so both are reset for each
        // row before the request goes out.
        answers.clear();
        start = now();

        auto manager = MapLocationManager::make();
        manager->setLocationTimeout(5);
        manager->requestLocation(true, record());
        // Stops a millisecond short of the expected time to prove the answer is not early: for 0.2
        // it advances 0.199 and expects nothing. Rows that expect time 0 have no earlier moment to
        // check.
        if (c.time > 0) {
            advanceBy(c.time - 0.001);
            EXPECT_TRUE(answers.empty());
        }
        // Runs on past both the time-out and the latest scripted delay. In the row with delay 6
        // the clock reaches 14.999, so a late location that caused a second completion would break
        // the count of one.
        advanceBy(10);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, c.code);
        EXPECT_NEAR(answers[0].time, c.time, 1e-9);
        EXPECT_EQ(answers[0].location.has_value(), c.located);
    }
}

// Stands in for an app that asks for permission when the map kit calls on it. It writes into the
// fixture's own log, so "asked" and "completion" land in one sequence and their order can be
// compared.
class AskingDelegate : public MapLocationManagerDelegate {
public:
    explicit AskingDelegate(std::vector<std::string>& log) : log_(log) {}
    void requestLocationAuthorization(MapLocationManager&, const std::shared_ptr<LocationManager>& manager) override {
        log_.push_back("asked");
        manager->requestAlwaysAuthorization();
    }

private:
    // A reference, not a copy: the vector passed to the constructor must outlive the delegate.
    std::vector<std::string>& log_;
};

// Not determined yet: the delegate is handed the system location manager first, and the location follows
// the user's answer (a refusal answers "no location").
TEST_F(LocationTest, NotDeterminedAsksThroughTheSystemManagerFirst) {
    for (bool grants : {true, false}) {
        SCOPED_TRACE(grants ? "granted" : "refused");
        LocationManager::Script service;
        service.grantsRequests = grants;
        // The user's answer takes 0.4 and the location another 0.1 after it. A grant therefore
        // completes at 0.4 + 0.1 = 0.5, while a refusal completes at 0.4 without waiting for the
        // device.
        service.answerDelay = 0.4;
        LocationManager::setScript(service);
        // Without this the second round would still see the first round's Always request, and the
        // comparison with a single-element list would fail.
        LocationManager::clearRecords();
        MapLocationManager::Script device;
        device.location = wuhan();
        device.delay = 0.1;
        MapLocationManager::setScript(device);
        answers.clear();
        log.clear();
        start = now();

        auto delegate = std::make_shared<AskingDelegate>(log);
        auto manager = MapLocationManager::make();
        manager->setDelegate(delegate);
        manager->requestLocation(false, record());
        advanceBy(3);
        EXPECT_EQ(log, (std::vector<std::string>{"asked", "completion"}));
        EXPECT_EQ(LocationManager::requests(), std::vector<LocationManager::Request>{LocationManager::Request::Always});
        ASSERT_EQ(answers.size(), 1u);
        if (grants) {
            EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationStatus::AuthorizedAlways);
            EXPECT_NEAR(answers[0].time, 0.5, 1e-9);
            EXPECT_TRUE(answers[0].location);
        } else {
            EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationStatus::Denied);
            EXPECT_NEAR(answers[0].time, 0.4, 1e-9);
            EXPECT_EQ(answers[0].code, MapLocationManager::kLocateFailed);
        }
    }
}

// Turns both delegate callbacks into one list of entries, so successes and failures can be checked
// in the order they arrive. A failure is marked by the "error: " prefix, a record without a
// formatted address by "?".
class RecordingSearchDelegate : public ReGeocodeSearchDelegate {
public:
    struct Entry {
        std::shared_ptr<ReGeocodeSearchRequest> request;
        std::string outcome;
        // The raw clock reading, unlike Answer::time; the test subtracts start itself.
        double time;
        bool onMain;
    };
    void onReGeocodeSearchDone(const std::shared_ptr<ReGeocodeSearchRequest>& request,
                               const ReGeocodeSearchResponse& response) override {
        add(request, response.regeocode ? response.regeocode->formattedAddress.value_or("?") : "no record");
    }
    void didFailWithError(const std::shared_ptr<ReGeocodeSearchRequest>& request, const Error& error) override {
        add(request, "error: " + error.localizedDescription());
    }
    std::vector<Entry> entries;

private:
    void add(const std::shared_ptr<ReGeocodeSearchRequest>& request, std::string outcome) {
        entries.push_back({request, std::move(outcome), Clock::current()->mediaTime(), Thread::isMainThread()});
    }
};

ReGeocodeSearch::Answer address(GeoPoint at, const char* formatted, double delay) {
    ReGeocodeSearch::Answer answer;
    answer.location = at;
    answer.regeocode = ReGeocode{formatted, AddressComponent{}};
    answer.delay = delay;
    return answer;
}

// Three requests sent from a concurrent queue are answered on the main thread in the script's order and
// times (the second last, failing); a request the script has no answer for fails.
TEST_F(LocationTest, GeocoderAnswersInScriptedOrder) {
    const GeoPoint a{30.58f, 114.31f};
    const GeoPoint b{30.59f, 114.32f};
    const GeoPoint c{30.60f, 114.33f};
    ReGeocodeSearch::Script script;
    script.answers.push_back(address(a, "A", 0.1));
    // This answer has a failure text and no regeocode. Its delay of 0.3 is the longest although it
    // is scripted second, so arrival order differs from both script order and sending order.
    ReGeocodeSearch::Answer failing;
    failing.location = b;
    failing.failure = "bad place";
    failing.delay = 0.3;
    script.answers.push_back(failing);
    script.answers.push_back(address(c, "C", 0.2));
    ReGeocodeSearch::setScript(script);

    ReGeocodeSearch search;
    auto delegate = std::make_shared<RecordingSearchDelegate>();
    search.setDelegate(delegate);
    auto queue = DispatchQueue::concurrent("test.geocode");
    std::vector<std::shared_ptr<ReGeocodeSearchRequest>> requests;
    for (const GeoPoint& at : {a, b, c}) {
        auto request = std::make_shared<ReGeocodeSearchRequest>();
        request->location = {static_cast<float>(at.latitude), static_cast<float>(at.longitude)};
        request->requireExtension = true;
        requests.push_back(request);
        // The block borrows search by reference, so it must run before the test returns, but it
        // shares ownership of the request.
        queue->async([&search, request] { search.reGeocodeSearch(request); });
    }
    start = now();
    advanceBy(1);
    ASSERT_EQ(delegate->entries.size(), 3u);
    // Delays of 0.1 for a, 0.3 for b and 0.2 for c give the order a, c, b, which is requests 0, 2,
    // 1. Comparing pointers shows that the delegate gets back the very object that was sent.
    EXPECT_EQ(delegate->entries[0].request, requests[0]);
    EXPECT_EQ(delegate->entries[0].outcome, "A");
    EXPECT_EQ(delegate->entries[1].request, requests[2]);
    EXPECT_EQ(delegate->entries[1].outcome, "C");
    EXPECT_EQ(delegate->entries[2].request, requests[1]);
    EXPECT_EQ(delegate->entries[2].outcome, "error: bad place");
    EXPECT_NEAR(delegate->entries[2].time - start, 0.3, 1e-9);
    for (const auto& entry : delegate->entries) {
        EXPECT_TRUE(entry.onMain);
    }
    auto recorded = ReGeocodeSearch::requests();
    ASSERT_EQ(recorded.size(), 3u);
    // Each request set requireExtension, so this check holds whichever block the concurrent queue
    // ran first.
    EXPECT_TRUE(recorded[0].requireExtension);

    // The same place as the first request, but its scripted answer has already been used: one
    // scripted answer serves one request.
    search.reGeocodeSearch(requests[0]);
    settle();
    ASSERT_EQ(delegate->entries.size(), 4u);
    EXPECT_EQ(delegate->entries[3].outcome, "error: No address is known for this location.");
}

} // namespace
} // namespace platform
