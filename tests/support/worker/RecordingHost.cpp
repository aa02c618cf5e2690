/*
 * Stands in for the host application: it records what the worker sends and answers from values or
 * functions set by the test. Calls from the worker arrive directly through the registered
 * interfaces, while events are taken off the runtime's queue by a thread that startDraining
 * creates. One mutex guards the records and scripts, and a condition variable wakes tests waiting
 * for events.
 */
#include "tests/support/worker/RecordingHost.h"

#include <chrono>

#include "worker/host/HostRegistry.h"
#include "worker/runtime/Runtime.h"

namespace zevtest {

namespace {
constexpr const char* kStopCommand = "__RecordingHostStop__";
} // namespace

RecordingHost::~RecordingHost() {
    // The drain thread uses this object, and destroying a std::thread that is still joinable ends
    // the program, so it is joined first.
    stopDraining();
}

void RecordingHost::RegisterAll(const std::shared_ptr<RecordingHost>& host) {
    worker::RegistryCommunication(host);
    worker::RegistryResource(host);
    worker::RegistryPointData(host);
    worker::RegistryIsRepoStatus(host);
    worker::RegistryIsResourceStatus(host);
}

std::string RecordingHost::Get(const std::string& key) {
    std::lock_guard lock(mutex_);
    // The ask is counted before the lookup, so keys without an answer are counted too.
    ++envAsked_[key];
    auto it = envAnswers_.find(key);
    return it == envAnswers_.end() ? std::string() : it->second;
}

void RecordingHost::setEnvAnswer(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    envAnswers_[key] = value;
}

int RecordingHost::envAsked(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would insert the key and cannot be called on a const map.
    auto it = envAsked_.find(key);
    return it == envAsked_.end() ? 0 : it->second;
}

worker::SSLResult RecordingHost::Send(const worker::Bytes& request) {
    std::function<worker::SSLResult(const worker::Bytes&)> answer;
    {
        std::lock_guard lock(mutex_);
        sent_.push_back(request);
        // The function is copied under the lock and called outside it, so a slow answer does not
        // block other calls and may read sent() itself.
        answer = sendAnswer_;
    }
    return answer ? answer(request) : worker::SSLResult();
}

void RecordingHost::setSendAnswer(std::function<worker::SSLResult(const worker::Bytes&)> answer) {
    std::lock_guard lock(mutex_);
    sendAnswer_ = std::move(answer);
}

std::vector<worker::Bytes> RecordingHost::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

worker::SSLResult RecordingHost::Resources(const std::string& url) {
    std::lock_guard lock(mutex_);
    resourceRequests_.push_back(url);
    auto it = resourceAnswers_.find(url);
    return it == resourceAnswers_.end() ? worker::SSLResult() : it->second;
}

void RecordingHost::setResourceAnswer(const std::string& url, worker::SSLResult answer) {
    std::lock_guard lock(mutex_);
    resourceAnswers_[url] = std::move(answer);
}

std::vector<std::string> RecordingHost::resourceRequests() const {
    std::lock_guard lock(mutex_);
    return resourceRequests_;
}

void RecordingHost::GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                             const std::string& respBody, const std::string& code, const std::string& reqTime,
                             const std::string& respTime) {
    std::lock_guard lock(mutex_);
    points_.push_back({host, url, reqBody, respBody, code, reqTime, respTime});
}

std::vector<RecordingHost::Point> RecordingHost::points() const {
    std::lock_guard lock(mutex_);
    return points_;
}

void RecordingHost::IsRepo(bool status) {
    std::lock_guard lock(mutex_);
    repoNotices_.push_back(status);
}

void RecordingHost::IsResource(bool status) {
    std::lock_guard lock(mutex_);
    resourceNotices_.push_back(status);
}

std::vector<bool> RecordingHost::repoNotices() const {
    std::lock_guard lock(mutex_);
    return repoNotices_;
}

std::vector<bool> RecordingHost::resourceNotices() const {
    std::lock_guard lock(mutex_);
    return resourceNotices_;
}

void RecordingHost::startDraining() {
    // A second call while the thread exists does nothing. The queue is stored before the thread
    // starts, and stopDraining puts its stop event on that same queue, even if the runtime has
    // another one by then.
    if (!thread_.joinable()) {
        queue_ = worker::Runtime::Get().queue();
        thread_ = std::thread([this] { drain(); });
    }
}

void RecordingHost::setQuestionAnswer(std::function<int(const worker::Event&)> answer) {
    std::lock_guard lock(mutex_);
    questionAnswer_ = std::move(answer);
}

void RecordingHost::drain() {
    while (true) {
        // The same as EventGet, on the queue this loop started with.
        auto event = std::make_shared<worker::Event>(queue_->Take());
        // The stop event returns before it is recorded, so it never appears in events() or counts
        // towards waitForEvents.
        if (event->Command == kStopCommand) {
            return;
        }
        std::function<int(const worker::Event&)> answer;
        {
            std::lock_guard lock(mutex_);
            // Recorded before it is answered, so an answer function that calls events() finds the
            // question already there.
            events_.push_back(*event);
            answer = questionAnswer_;
        }
        cv_.notify_all();
        // Only an event that carries a channel gets a choice; without a script that choice is
        // UpdateContinue.
        if (event->eventChan) {
            event->UpdateChoice(answer ? answer(*event) : worker::UpdateContinue);
        }
    }
}

std::vector<worker::Event> RecordingHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingHost::commands() const {
    std::vector<std::string> out;
    // events() takes the mutex itself, so it must not be held here.
    for (const worker::Event& e : events()) {
        out.push_back(e.Command);
    }
    return out;
}

bool RecordingHost::waitForEvents(size_t n) {
    std::unique_lock lock(mutex_);
    // Counts events since the host was made, not since the call: with three recorded, waiting for
    // 3 returns at once. False means 30 seconds passed first.
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= n; });
}

void RecordingHost::stopDraining() {
    if (!thread_.joinable()) {
        return;
    }
    worker::Event stop;
    stop.Command = kStopCommand;
    queue_->Put(stop);
    // After the join the thread is no longer joinable, so a repeated stop returns early and
    // startDraining can start a new thread.
    thread_.join();
}

} // namespace zevtest
