#pragma once
// Development tools (a script debugger, a tracing view, the debugger's log bridge) are not part of the
// engine. A tool that is linked in registers its classes by name in this registry, and the logger looks
// them up: "VLDebugger" receives every logged message, "VLDebugLoggerBridge" switches the debugger-socket
// route on, "VLTracingViewControllerManager" shows its view when the log level changes.

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Value.h"

#include <string>

class VLDebuggerTool {
public:
    virtual ~VLDebuggerTool() = default;
    // Of "VLDebugger": one logged message, with its level name and a one-element array holding it.
    virtual void coutLogWithLevel(const std::string& level, const platform::Value& arguments) {
        (void)level;
        (void)arguments;
    }
    // Of "VLTracingViewControllerManager": answers whether it shows the tracing view.
    virtual bool loadTracingView() { return false; }
};

using VLDebuggerToolRegistry = platform::ClassRegistry<VLDebuggerTool>;
