#pragma once
// Host handlers of monitoring for runtime tests, each recording what it receives and on which thread: the
// app-monitor handler (page records and alarms), an APM handler with its generator, an analyzer and the
// script-exception handler.

#include "engine/runtime/handler/VLApmProtocol.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLJSExceptionProtocol.h"
#include "engine/runtime/monitor/VLAnalyzerProtocol.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class RecordingAppMonitor : public VLAppMonitorProtocol {
public:
    struct Alarm {
        std::string module, point;
        bool success;
        std::string code, message;
        platform::Value arg;
    };
    bool answers(Operation operation) const override {
        return operation == Operation::CommitAppMonitorAlarm || operation == Operation::CommitAppMonitorArgs;
    }
    void commitAppMonitorAlarm(const std::string& module, const std::string& monitorPoint, bool success,
                               const std::string& errorCode, const std::string& errorMsg,
                               const platform::Value& arg) override;
    void commitAppMonitorArgs(const platform::Value& record) override;

    std::vector<Alarm> alarms() const;
    std::vector<platform::Value> records() const;
    // Whether every page record arrived on the main thread.
    bool recordsOnMainThread() const;

private:
    mutable std::mutex mutex_;
    std::vector<Alarm> alarms_;
    std::vector<platform::Value> records_;
    bool allOnMain_ = true;
};

class RecordingApm : public VLApmProtocol {
public:
    void onStart(const std::string& instanceId, const std::string& topic) override;
    void onEnd() override { record("end"); }
    void onEvent(const std::string& name, const platform::Value& value) override;
    void onStage(const std::string& name, const platform::Value& value) override;
    void addProperty(const std::string& name, const platform::Value& value) override;
    void addStatistic(const std::string& name, const platform::Value& value) override;

    // "start <id> <topic>", "stage <key>", "property <key> <value>", "statistic <key> <value>", "end".
    std::vector<std::string> calls() const;
    size_t count(const std::string& line) const;

private:
    void record(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecordingApmGenerator : public VLApmGeneratorProtocol {
public:
    std::shared_ptr<VLApmProtocol> gengratorApmInstance(const std::string& topic) override;
    // The handlers made, in order.
    std::vector<std::shared_ptr<RecordingApm>> made() const;
    std::vector<std::string> topics() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RecordingApm>> made_;
    std::vector<std::string> topics_;
};

class RecordingAnalyzer : public VLAnalyzerProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::Transfer; }
    void transfer(const platform::Value& record) override;
    std::vector<platform::Value> records() const;
    // The records of one type ("stage", "properties", "stats", "vlinteraction", "js").
    std::vector<platform::Value> records(const std::string& type) const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Value> records_;
};

class RecordingExceptionHandler : public VLJSExceptionProtocol {
public:
    bool answers(Operation operation) const override { return operation == Operation::OnJSException; }
    void onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) override;
    std::vector<std::shared_ptr<VLJSExceptionInfo>> exceptions() const;
    // Whether every record arrived on the component thread.
    bool allOnComponentThread() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VLJSExceptionInfo>> exceptions_;
    bool allOnComponentThread_ = true;
};

} // namespace vltest
