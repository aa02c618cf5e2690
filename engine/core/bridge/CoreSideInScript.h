// The door through which the script side reaches the core: page commands with their vson payloads,
// which arrive with their byte lengths and are read no further than those, and messages passed on to
// the platform side.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/bridge/PlatformSide.h"

namespace VellCore {

class ScriptBridge;

class CoreSideInScript {
public:
    virtual ~CoreSideInScript() = default;

    virtual void CallNative(const char* pageId, const char* task, const char* callback);
    // An integer value of -1 when the page id, module or method is missing.
    virtual std::unique_ptr<ValueWithType> CallNativeModule(const char* pageId, const char* module, const char* method,
                                                            const char* arguments, int argumentsLength,
                                                            const char* options, int optionsLength);
    virtual void CallNativeComponent(const char* pageId, const char* ref, const char* method, const char* arguments,
                                     int argumentsLength, const char* options, int optionsLength);
    // `index` is decimal text; a missing one reads as 0 and anything below -1 is refused.
    virtual void AddElement(const char* pageId, const char* parentRef, const char* domData, int domLength,
                            const char* index);
    virtual void SetTimeout(const char* callbackId, const char* time);
    virtual void NativeLog(const char* text);
    virtual void CreateBody(const char* pageId, const char* domData, int domLength);
    virtual int UpdateFinish(const char* pageId, const char* task, int taskLength, const char* callback,
                             int callbackLength);
    virtual void CreateFinish(const char* pageId);
    virtual int RefreshFinish(const char* pageId, const char* task, const char* callback);
    virtual void UpdateAttrs(const char* pageId, const char* ref, const char* data, int length);
    virtual void UpdateStyle(const char* pageId, const char* ref, const char* data, int length);
    virtual void RemoveElement(const char* pageId, const char* ref);
    virtual void MoveElement(const char* pageId, const char* ref, const char* parentRef, int index);
    virtual void AddEvent(const char* pageId, const char* ref, const char* event);
    virtual void RemoveEvent(const char* pageId, const char* ref, const char* event);
    virtual const char* CallCanvasLink(const char* pageId, const char* type, const char* arguments);
    // (page id << 16) | callback id; no timer is set.
    virtual int SetInterval(const char* pageId, const char* callbackId, const char* time);
    virtual void ClearInterval(const char* pageId, const char* callbackId);
    virtual const char* CallT3dLink(int type, const char* arguments);
    virtual void PostMessage(const char* vmId, const char* data, int dataLength);
    virtual void DispatchMessage(const char* clientId, const char* data, int dataLength, const char* callback,
                                 const char* vmId);
    virtual std::unique_ptr<VellJSResult> DispatchMessageSync(const char* clientId, const char* data, int dataLength,
                                                              const char* vmId);
    virtual void ReportException(const char* pageId, const char* function, const char* exception);
    virtual void SetJSVersion(const char* version);
    virtual void OnReceivedResult(int64_t callbackId, std::unique_ptr<VellJSResult>& result);
    virtual void UpdateComponentData(const char* pageId, const char* componentId, const char* json);
    virtual void Log(int level, const char* tag, const char* file, unsigned long line, const char* message);

    void set_bridge(ScriptBridge* bridge) { bridge_ = bridge; }

private:
    ScriptBridge* bridge_ = nullptr;
};

} // namespace VellCore
