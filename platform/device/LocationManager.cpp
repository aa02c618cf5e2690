/*
 * Simulates the system's authorisation prompt with one status shared by all managers. A request is
 * recorded, its answer is worked out from the script at once, and a delayed task on the main queue
 * writes that answer into the script's status and tells the delegates of the live managers. One
 * mutex guards the shared state and is released before any delegate is called.
 */
#include "platform/device/LocationManager.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct LocationState {
    std::mutex mutex;
    LocationManager::Script script;
    std::vector<LocationManager::Request> requests;
    std::vector<std::weak_ptr<LocationManager>> managers;
    // Counts script changes, so that an answer to a request made under an earlier script is dropped.
    uint64_t generation = 0;
};

LocationState& location() {
    static Immortal<LocationState> state;
    return state.get();
}

} // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
    auto manager = std::make_shared<LocationManager>(Key());
    std::lock_guard lock(location().mutex);
    // Destroying a manager does not remove its entry, so expired ones are swept out here, each
    // time another is made.
    std::erase_if(location().managers, [](const auto& weak) { return weak.expired(); });
    location().managers.push_back(manager);
    return manager;
}

LocationManager::~LocationManager() = default;

bool LocationManager::locationServicesEnabled() {
    std::lock_guard lock(location().mutex);
    return location().script.servicesEnabled;
}

LocationAuthorizationStatus LocationManager::authorizationStatus() {
    std::lock_guard lock(location().mutex);
    return location().script.status;
}

void LocationManager::requestAlwaysAuthorization() {
    request(Request::Always);
}

void LocationManager::requestWhenInUseAuthorization() {
    request(Request::WhenInUse);
}

// The request is recorded before the checks, so requests() also lists those that get no answer.
void LocationManager::request(Request kind) {
    LocationAuthorizationStatus answer;
    double delay = 0;
    uint64_t generation = 0;
    {
        std::lock_guard lock(location().mutex);
        location().requests.push_back(kind);
        const Script& script = location().script;
        if (!script.servicesEnabled || script.status != LocationAuthorizationStatus::NotDetermined) {
            return;
        }
        // Decided now rather than when the delay ends. A refusal is Denied for both kinds; a grant
        // follows the kind asked for.
        answer = !script.grantsRequests    ? LocationAuthorizationStatus::Denied
                 : kind == Request::Always ? LocationAuthorizationStatus::AuthorizedAlways
                                           : LocationAuthorizationStatus::AuthorizedWhenInUse;
        delay = script.answerDelay;
        generation = location().generation;
    }
    // The task does not hold the manager that asked, so the answer still takes effect if that
    // manager is gone.
    answerLater(DispatchQueue::main(), delay, [answer, generation] {
        std::vector<std::shared_ptr<LocationManager>> managers;
        {
            std::lock_guard lock(location().mutex);
            // A second request answered earlier, or a new script, has decided already.
            if (location().generation != generation ||
                location().script.status != LocationAuthorizationStatus::NotDetermined) {
                return;
            }
            // With two requests pending, the first to arrive sets the status and the second then
            // finds it determined and stops.
            location().script.status = answer;
            for (const auto& weak : location().managers) {
                if (auto manager = weak.lock()) {
                    managers.push_back(std::move(manager));
                }
            }
        }
        // The strong pointers keep each manager alive through its callback. The lock is gone by
        // now because a delegate may call authorizationStatus(), which takes the same
        // non-recursive mutex.
        for (const auto& manager : managers) {
            if (auto delegate = manager->delegate()) {
                delegate->didChangeAuthorization(*manager, answer);
            }
        }
    });
}

// Replaces the status along with the rest and cancels pending answers, without calling the
// delegates.
void LocationManager::setScript(Script script) {
    std::lock_guard lock(location().mutex);
    location().script = std::move(script);
    ++location().generation;
}

LocationManager::Script LocationManager::script() {
    std::lock_guard lock(location().mutex);
    return location().script;
}

std::vector<LocationManager::Request> LocationManager::requests() {
    std::lock_guard lock(location().mutex);
    return location().requests;
}

void LocationManager::clearRecords() {
    std::lock_guard lock(location().mutex);
    location().requests.clear();
}

} // namespace platform
