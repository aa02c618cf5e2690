/*
 * Records what the monitoring code reports: alarms, performance records, per-page measurements,
 * analyzer records and script exceptions. Handlers append under their own mutex and return copies,
 * so a test can read while other threads report. Two of them also track whether reports came in on
 * the expected thread. The generator hands out a new recorder per request and keeps a pointer to
 * it, which is how a test reaches the measurements.
 */
#include "tests/support/engine-runtime/RecordingMonitorHandlers.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "platform/foundation/Thread.h"

#include <algorithm>

namespace vltest {

void RecordingAppMonitor::commitAppMonitorAlarm(const std::string& module, const std::string& monitorPoint,
                                                bool success, const std::string& errorCode, const std::string& errorMsg,
                                                const platform::Value& arg) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The fields are filled by position, so this order must match the declaration of Alarm.
    alarms_.push_back({module, monitorPoint, success, errorCode, errorMsg, arg});
}

void RecordingAppMonitor::commitAppMonitorArgs(const platform::Value& record) {
    // Describes the calling thread, so it can be read before taking the lock, which then covers
    // just the shared fields.
    bool main = platform::Thread::isMainThread();
    std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back(record);
    // One record from another thread turns the flag false, and later records on the main thread
    // cannot turn it back.
    allOnMain_ = allOnMain_ && main;
}

std::vector<RecordingAppMonitor::Alarm> RecordingAppMonitor::alarms() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return alarms_;
}

std::vector<platform::Value> RecordingAppMonitor::records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

bool RecordingAppMonitor::recordsOnMainThread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return allOnMain_;
}

// The shared path for the measurement callbacks below. It locks on its own, so they call it
// without holding the mutex.
void RecordingApm::record(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(line));
}

void RecordingApm::onStart(const std::string& instanceId, const std::string& topic) {
    record("start " + instanceId + " " + topic);
}

void RecordingApm::onEvent(const std::string& name, const platform::Value& value) {
    // The value is logged as text, so an event "load" whose text value is "12" gives "event load
    // 12".
    record("event " + name + " " + value.stringValue());
}

// The value is ignored, so a stage line holds the name alone and repeated stages look identical.
void RecordingApm::onStage(const std::string& name, const platform::Value&) {
    record("stage " + name);
}

void RecordingApm::addProperty(const std::string& name, const platform::Value& value) {
    record("property " + name + " " + value.stringValue());
}

void RecordingApm::addStatistic(const std::string& name, const platform::Value& value) {
    record("statistic " + name + " " + value.stringValue());
}

std::vector<std::string> RecordingApm::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

size_t RecordingApm::count(const std::string& line) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Compares whole lines: "stage a" is not counted for "stage ab". Useful for checking that
    // something was reported exactly once.
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), line));
}

std::shared_ptr<VLApmProtocol> RecordingApmGenerator::gengratorApmInstance(const std::string& topic) {
    auto apm = std::make_shared<RecordingApm>();
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorder and topic are added under one lock, so made() and topics() match index by index
    // even when pages start on several threads. The returned pointer is the stored one, so later
    // calls show up in made().
    made_.push_back(apm);
    topics_.push_back(topic);
    return apm;
}

std::vector<std::shared_ptr<RecordingApm>> RecordingApmGenerator::made() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return made_;
}

std::vector<std::string> RecordingApmGenerator::topics() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return topics_;
}

void RecordingAnalyzer::transfer(const platform::Value& record) {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back(record);
}

std::vector<platform::Value> RecordingAnalyzer::records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

std::vector<platform::Value> RecordingAnalyzer::records(const std::string& type) const {
    std::vector<platform::Value> matching;
    // Filters a copy from records(), which takes the lock itself; holding it here as well would
    // deadlock. Matches keep their order of arrival, and an unknown type gives an empty list.
    for (const auto& record : records()) {
        if (record["type"].string() == type) {
            matching.push_back(record);
        }
    }
    return matching;
}

void RecordingExceptionHandler::onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) {
    bool component = VLIsComponentThread();
    std::lock_guard<std::mutex> guard(mutex_);
    // Keeps the pointer, not a copy, so a change made to the exception afterwards is visible to
    // the test.
    exceptions_.push_back(exception);
    // A single exception from another thread makes this false for the rest of the handler's life.
    allOnComponentThread_ = allOnComponentThread_ && component;
}

std::vector<std::shared_ptr<VLJSExceptionInfo>> RecordingExceptionHandler::exceptions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exceptions_;
}

bool RecordingExceptionHandler::allOnComponentThread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return allOnComponentThread_;
}

} // namespace vltest
