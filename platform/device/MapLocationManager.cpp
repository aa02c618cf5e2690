/*
 * Answers location requests from a script, subject to the authorisation held by LocationManager.
 * Each request becomes a Pending object with a time-out running from the start. It then fails at
 * once if locating is not allowed, waits for the user's decision if there is none yet, or goes on
 * to locate. These paths all end in finish(), where the first to arrive wins and the rest do
 * nothing. The script and request records are shared under one mutex; the answers run on the main
 * queue.
 */
#include "platform/device/MapLocationManager.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct MapLocationState {
    std::mutex mutex;
    MapLocationManager::Script script;
    std::vector<MapLocationManager::Request> requests;
};

MapLocationState& mapLocation() {
    static Immortal<MapLocationState> state;
    return state.get();
}

Error locationError(int64_t code) {
    switch (code) {
    case MapLocationManager::kLocateFailed:
        return Error::withDescription(MapLocationManager::kErrorDomain, code, "The device could not be located.");
    case MapLocationManager::kTimeOut:
        return Error::withDescription(MapLocationManager::kErrorDomain, code, "Locating the device timed out.");
    default:
        return Error::withDescription(MapLocationManager::kErrorDomain, code, "Locating the device failed.");
    }
}

} // namespace

// One request until it has answered: it keeps itself alive through its timers and, while the user is
// asked, as the system manager's delegate.
struct MapLocationManager::Pending : LocationManagerDelegate, std::enable_shared_from_this<Pending> {
    bool withReGeocode = false;
    Completion completion;
    // Set once and never cleared; timers that fire later see it and leave.
    bool answered = false;
    std::shared_ptr<LocationManager> systemManager;

    // The single way out of a request. The state is settled and the completion moved out before it
    // is called, so a nested call to finish() returns at once and whatever the completion captured
    // is released afterwards.
    void finish(const std::optional<Location>& location, const std::optional<LocationReGeocode>& reGeocode,
                const Error& error) {
        if (answered) {
            return;
        }
        answered = true;
        Completion done = std::move(completion);
        completion = nullptr;
        // Drops the manager made for asking. When this runs inside its authorisation callback, the
        // caller still holds a reference to it.
        systemManager = nullptr;
        if (done) {
            done(location, reGeocode, error);
        }
    }

    // Locating proper: the script's answer after its delay, unless the time-out came first.
    void locate() {
        const Script answer = MapLocationManager::script();
        // A script with neither a location nor an error code means no answer comes, so the request
        // ends by its time-out.
        if (!answer.location && answer.errorCode == 0) {
            return;
        }
        auto self = shared_from_this();
        answerLater(DispatchQueue::main(), answer.delay, [self, answer] {
            // The address is passed on only if the request asked for it. A script may hold both a
            // location and an error, and then both are delivered.
            self->finish(answer.location, self->withReGeocode ? answer.reGeocode : std::nullopt,
                         answer.errorCode ? locationError(answer.errorCode) : Error());
        });
    }

    // Reached once the user has decided: a grant starts locating, with the script read at that
    // moment, and a refusal ends the request as failed.
    void didChangeAuthorization(LocationManager& manager, LocationAuthorizationStatus status) override {
        (void)manager;
        if (answered) {
            return;
        }
        if (LocationManager::isAuthorized(status)) {
            locate();
        } else if (status != LocationAuthorizationStatus::NotDetermined) {
            finish(std::nullopt, std::nullopt, locationError(kLocateFailed));
        }
    }
};

std::shared_ptr<MapLocationManager> MapLocationManager::make() {
    return std::make_shared<MapLocationManager>(Key());
}

void MapLocationManager::requestLocation(bool withReGeocode, Completion completion) {
    {
        std::lock_guard lock(mapLocation().mutex);
        mapLocation().requests.push_back({withReGeocode, desiredAccuracy_, locationTimeout_, reGeocodeTimeout_});
    }
    auto pending = std::make_shared<Pending>();
    pending->withReGeocode = withReGeocode;
    pending->completion = std::move(completion);
    // Counts from the request itself, so the time the user takes to decide is included. The
    // captured pointer also keeps the request alive until the timer fires, even after it has
    // answered.
    DispatchQueue::main()->after(locationTimeout_,
                                 [pending] { pending->finish(std::nullopt, std::nullopt, locationError(kTimeOut)); });

    const LocationAuthorizationStatus status = LocationManager::authorizationStatus();
    // Services being off fails the request whatever the status. The failure is posted to the main
    // queue rather than reported from inside this call.
    if (!LocationManager::locationServicesEnabled() ||
        (status != LocationAuthorizationStatus::NotDetermined && !LocationManager::isAuthorized(status))) {
        DispatchQueue::main()->async(
            [pending] { pending->finish(std::nullopt, std::nullopt, locationError(kLocateFailed)); });
        return;
    }
    if (status == LocationAuthorizationStatus::NotDetermined) {
        // The user decides first; the delegate is the one that asks, on the next turn.
        pending->systemManager = LocationManager::make();
        // The system manager holds its delegate weakly, so this makes no ownership cycle with
        // systemManager.
        pending->systemManager->setDelegate(pending);
        std::weak_ptr<MapLocationManager> weakSelf = weak_from_this();
        DispatchQueue::main()->async([weakSelf, pending] {
            auto self = weakSelf.lock();
            // If this manager or its delegate is gone, nobody asks on behalf of this request. It
            // can still go on if another request settles the status, since its system manager
            // hears that too; otherwise it times out.
            auto delegate = self ? self->delegate() : nullptr;
            if (delegate && !pending->answered) {
                delegate->requestLocationAuthorization(*self, pending->systemManager);
            }
        });
        return;
    }
    pending->locate();
}

void MapLocationManager::setScript(Script script) {
    std::lock_guard lock(mapLocation().mutex);
    mapLocation().script = std::move(script);
}

MapLocationManager::Script MapLocationManager::script() {
    std::lock_guard lock(mapLocation().mutex);
    return mapLocation().script;
}

std::vector<MapLocationManager::Request> MapLocationManager::requests() {
    std::lock_guard lock(mapLocation().mutex);
    return mapLocation().requests;
}

void MapLocationManager::clearRecords() {
    std::lock_guard lock(mapLocation().mutex);
    mapLocation().requests.clear();
}

// Writes the fields in a fixed order, with "(null)" for absent ones: with only a city of X set,
// the text runs "{formattedAddress:(null); country:(null); province:(null); city:X; ...".
std::string LocationReGeocode::description() const {
    std::string text = "{";
    auto field = [&text](const char* name, const std::optional<std::string>& value) {
        // More than the opening brace is present, so a field came before this one.
        if (text.size() > 1) {
            text += "; ";
        }
        text += name;
        text += ":";
        text += value ? *value : "(null)";
    };
    field("formattedAddress", formattedAddress);
    field("country", country);
    field("province", province);
    field("city", city);
    field("district", district);
    field("citycode", citycode);
    field("adcode", adcode);
    field("street", street);
    field("number", number);
    field("POIName", POIName);
    field("AOIName", AOIName);
    return text + "}";
}

} // namespace platform
