// A recording host for worker tests: implements every host interface with scripted answers,
// records what the worker asked and reported, and drains the event queue on its own thread,
// answering question events by script.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "worker/base/BoundedQueue.h"
#include "worker/event/Event.h"
#include "worker/host/HostInterfaces.h"

namespace zevtest {

class RecordingHost : public worker::EnvOption,
                      public worker::Communication,
                      public worker::Resource,
                      public worker::PointData,
                      public worker::IsRepoStatus,
                      public worker::IsResourceStatus {
public:
    struct Point {
        std::string host, url, reqBody, respBody, code, reqTime, respTime;
    };

    RecordingHost() = default;
    ~RecordingHost() override;

    // Registers this host as Communication, Resource, PointData, IsRepoStatus and IsResourceStatus.
    static void RegisterAll(const std::shared_ptr<RecordingHost>& host);

    // EnvOption: answers from setEnvAnswer (empty text otherwise) and counts the questions.
    std::string Get(const std::string& key) override;
    void setEnvAnswer(const std::string& key, const std::string& value);
    int envAsked(const std::string& key) const;

    // Communication: the scripted answer (an empty result otherwise); requests are recorded.
    worker::SSLResult Send(const worker::Bytes& request) override;
    void setSendAnswer(std::function<worker::SSLResult(const worker::Bytes&)> answer);
    std::vector<worker::Bytes> sent() const;

    // Resource: answers by URL (status 0 otherwise); URLs are recorded.
    worker::SSLResult Resources(const std::string& url) override;
    void setResourceAnswer(const std::string& url, worker::SSLResult answer);
    std::vector<std::string> resourceRequests() const;

    void GetPoint(const std::string& host, const std::string& url, const std::string& reqBody,
                  const std::string& respBody, const std::string& code, const std::string& reqTime,
                  const std::string& respTime) override;
    std::vector<Point> points() const;
    void IsRepo(bool status) override;
    void IsResource(bool status) override;
    std::vector<bool> repoNotices() const;
    std::vector<bool> resourceNotices() const;

    // Event loop: a thread that calls EventGet for as long as the host lives and records each
    // event; question events are answered with the script's choice (UpdateContinue by default).
    void startDraining();
    void setQuestionAnswer(std::function<int(const worker::Event&)> answer);
    std::vector<worker::Event> events() const;
    std::vector<std::string> commands() const;
    // Waits until at least n events were taken; false when that did not happen within a generous bound.
    bool waitForEvents(size_t n);
    // Ends the event loop (it takes a private stop event from the queue) and joins it.
    void stopDraining();

private:
    void drain();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> envAnswers_;
    std::map<std::string, int> envAsked_;
    std::function<worker::SSLResult(const worker::Bytes&)> sendAnswer_;
    std::vector<worker::Bytes> sent_;
    std::map<std::string, worker::SSLResult> resourceAnswers_;
    std::vector<std::string> resourceRequests_;
    std::vector<Point> points_;
    std::vector<bool> repoNotices_;
    std::vector<bool> resourceNotices_;
    std::function<int(const worker::Event&)> questionAnswer_;
    std::vector<worker::Event> events_;
    std::thread thread_;
    // The queue being drained, so the stop event reaches it even after a runtime reset.
    std::shared_ptr<worker::BoundedQueue<worker::Event>> queue_;
};

} // namespace zevtest
