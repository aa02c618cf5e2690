// The script side: what the core would ask of a script runtime. No implementation is part of this
// system; the platform core side forwards these calls when one is attached.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/bridge/PlatformSide.h"

namespace VellCore {

// VellCoreManager::scriptSide() gives null when no script bridge is set or the bridge holds no
// script side, so callers need a null check before using this interface.
class ScriptSide {
public:
    // Virtual because ScriptBridge deletes the implementation through a unique_ptr to this base.
    virtual ~ScriptSide() = default;
    // Parameters are an ordered list of pairs, so their order survives and a key can occur more
    // than once.
    virtual int InitFramework(const char* script, const PairList& params) = 0;
    virtual int InitAppFramework(const char* instanceId, const char* appFramework, const PairList& params) = 0;
    virtual int CreateAppContext(const char* instanceId, const char* bundle) = 0;
    virtual std::unique_ptr<VellJSResult> ExecJSOnAppWithResult(const char* instanceId, const char* script) = 0;
    virtual int CallJSOnAppContext(const char* instanceId, const char* function, const PairList& params) = 0;
    virtual int DestroyAppContext(const char* instanceId) = 0;
    virtual int ExecJsService(const char* source) = 0;
    virtual int ExecTimeCallback(const char* source) = 0;
    virtual int ExecJS(const char* instanceId, const char* nameSpace, const char* function, const PairList& params) = 0;
    // The caller owns the returned result, which can be null; ExecJS with the same arguments gives
    // only an int.
    virtual std::unique_ptr<VellJSResult> ExecJSWithResult(const char* instanceId, const char* nameSpace,
                                                           const char* function, const PairList& params) = 0;
    // The int is the answer to the call itself; callbackId has the same type as the id that
    // PlatformSide::OnReceivedResult takes together with a result.
    virtual int ExecJSWithCallback(const char* instanceId, const char* nameSpace, const char* function,
                                   const PairList& params, int64_t callbackId) = 0;
    // Six text arguments in a row have the same type, so the compiler does not catch two that are
    // swapped.
    virtual int CreateInstance(const char* instanceId, const char* function, const char* script, const char* opts,
                               const char* initData, const char* extendsApi, const PairList& params,
                               const char* renderStrategy) = 0;
    virtual std::unique_ptr<VellJSResult> ExecJSOnInstance(const char* instanceId, const char* script, int type) = 0;
    virtual int DestroyInstance(const char* instanceId) = 0;
    virtual int UpdateGlobalConfig(const char* config) = 0;
    virtual int UpdateInitFrameworkParams(const char* key, const char* value, const char* description) = 0;
    virtual void SetLogType(int type, bool isPerf) = 0;
    virtual int64_t JsAction(int64_t contextId, int type, const char* text) = 0;
};

} // namespace VellCore
