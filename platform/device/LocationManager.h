#pragma once
// The system's location service as far as the app sees it: whether location services are on, the app's
// authorisation, and the requests for it. A request made while the status is not determined is answered
// as the script says (granted as asked, or denied) after the script's delay; the status changes and every
// location manager's delegate hears it, on the main thread. Requests are recorded.
// Main thread, except the class queries (any thread).

#include <memory>
#include <vector>

namespace platform {

class LocationManager;

enum class LocationAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1, // the device's owner forbids it
    Denied = 2,     // the user refused, or turned it off for the app
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didChangeAuthorization(LocationManager& manager, LocationAuthorizationStatus status) {
        (void)manager;
        (void)status;
    }
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    enum class Request { Always, WhenInUse };
    struct Script {
        bool servicesEnabled = true;
        LocationAuthorizationStatus status = LocationAuthorizationStatus::NotDetermined;
        // The user's answer to a request, and when it comes (seconds after the request).
        bool grantsRequests = true;
        double answerDelay = 0;
    };

    static std::shared_ptr<LocationManager> make();
    ~LocationManager();

    static bool locationServicesEnabled();
    static LocationAuthorizationStatus authorizationStatus();
    // Whether the status lets the app locate the device.
    static bool isAuthorized(LocationAuthorizationStatus status) {
        return status == LocationAuthorizationStatus::AuthorizedAlways ||
               status == LocationAuthorizationStatus::AuthorizedWhenInUse;
    }

    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Ask the user, when services are on and the status is not determined; nothing happens otherwise.
    void requestAlwaysAuthorization();
    void requestWhenInUseAuthorization();

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Request> requests();
    static void clearRecords();

    struct Key {
        explicit Key() = default;
    };
    explicit LocationManager(Key) {}

private:
    void request(Request kind);

    std::weak_ptr<LocationManagerDelegate> delegate_;
};

} // namespace platform
