#pragma once
// The engine's wrapper around one JavaScriptCore context: makes and names the main context, evaluates
// scripts, calls global functions by name, installs the native-call globals and the timer globals, and
// keeps the timer bookkeeping. Everything runs on the thread of the bridge context that owns it.
//
// The C API has no associated values and no exception handler on a context: the wrapper keeps a table
// keyed by the global context (its `instanceId` and its exception handler), passes an exception
// out-parameter to every evaluation and call, stores a raised exception as the context's current one and
// hands it to the handler when one is installed.
//
// Timers: a zero delay of an instance timeout or interval fires at the next turn of the run loop, as the
// framework's own setTimeout does.

#include "engine/runtime/jscore/VLBridgeProtocol.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {
class Timer;
}

class VLJSCoreBridge : public VLBridgeProtocol, public std::enable_shared_from_this<VLJSCoreBridge> {
public:
    using ExceptionHandler = std::function<void(JSContextRef context, JSValueRef exception)>;
    using EnvironmentHook = std::function<void(VLJSCoreBridge& wrapper, JSGlobalContextRef context)>;

    // `init`: a wrapper with the default context "Vell Context".
    static std::shared_ptr<VLJSCoreBridge> create();
    // A wrapper without a context; one is handed in with setJSContext().
    static std::shared_ptr<VLJSCoreBridge> createWithoutDefaultContext();

    struct Key {
        explicit Key() = default;
    };
    explicit VLJSCoreBridge(Key);
    ~VLJSCoreBridge() override;

    // Makes the context, lets the context-environment hook mount the script environment, then installs
    // setTimeout, setTimeoutVell, setIntervalVell, clearIntervalVell and clearTimeoutVell in this order,
    // and the animation frames of the display link: requestAnimationFrame and cancelAnimationFrame.
    void createDefaultContext();
    // Set by the bridge context (its mountContextEnvironment:); nothing until then.
    static void setContextEnvironmentHook(EnvironmentHook hook);

    // The context's instance id and exception handler (table keyed by the global context).
    static std::optional<std::string> instanceIdOfContext(JSContextRef context);
    static void setInstanceIdOfContext(JSContextRef context, const std::optional<std::string>& instanceId);
    static void setExceptionHandlerOfContext(JSContextRef context, ExceptionHandler handler);

    // VLBridgeProtocol.
    void executeJSFramework(const std::string& script) override;
    void executeJavascript(const std::string& script) override;
    JSValueRef executeJavascript(const std::string& script, const std::optional<std::string>& sourceURL) override;
    JSValueRef callJSMethod(const std::string& method, const platform::Value& args) override;
    // callJSMethod(method, [instanceId, tasks]) made while the global `recordName` holds the record that
    // `recordMaker` (the source of a script function of the instance id, bound once) makes for the page.
    // The value before comes back after the call and after an exception it raised has been noted, as when
    // the swap, the look-up and the call are made one by one; the swap and the look-up of `method` (read
    // afresh every time, so a redefinition wins) take one entry into the engine, the call itself stays a
    // call from native code. False, with nothing done, without a context or a record maker.
    bool callJSMethodUnderRecord(const std::string& method, const std::string& instanceId, const platform::Value& tasks,
                                 const std::string& recordName, const char* recordMaker);
    void resetEnvironment() override;
    JSValueRef exception() override;
    void garbageCollect() override {}
    void setJSContext(JSGlobalContextRef context) override;
    JSGlobalContextRef javaScriptContext() override { return context_ ? context_->context : nullptr; }
    JSGlobalContextRef jsContext() { return javaScriptContext(); }
    std::optional<std::string> vellInstanceId() const override { return vellInstanceId_; }
    void setVellInstanceId(const std::optional<std::string>& instanceId) override;

    void registerCallNative(VLCallNativeHandler handler) override;
    void registerCallCreateBody(VLCallCreateBodyHandler handler) override;
    void registerCallAddElement(VLCallAddElementHandler handler) override;
    // The same with a handler of the element as JSON text. The framework passes one more argument after
    // the global's own, true when the element object is plain data (texts, finite numbers, booleans,
    // nulls and plain containers of them); such an element goes to the JSON handler, unless the debug line
    // or the interaction log shows the element, the page is a custom page or the engine cannot write it.
    void registerCallCreateBody(VLCallCreateBodyHandler handler, VLCallCreateBodyJSONHandler json);
    void registerCallAddElement(VLCallAddElementHandler handler, VLCallAddElementJSONHandler json);
    void registerCallRemoveElement(VLCallRemoveElementHandler handler) override;
    void registerCallMoveElement(VLCallMoveElementHandler handler) override;
    void registerCallUpdateAttrs(VLCallUpdateValuesHandler handler) override;
    void registerCallUpdateStyle(VLCallUpdateValuesHandler handler) override;
    void registerCallAddEvent(VLCallEventHandler handler) override;
    void registerCallRemoveEvent(VLCallEventHandler handler) override;
    void registerCallCreateFinish(VLCallFinishHandler handler) override;
    void registerCallRefreshFinish(VLCallFinishHandler handler) override;
    void registerCallUpdateFinish(VLCallFinishHandler handler) override;
    void registerCallUpdateComponentData(VLCallUpdateComponentDataHandler handler) override;
    void registerCallNativeModule(VLCallNativeModuleHandler handler) override;
    // The same with a direct way that the global tries first (see VLDirectNativeModuleHandler).
    void registerCallNativeModule(VLCallNativeModuleHandler handler, VLDirectNativeModuleHandler direct);
    void registerCallNativeComponent(VLCallNativeComponentHandler handler) override;

    // Timers.
    void removeTimers(const std::string& instanceId) override;
    void triggerTimeout(const std::string& instanceId, const std::string& callbackId, const std::string& delay);
    int64_t triggerInterval(const std::string& instanceId, std::shared_ptr<VLJSFunction> function,
                            const std::string& delay);
    void triggerClearInterval(const std::string& instanceId, int64_t intervalId);
    void triggerClearTimeout(const std::string& callbackId);
    // The earliest media time at which script work of the page is due: a live timeout or interval of the
    // instance, a framework timeout (which belongs to no page) or a frame asked for (due now); none when
    // nothing is waiting.
    std::optional<double> nextScriptWorkDate(const std::string& instanceId);

    // The converted arguments of a global, by the kind its handler expects.
    enum class ArgumentKind { Text, List, Dictionary, Integer, JSONText };

private:
    // The owned context (and the group of a default context), released where it is dropped.
    struct ContextRef {
        JSContextGroupRef group = nullptr;
        JSGlobalContextRef context = nullptr;
        ~ContextRef();
    };
    using GlobalBody = std::function<JSValueRef(JSContextRef context, const std::vector<platform::Value>& arguments)>;
    struct GlobalSpec {
        const char* name;
        std::vector<ArgumentKind> kinds;
        const char* ferrulMethod; // null: no alternative render plug-in path
        size_t ferrulCount;
        const char* debugFormat; // null: no fixed debug line
        // Lists and dictionaries made as immutable snapshots, unless the first argument names a custom page.
        bool immutableContainers = false;
        // The element argument that may come as JSON text, the argument that marks it as plain data, and
        // whether the interaction log shows the element.
        size_t elementAt = SIZE_MAX;
        size_t plainAt = SIZE_MAX;
        bool elementLogged = false;
        // A dictionary argument whose members are read only when a deferring body asks for them; its kind
        // is judged at once, so an argument of another kind converts (and is reported) as usual.
        size_t deferredAt = SIZE_MAX;
    };
    using ElementJSONBody = std::function<JSValueRef(JSContextRef context,
                                                     const std::vector<platform::Value>& arguments, std::string json)>;
    class TextCache;

    // A body that may need the deferred argument: `readDeferred` puts its value in place (once; later
    // calls do nothing).
    using DeferringBody = std::function<JSValueRef(JSContextRef context, std::vector<platform::Value>& arguments,
                                                   const std::function<void()>& readDeferred)>;

    void installGlobal(const GlobalSpec& spec, GlobalBody body, ElementJSONBody jsonBody = nullptr,
                       DeferringBody deferringBody = nullptr);
    // Made on first use, for the wrapper's context; none without a context.
    TextCache* textCache();
    void installFunction(const char* name, std::function<JSValueRef(JSContextRef, size_t, const JSValueRef[])> body);
    void installTimerGlobals();
    JSValueRef evaluate(const std::string& script, const char* sourceURL);
    void noteException(JSValueRef exception);
    void scheduleTimeoutFire(const std::string& instanceId, const std::string& callbackId, const std::string& delay,
                             double seconds);
    void scheduleIntervalTick(const std::string& instanceId, std::shared_ptr<VLJSFunction> function,
                              const std::string& delay, int64_t intervalId, double seconds);
    // Keeps a scheduled timer for nextScriptWorkDate: a framework timeout has neither ids, an instance
    // timeout its callback id, an interval tick its interval id.
    void track(const std::shared_ptr<platform::Timer>& timer, const std::string& instanceId,
               const std::string& callbackId, int64_t intervalId);
    int64_t requestAnimationFrame(std::shared_ptr<VLJSFunction> function);
    void runAnimationFrames(double timestamp);

    std::optional<std::string> vellInstanceId_;
    std::shared_ptr<ContextRef> context_;
    // Texts of the script strings the globals receive again and again (bridge thread).
    std::unique_ptr<TextCache> texts_;
    JSValueRef exception_ = nullptr; // protected while held
    // The script functions of callJSMethodUnderRecord for the names they were made for (protected while
    // held): the swap and look-up, the restore, and the mark of a global that is not a function.
    struct RecordCall {
        std::string recordName;
        std::string method;
        const char* recordMaker = nullptr;
        JSObjectRef enter = nullptr;
        JSObjectRef leave = nullptr;
        JSObjectRef notAFunction = nullptr;
        // The script string of the page named last (protected while held): a page's answers come in runs.
        std::string instanceId;
        JSValueRef id = nullptr;
    };
    RecordCall recordCall_;
    bool bindRecordCall(const std::string& recordName, const std::string& method, const char* recordMaker);
    void dropRecordCall();
    // Callback ids of instance timeouts that may still fire; ids stay after firing.
    std::unordered_set<std::string> timers_;
    std::map<std::string, std::vector<int64_t>> intervaltimers_;
    int64_t intervalTimerId_ = 0;
    std::map<std::string, std::vector<std::string>> callbacks_;
    struct TrackedTimer {
        std::weak_ptr<platform::Timer> timer;
        std::string instanceId;
        std::string callbackId;
        int64_t intervalId = 0;
    };
    std::vector<TrackedTimer> tracked_;
    size_t trackedPruneAt_ = 64;
    // The animation frames asked for, by id in the order asked; one frame of the display link is asked
    // for while any wait.
    std::map<int64_t, std::shared_ptr<VLJSFunction>> frames_;
    int64_t frameId_ = 0;
    bool frameRequested_ = false;
};
