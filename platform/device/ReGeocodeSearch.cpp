/*
 * Answers reverse geocoding requests from a script instead of a service. A request is recorded and
 * its answer chosen at once, under the lock of the state all searches share; the delegate hears of
 * it later through the main queue. Each search guards its own delegate with a separate mutex, and
 * the two locks are never held together.
 */
#include "platform/device/ReGeocodeSearch.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

struct SearchState {
    std::mutex mutex;
    ReGeocodeSearch::Script script;
    std::vector<ReGeocodeSearch::Request> requests;
};

SearchState& search() {
    static Immortal<SearchState> state;
    return state.get();
}

// Both differences must be under the limit: latitudes 10.000000 and 10.000004 match, 10.00000 and
// 10.00002 do not.
bool near(const GeoPoint& a, const GeoPoint& b) {
    // Requests often carry single-precision coordinates: 1e-5 degrees (about a metre) is one place.
    return std::fabs(a.latitude - b.latitude) < 1e-5 && std::fabs(a.longitude - b.longitude) < 1e-5;
}

// Takes the answer for a request out of the script: the first that names its location, else the first
// that names none, else the fallback.
std::optional<ReGeocodeSearch::Answer> takeAnswer(ReGeocodeSearch::Script& script, const GeoPoint& location) {
    auto& answers = script.answers;
    auto it = std::find_if(answers.begin(), answers.end(),
                           [&](const auto& answer) { return answer.location && near(*answer.location, location); });
    // An answer naming this location wins even when one without a location stands earlier in the
    // list.
    if (it == answers.end()) {
        it = std::find_if(answers.begin(), answers.end(), [](const auto& answer) { return !answer.location; });
    }
    if (it == answers.end()) {
        // The fallback is copied and stays in the script, so it can serve any number of requests.
        return script.fallback;
    }
    ReGeocodeSearch::Answer answer = std::move(*it);
    // A listed answer serves one request only; repeating a request moves on to the next match.
    answers.erase(it);
    return answer;
}

} // namespace

std::shared_ptr<ReGeocodeSearchDelegate> ReGeocodeSearch::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ReGeocodeSearch::setDelegate(std::weak_ptr<ReGeocodeSearchDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ReGeocodeSearch::reGeocodeSearch(const std::shared_ptr<ReGeocodeSearchRequest>& request) {
    if (!request) {
        return;
    }
    std::optional<Answer> answer;
    {
        std::lock_guard lock(search().mutex);
        search().requests.push_back({request->location, request->requireExtension});
        answer = takeAnswer(search().script, request->location);
    }
    std::weak_ptr<ReGeocodeSearchDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        // The delegate is fixed here: a later setDelegate() does not redirect answers already
        // under way.
        delegate = delegate_;
    }
    // Read before the call below, because the lambda's capture moves the answer away and argument
    // order is not fixed.
    const double delay = answer ? answer->delay : 0;
    answerLater(DispatchQueue::main(), delay, [delegate, request, answer = std::move(answer)] {
        auto target = delegate.lock();
        // A delegate that has gone gets no report, though the request stays recorded and its
        // answer used up.
        if (!target) {
            return;
        }
        if (!answer) {
            target->didFailWithError(
                request, Error::withDescription(kErrorDomain, kNoAnswer, "No address is known for this location."));
        } else if (answer->failure) {
            target->didFailWithError(request, Error::withDescription(kErrorDomain, kScriptedFailure, *answer->failure));
        } else {
            target->onReGeocodeSearchDone(request, ReGeocodeSearchResponse{answer->regeocode});
        }
    });
}

// Replaces any answers still unused; the recorded requests stay until clearRecords().
void ReGeocodeSearch::setScript(Script script) {
    std::lock_guard lock(search().mutex);
    search().script = std::move(script);
}

std::vector<ReGeocodeSearch::Request> ReGeocodeSearch::requests() {
    std::lock_guard lock(search().mutex);
    return search().requests;
}

void ReGeocodeSearch::clearRecords() {
    std::lock_guard lock(search().mutex);
    search().requests.clear();
}

} // namespace platform
