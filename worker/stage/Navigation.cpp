// Stage navigation of the service worker: the stack, the normal and auth chains with their
// positions, and the operations that change them. All of them hold the stage lock from their first
// read of that state to their last change, event puts included; stage ids are resolved before it.
#include <mutex>

#include "worker/base/Task.h"
#include "worker/http/Traffic.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"
#include "worker/stage/StageRecord.h"
#include "worker/sw/ServiceWorker.h"
#include "worker/token/AuthToken.h"

namespace worker {
namespace {

// Parameters are not compared, so two requests for one stage that differ only in them count as the
// same stage in the auth chain.
bool sameStage(const Event& a, const Event& b) {
    return a.Tag == b.Tag && a.authCheck == b.authCheck && a.ID == b.ID && a.Path == b.Path;
}

// finishTopLocked passes true after it has popped the top stage, with that stage's tag. FinishTo
// passes false, with the tag of the stage it went back to.
Event finishEvent(bool deleteTop, std::string tag) {
    Event e;
    e.Command = std::string(command::FinishStage);
    e.ID = "finish";
    e.Name = "场景完成";
    e.Module = "finish";
    e.IsStageDelete = deleteTop;
    e.Tag = std::move(tag);
    return e;
}

void startTrafficStatistics() {
    Go("sw-traffic", [] { TrafficStatistics::Get().printTrafficStatistics(); });
}

// Stages tagged a.x and a.y read "[a.x a.y]", and an empty stack reads "[]".
std::string tagList(const std::vector<Event>& navigation) {
    std::string out = "[";
    for (size_t i = 0; i < navigation.size(); ++i) {
        out += (i == 0 ? "" : " ") + navigation[i].Tag;
    }
    return out + "]";
}

} // namespace

// The context gets only a weak reference, so an event waiting in the queue or on the stack does
// not keep the worker alive.
Context ServiceWorker::stageContext(const Event& event) {
    return Context(event.params, weak_from_this(), event.extra);
}

// The stack.

void ServiceWorker::navigationPushLocked(Event event) {
    if (Runtime::Get().openLog()) {
        SW_TRACE("NAVIGATION: Pushing " + event.ID + " Name: " + event.Name + " Command: " + event.Command +
                 " Module: " + event.Module + " Path: " + event.Path);
    }
    // An event without a name is dropped: it neither joins the stack nor reaches the host.
    if (event.Name.empty()) {
        return;
    }
    navigation_.push_back(event);
    // Put while the stage lock is held, so the host sees stack changes in the order they happen.
    QueueEvent(event);
}

// Queues no event of its own. Callers that must tell the host do so themselves, finishTopLocked
// with a finish event and navigationReplaceLocked with the push that follows.
void ServiceWorker::navigationPopLocked() {
    if (navigation_.empty()) {
        return;
    }
    if (Runtime::Get().openLog()) {
        SW_TRACE("NAVIGATION: will pop", navigation_.back().Name);
    }
    navigation_.pop_back();
    SW_TRACE("NAVIGATION: " + tagList(navigation_));
}

bool ServiceWorker::navigationPopToLocked(const std::string& tag) {
    if (navigation_.empty()) {
        return true;
    }
    // Searches from the top down, so the nearest of several equal tags wins: with [a.x a.y a.x
    // a.z] and tag a.x the match is index 2, and three stages remain. The index is unsigned, so it
    // is tested before it is decremented. Without a match the stack stays as it was.
    for (size_t i = navigation_.size(); i-- > 0;) {
        if (navigation_[i].Tag == tag) {
            navigation_.resize(i + 1);
            if (Runtime::Get().openLog()) {
                SW_TRACE("NAVIGATION: " + tagList(navigation_));
            }
            return true;
        }
    }
    SW_ERROR("No Such Stage: " + tag + " In The Navigation, Please Check Your StageId");
    return false;
}

void ServiceWorker::navigationReplaceLocked(Event event) {
    // Set before the push, because the push queues the event as it stands. On an empty stack the
    // pop does nothing and this becomes a plain push under the replace command.
    event.Command = std::string(command::ReplaceStage);
    navigationPopLocked();
    navigationPushLocked(std::move(event));
}

// List and position are reset together, so that the next chain gathered by appendAuthStage is
// walked from its first stage.
void ServiceWorker::dropAuthChainLocked() {
    chainAuth_.clear();
    chainposAuth_ = 0;
}

void ServiceWorker::finishTopLocked() {
    // The tag is copied before the pop destroys the top stage. FinishWithReturnValue can get here
    // with an empty stack, and the finish event then carries an empty tag.
    std::string tag = navigation_.empty() ? std::string() : navigation_.back().Tag;
    navigationPopLocked();
    QueueEvent(finishEvent(true, tag));
}

// Recognises targets that need no stage lookup. rfind with position 0 matches only at the start,
// and case counts. For "ext:tel:123" the path becomes "tel:123". On false the caller treats the
// target as a stage id.
bool ServiceWorker::urlEvent(const std::string& target, Event& event) {
    event = Event();
    event.Command = std::string(command::LaunchStage);
    if (target.rfind("http:", 0) == 0 || target.rfind("https:", 0) == 0) {
        event.ID = "webhandler";
        event.Name = "浏览H5页面";
        event.Module = "web";
        event.Path = target;
    } else if (target.rfind("ext:", 0) == 0) {
        event.ID = "openexternal";
        event.Name = "外部调用";
        event.Module = "openext";
        event.Path = target.substr(4);
    } else {
        return false;
    }
    event.context = Context({}, weak_from_this(), "");
    return true;
}

// Navigation operations.

void ServiceWorker::LaunchStage(const std::string& target) {
    Event event;
    if (urlEvent(target, event)) {
        std::lock_guard lock(stageMutex_);
        navigationPushLocked(std::move(event));
        return;
    }
    // Resolved before the lock is taken, because the auth chain methods take the stage lock
    // themselves.
    Result<Event> stage = resolveStage(target);
    if (stage.ok()) {
        stage.value.context = stageContext(stage.value);
        std::lock_guard lock(stageMutex_);
        navigationPushLocked(std::move(stage.value));
    }
    startTrafficStatistics();
}

void ServiceWorker::ReplaceStage(const std::string& target) {
    {
        // The old auth chain goes in a locked scope of its own, so the lookup below runs unlocked
        // and can gather a new chain. It is gone even when the new target cannot be resolved.
        std::lock_guard lock(stageMutex_);
        dropAuthChainLocked();
    }
    Event event;
    if (urlEvent(target, event)) {
        std::lock_guard lock(stageMutex_);
        navigationReplaceLocked(std::move(event));
        return;
    }
    Result<Event> stage = resolveStage(target);
    if (stage.ok()) {
        stage.value.context = stageContext(stage.value);
        std::lock_guard lock(stageMutex_);
        navigationReplaceLocked(std::move(stage.value));
    }
    startTrafficStatistics();
}

void ServiceWorker::Finish() {
    std::lock_guard lock(stageMutex_);
    dropAuthChainLocked();
    if (navigation_.empty()) {
        SW_ERROR("There is no stage to finish");
        return;
    }
    finishTopLocked();
}

void ServiceWorker::FinishTo(const std::string& stageId) {
    // The default repository is read before the stage lock: the central record has its own lock.
    std::string tag = stageId;
    // An id without a dot belongs to the default repository: "home" becomes "main.home" when that
    // repository is "main".
    if (stageId.find('.') == std::string::npos) {
        std::shared_ptr<CentralLink> c = central();
        tag = (c ? c->DefaultRepoId() : std::string()) + "." + stageId;
    }
    std::lock_guard lock(stageMutex_);
    if (navigation_.empty()) {
        SW_ERROR("The Navigation Is Null!");
        return;
    }
    // Comes before the search, so an unknown stage id also ends a pending auth chain, while an
    // empty stack has returned earlier and leaves it alone.
    dropAuthChainLocked();
    if (!navigationPopToLocked(tag)) {
        return;
    }
    QueueEvent(finishEvent(false, tag));
}

void ServiceWorker::FinishWithReturnValue(const std::string& value) {
    std::lock_guard lock(stageMutex_);
    // Stored before the finish event is queued, so whoever reacts to the event finds the value.
    // There is one slot, and a newer value replaces an unread one.
    tempData_ = value;
    finishTopLocked();
    dropAuthChainLocked();
}

std::string ServiceWorker::GetReturnValue() {
    std::lock_guard lock(stageMutex_);
    std::string value;
    // The swap empties the slot, so a value can be read once and the next call answers an empty
    // string.
    value.swap(tempData_);
    return value;
}

// Not a pure read: it may pop the top stage. The event is returned as a copy made while the lock
// is still held.
Event ServiceWorker::NavigationGetCurrent() {
    std::lock_guard lock(stageMutex_);
    bool console = Runtime::Get().openLog();
    if (console) {
        SW_TRACE("NAVIGATION: Getting current. Current Nav length: " + std::to_string(navigation_.size()));
    }
    // An external hand-off does not stay current once the host asks again.
    if (!navigation_.empty() && navigation_.back().ID == "openexternal") {
        navigationPopLocked();
    }
    if (navigation_.empty()) {
        if (console) {
            SW_TRACE("NAVIGATION: Get current failed. Empty navigation stack.");
        }
        return Event();
    }
    const Event& top = navigation_.back();
    SW_TRACE("NAVIGATION: Current: " + top.ID + " Name: " + top.Name + " Command: " + top.Command +
             " Module: " + top.Module + " Path: " + top.Path);
    return top;
}

Event ServiceWorker::NavigationGetParent() {
    std::lock_guard lock(stageMutex_);
    return navigation_.size() >= 2 ? navigation_[navigation_.size() - 2] : Event();
}

// Moves on from the auth stage being shown, or along the normal chain when no auth stage is left
// to show. With the chain [login, verify, pay] at position 0, login must now hold. If verify holds
// already, it is passed over, and pay, when it has no condition, replaces the top stage and ends
// the chain.
void ServiceWorker::Next() {
    std::shared_ptr<AuthToken> token = authtoken();
    std::lock_guard lock(stageMutex_);
    if (!chainAuth_.empty()) {
        while (chainposAuth_ >= 0 && chainposAuth_ < static_cast<int>(chainAuth_.size())) {
            const Event& current = chainAuth_[chainposAuth_];
            // Without a session token no condition can hold.
            if (!token || token->checkAuthEvent(current)) {
                SW_ERROR("auth_check [" + current.authCheck + "] authentication failed");
                return;
            }
            ++chainposAuth_;
            if (chainposAuth_ >= static_cast<int>(chainAuth_.size())) {
                break;
            }
            Event candidate = chainAuth_[chainposAuth_];
            // Shown when it has no condition or when its condition is still unmet. Otherwise the
            // loop goes round and steps past it.
            if (candidate.authCheck.empty() || token->checkAuthEvent(candidate)) {
                candidate.context = stageContext(candidate);
                // Worked out before the chain is dropped, since dropping it resets both position
                // and size.
                bool last = chainposAuth_ == static_cast<int>(chainAuth_.size()) - 1;
                navigationReplaceLocked(std::move(candidate));
                if (last) {
                    dropAuthChainLocked();
                }
                return;
            }
        }
    }
    ++chainpos_;
    // The position has moved before this test, so a call at the end of the chain leaves the stack
    // unchanged.
    if (chainpos_ >= 0 && chainpos_ < static_cast<int>(chain_.size())) {
        navigationReplaceLocked(chain_[chainpos_]);
    }
}

bool ServiceWorker::IsStageAvailable(const std::string& stageId) {
    if (stageId.empty()) {
        return false;
    }
    // Asking about a stage never queues auth stages.
    StageResolveOnly resolveOnly;
    // resolveOnly is a named object so that it lives through this call.
    Result<Event> stage = resolveStage(stageId);
    return stage.ok() && !stage.value.Path.empty();
}

// Resolution and the auth chain.

Result<Event> ServiceWorker::resolveStage(const std::string& stageId) {
    // The local shared pointer keeps the central record alive during the lookup, even if the
    // worker changes its own meanwhile.
    std::shared_ptr<CentralLink> c = central();
    if (!c) {
        std::string text = "ERROR: No such repo or stage found: " + stageId;
        SW_ERROR(text);
        return {{}, Error::New(text)};
    }
    return c->GetStage(stageId);
}

// Keeps the order of arrival, which is the order Next walks, and skips a stage that is already
// pending.
void ServiceWorker::appendAuthStage(const Event& stage) {
    std::lock_guard lock(stageMutex_);
    for (const Event& pending : chainAuth_) {
        if (sameStage(pending, stage)) {
            return;
        }
    }
    chainAuth_.push_back(stage);
}

// With nothing pending, no detour is needed and the answer is empty. Otherwise the requested stage
// goes last and the first pending one is returned: [login] with pay requested becomes [login, pay]
// and answers login. A repeated request finds itself at the back and is not added twice.
std::optional<Event> ServiceWorker::authChainHead(const Event& requested) {
    std::lock_guard lock(stageMutex_);
    if (chainAuth_.empty()) {
        return std::nullopt;
    }
    if (!sameStage(chainAuth_.back(), requested)) {
        chainAuth_.push_back(requested);
    }
    return chainAuth_.front();
}

std::vector<Event> ServiceWorker::authChain() {
    std::lock_guard lock(stageMutex_);
    return chainAuth_;
}

} // namespace worker
