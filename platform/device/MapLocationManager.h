#pragma once
// The map kit's location manager: one location of the device, with its address when asked, answered once
// through a completion on the main thread. What the device answers is the script's: a location with an
// address record, an error code, or nothing. With nothing, or an answer later than the location time-out,
// the completion gets the time-out error when the time-out passes. Without location services, or without
// the app's authorisation, it gets the error "no location". When the app's authorisation is not
// determined yet, the delegate is first handed the system location manager to ask for it, and the request
// goes on once the user has answered. Requests are recorded. Main thread only.

#include "platform/device/Location.h"
#include "platform/device/LocationManager.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class MapLocationManager;

// The address of a located position; a text the service did not give is none.
struct LocationReGeocode {
    std::optional<std::string> formattedAddress;
    std::optional<std::string> country;
    std::optional<std::string> province;
    std::optional<std::string> city;
    std::optional<std::string> district;
    std::optional<std::string> citycode;
    std::optional<std::string> adcode;
    std::optional<std::string> street;
    std::optional<std::string> number;
    std::optional<std::string> POIName;
    std::optional<std::string> AOIName;

    // "{formattedAddress:…; country:…; …}" with the texts given ("(null)" for the others), for logs.
    std::string description() const;
};

class MapLocationManagerDelegate {
public:
    virtual ~MapLocationManagerDelegate() = default;
    // The app's location authorisation is not determined: ask for it through `locationManager`.
    virtual void requestLocationAuthorization(MapLocationManager& manager,
                                              const std::shared_ptr<LocationManager>& locationManager) {
        (void)manager;
        (void)locationManager;
    }
};

class MapLocationManager : public std::enable_shared_from_this<MapLocationManager> {
public:
    static constexpr const char* kErrorDomain = "platform.map.location";
    enum ErrorCode {
        kLocateFailed = 2, // the device could not be located (no service, no authorisation, no fix)
        kTimeOut = 4,      // no location came within the location time-out
    };
    using Completion = std::function<void(const std::optional<Location>& location,
                                          const std::optional<LocationReGeocode>& reGeocode, const Error& error)>;
    struct Script {
        // Where the device is; none: no fix ever comes.
        std::optional<Location> location;
        std::optional<LocationReGeocode> reGeocode;
        // An error the answer carries (0: none), with or without a location.
        int64_t errorCode = 0;
        // Seconds after the request (after the user's answer, when one was asked for).
        double delay = 0;
    };
    struct Request {
        bool withReGeocode;
        double desiredAccuracy;
        double locationTimeout;
        double reGeocodeTimeout;
    };

    static std::shared_ptr<MapLocationManager> make();

    std::shared_ptr<MapLocationManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MapLocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    // In metres; 100 by default.
    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    // In seconds, 10 and 5 by default; a value of 0 or less keeps the default.
    double locationTimeout() const { return locationTimeout_; }
    void setLocationTimeout(double seconds) { locationTimeout_ = seconds > 0 ? seconds : kDefaultLocationTimeout; }
    double reGeocodeTimeout() const { return reGeocodeTimeout_; }
    void setReGeocodeTimeout(double seconds) { reGeocodeTimeout_ = seconds > 0 ? seconds : kDefaultReGeocodeTimeout; }

    // One location; the completion (held until it has answered) is called once.
    void requestLocation(bool withReGeocode, Completion completion);

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Request> requests();
    static void clearRecords();

    struct Key {
        explicit Key() = default;
    };
    explicit MapLocationManager(Key) {}

private:
    static constexpr double kDefaultLocationTimeout = 10;
    static constexpr double kDefaultReGeocodeTimeout = 5;
    struct Pending;

    std::weak_ptr<MapLocationManagerDelegate> delegate_;
    double desiredAccuracy_ = 100;
    double locationTimeout_ = kDefaultLocationTimeout;
    double reGeocodeTimeout_ = kDefaultReGeocodeTimeout;
};

} // namespace platform
