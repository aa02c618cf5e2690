#pragma once
// The host's app-monitor handler: monitor points, alarms and page records. Every operation is optional;
// the engine calls one only when the handler answers it.

#include "platform/foundation/Value.h"

#include <string>

class VLAppMonitorProtocol {
public:
    static constexpr const char* kProtocolName = "VLAppMonitorProtocol";
    enum class Operation { CommitAppMonitorAlarm, CommitAppMonitorArgs, CommitMonitorWithPage };

    virtual ~VLAppMonitorProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    // An alarm: module, monitor point, success flag, error code text, message, argument.
    virtual void commitAppMonitorAlarm(const std::string& module, const std::string& monitorPoint, bool success,
                                       const std::string& errorCode, const std::string& errorMsg,
                                       const platform::Value& arg) {
        (void)module, (void)monitorPoint, (void)success, (void)errorCode, (void)errorMsg, (void)arg;
    }
    // A finished page record.
    virtual void commitAppMonitorArgs(const platform::Value& record) { (void)record; }
    // A monitor point of a page: page, point, arguments.
    virtual void commitMonitorWithPage(const std::string& page, const std::string& monitorPoint,
                                       const platform::Value& args) {
        (void)page, (void)monitorPoint, (void)args;
    }
};
