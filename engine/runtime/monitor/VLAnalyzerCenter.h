#pragma once
// The process-wide switchboard of page analysis: while switched on it hands every APM stage, property and
// statistic, every component-interaction record and every exception record to the registered analyzers,
// in registration order, on the reporting thread. It also holds the interaction-log switch.

#include "engine/runtime/monitor/VLAnalyzerProtocol.h"

#include <memory>
#include <string>
#include <vector>

class VLComponentInterface;
class VLJSExceptionInfo;

class VLAnalyzerCenter {
public:
    // Appends an analyzer; null is ignored. Any thread may register while records flow.
    static void addVlAnalyzer(const std::shared_ptr<VLAnalyzerProtocol>& analyzer);
    // Removes an analyzer; null is ignored.
    static void rmVlAnalyzer(const std::shared_ptr<VLAnalyzerProtocol>& analyzer);
    static std::vector<std::shared_ptr<VLAnalyzerProtocol>> getAnalyzerList();

    static void setOpen(bool open);
    static bool isOpen();

    // A change sets the core environment "switchInteractionLog" to "true" or "false" and the engine's log
    // level to debug (31) when on, warn (3) when off; the current value changes nothing.
    static void switchInteractionLog(bool open);
    static bool isInteractionLogOpen();

    // {"group": "vlapm", "module": id, "type": type, "data": {key: value}}; only with an id while on.
    static void transferPerformance(const std::string& instanceId, const std::string& type, const std::string& key,
                                    const platform::Value& value);
    // The component's interaction record ("vlinteraction"); only while on and with analyzers registered.
    static void transferInteractionInfo(const std::shared_ptr<VLComponentInterface>& component);
    // The exception's record ("VLAnalyzer", "VLError", "js"); only while on and while its page exists.
    static void transErrorInfo(const std::shared_ptr<VLJSExceptionInfo>& exception);

    // Switches off, interaction log off (the log level left alone), no analyzers.
    static void resetForTesting();
};
