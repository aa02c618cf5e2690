#pragma once
// One bridge context: the main script context of a bridge thread and everything serialised against it —
// the instance stack, the per-page send queues and their drain, the method and service queues that wait
// for the framework script, page creation (in a page context of its own for typed bundles), destruction,
// refresh, services and registrations. Every operation runs on the context's bridge thread, except
// topInstance, which any thread may call.

#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/jscore/VLBridgeProtocol.h"
#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLCallJSMethod;
class VLSDKInstance;

class VLBridgeContext : public std::enable_shared_from_this<VLBridgeContext> {
public:
    // `init`: empty queues, framework not loaded.
    static std::shared_ptr<VLBridgeContext> create();

    struct Key {
        explicit Key() = default;
    };
    explicit VLBridgeContext(Key);
    ~VLBridgeContext();
    VLBridgeContext(const VLBridgeContext&) = delete;
    VLBridgeContext& operator=(const VLBridgeContext&) = delete;

    bool debugJS() const { return debugJS_; }
    bool frameworkLoadFinished() const { return frameworkLoadFinished_; }
    // The main context's script bridge, made (with the native handlers installed) on first read and again
    // when the dev-tool switch asks for the other kind.
    std::shared_ptr<VLBridgeProtocol> jsBridge();
    // The instance of the first id of the instance stack, or none. Any thread.
    std::shared_ptr<VLSDKInstance> topInstance();
    // A copy of the instance stack.
    std::vector<std::string> insStack();

    // Page instances.
    void createInstance(const std::string& instanceId, const std::string& templateScript,
                        const platform::Value& options, const platform::Value& data);
    void createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                const platform::Value& options, const platform::Value& data);
    void destroyInstance(const std::string& instanceId);
    void refreshInstance(const std::string& instanceId, const platform::Value& data);
    void updateState(const std::string& instanceId, const platform::Value& data);
    void forceGarbageCollection();
    void resetEnvironment();

    // Runs the framework script; on success runs the queued services, then the queued calls.
    void executeJsFramework(const std::string& script);
    // Queues the call for its instance and drains the send queues.
    void executeJsMethod(const std::shared_ptr<VLCallJSMethod>& method);
    // "callJS" at once with [id, [task]]; no queueing, no framework check.
    JSValueRef excuteJSMethodWithResult(const std::shared_ptr<VLCallJSMethod>& method);
    // The main context, or the method queue while the framework is not loaded.
    void callJSMethod(const std::string& method, const platform::Value& args);
    // The given script bridge (the main one for none). Queued while the main framework is not loaded, the
    // completion then travelling to the script as the last argument.
    void callJSMethod(const std::string& method, const platform::Value& args,
                      const std::shared_ptr<VLBridgeProtocol>& onContext, VLJSValueCompletion completion);

    // Services and registrations.
    void executeJsService(const std::string& script, const std::string& name);
    void executeAllJsService();
    void registerModules(const platform::Value& modules);
    void registerComponents(const platform::Value& components);

    // The handler of "callNative": 0 for missing arguments, -1 for an unknown page, else 1.
    int64_t invokeNative(const std::string& instanceId, const platform::Value& tasks, const std::string& callbackId);

    // Dev-tool hooks; without a debugging plug-in they do nothing.
    void connectToDevToolWithUrl(const std::string& url);
    void connectToWebSocket(const std::string& url);
    void logToWebSocket(const std::string& level, const std::string& message);

    // The script environment of a context: environment object, Base64 helpers, console, native log,
    // extension calls and the exception handler (VLBridgeContextEnvironment.cpp).
    static void mountContextEnvironment(JSGlobalContextRef context);
    static void handleConsoleOutputWithArgument(JSContextRef context, const std::vector<JSValueRef>& arguments,
                                                unsigned logLevel);
    static platform::Value extendCallNative(const platform::Value& dictionary);

    // The bundle type of a page: from the page name's "bundleType" query item, else from the bundle's
    // first 100 UTF-16 units; none for an untyped bundle.
    static std::optional<std::string> pareJSBundleType(const std::string& instanceId, const std::string& bundle);

    // Tests: the queued method and service records.
    platform::Value methodQueueForTesting() const;
    platform::Value jsServiceQueueForTesting() const;
    // Tests: a page's batches are called with its call-info record set, read and restored step by step
    // (several entries into the engine) rather than in the one-entry swap; both must look the same.
    static void setStepwiseCallsForTesting(bool stepwise);

private:
    void installHandlers(VLBridgeProtocol& bridge);
    void sendQueueLoop();
    void createTypedInstance(const std::shared_ptr<VLSDKInstance>& instance, const std::string& instanceId,
                             const std::string& templateScript, const platform::Value& options,
                             const platform::Value& data, const std::string& bundleType);
    void instanceContextCompletion(const std::string& instanceId, const std::string& templateScript,
                                   JSContextRef context, JSValueRef environment,
                                   const std::optional<std::string>& quorURL,
                                   const std::optional<std::string>& quorScript);
    void setCallInfo(const std::shared_ptr<VLBridgeProtocol>& bridge, const platform::Value& record);
    // "callJS" with a page's batch under its call-info record, the swap in one entry into the engine; false
    // (nothing done) where that way does not apply and the step-by-step way is taken.
    bool callJSUnderCallInfo(const std::string& instanceId, const platform::Value& tasks);
    // While a batch of a page's tasks runs in the main context, its call-info record names the page, so that
    // an exception the batch raises is reported for it; the record before it comes back after it.
    class CallInfoScope {
    public:
        CallInfoScope(VLBridgeContext& owner, const std::string& instanceId);
        ~CallInfoScope();
        CallInfoScope(const CallInfoScope&) = delete;
        CallInfoScope& operator=(const CallInfoScope&) = delete;

    private:
        std::shared_ptr<VLBridgeProtocol> bridge_;
        JSGlobalContextRef context_ = nullptr;
        JSObjectRef global_ = nullptr;
        JSValueRef previous_ = nullptr;
    };
    void pushInstance(const std::string& instanceId, const platform::Value& options);

    bool debugJS_ = false;
    bool frameworkLoadFinished_ = false;
    std::shared_ptr<VLBridgeProtocol> jsBridge_;

    // The context's lock: the instance stack and the drain's take step.
    std::recursive_mutex mutex_;
    std::vector<std::string> insStack_;
    std::map<std::string, std::vector<std::shared_ptr<VLCallJSMethod>>> sendQueue_;

    // Bridge thread only. A queued completion is kept beside its record and reaches the script as a
    // callable last argument.
    struct QueuedCall {
        std::string method;
        platform::Value args;
        VLJSValueCompletion completion;
        std::shared_ptr<VLBridgeProtocol> onContext;
    };
    std::vector<QueuedCall> methodQueue_;
    // A drain is running: appended calls are served by its next turn.
    bool draining_ = false;
    std::vector<std::pair<std::string, std::string>> jsServiceQueue_;
};
