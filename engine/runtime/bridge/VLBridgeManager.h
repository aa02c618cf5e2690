#pragma once
// The process-wide front door to the script side: it owns the bridge thread "com.tarvik.vell.bridge" (and
// the backup bridge thread when switched on) and the bridge contexts, checks each request on the caller's
// thread and posts the script work to the right thread and context. It also carries the thread helpers
// every part of the engine uses and the watchdog that reports a bridge thread busy for five seconds.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLBridgeContext;
class VLCallJSMethod;
class VLSDKInstance;

// A downloaded script's text, or none when it could not be loaded.
using VLScriptCompletion = std::function<void(const std::optional<std::string>& script)>;
using VLBoolCompletion = std::function<void(bool success)>;

class VLBridgeManager : public VLBridgeManagerInterface, public std::enable_shared_from_this<VLBridgeManager> {
public:
    using Block = std::function<void()>;

    // The one manager of the process, made and installed as the runtime's bridge manager on first use.
    static std::shared_ptr<VLBridgeManager> sharedManager();

    // The bridge threads, each made and started once on first request.
    static std::shared_ptr<platform::Thread> jsThread();
    static std::shared_ptr<platform::Thread> backupJsThread();

    // Thread helpers (null blocks do nothing). The asynchronous forms run inline on the target thread,
    // else post; the synchronous forms wait unless they run inline.
    static void performBlockOnBridgeThread(Block block);
    static void performBlockOnBridgeThread(Block block, const std::string& instanceId);
    static void performBlockSyncOnBridgeThread(Block block);
    static void performBlockSyncOnBridgeThread(Block block, const std::string& instanceId);
    // Only with supportMultiJSThread: kept in the backup task queue (true) or run on the backup thread.
    static void performBlockOnBackupBridgeThread(Block block, bool putInTaskQueue);

    struct Key {
        explicit Key() = default;
    };
    explicit VLBridgeManager(Key);
    ~VLBridgeManager() override;

    // Fields.
    bool stopRunning() const { return stopRunning_.load(); }
    void setStopRunning(bool value) { stopRunning_.store(value); }
    bool supportMultiJSThread() const { return supportMultiJSThread_.load(); }
    void setSupportMultiJSThread(bool value) { supportMultiJSThread_.store(value); }
    platform::Value lastMethodInfo() const;
    void setLastMethodInfo(const platform::Value& info) override;
    // From the bridge thread: the latest value waits where the bridge thread left it and is stored when
    // the main thread reads it (lastMethodInfo), so no script call wakes the main thread for it.
    void postLastMethodInfo(const platform::Value& info) override;
    // Keeps the parts; the record is made when it is read.
    void postLastCall(const std::string& method, const std::string& instanceId, const platform::Value& tasks) override;
    // The main context; made again on demand after unload().
    std::shared_ptr<VLBridgeContext> bridgeCtx();
    void setBridgeCtx(std::shared_ptr<VLBridgeContext> context);
    // A context of its own with the backup thread on, else the main context.
    std::shared_ptr<VLBridgeContext> backupBridgeCtx();
    void setBackupBridgeCtx(std::shared_ptr<VLBridgeContext> context);
    const std::shared_ptr<VLThreadSafeMutableArray>& instanceIdStack();
    // An immutable copy of the instance stack.
    platform::Value getInstanceIdStack();
    std::shared_ptr<platform::Timer> timer() const;

    // Page instances. A missing id (or script) returns at once.
    void createInstance(const std::string& instanceId, const std::string& templateScript,
                        const platform::Value& options, const platform::Value& data) override;
    void createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                const platform::Value& options, const platform::Value& data) override;
    void createInstanceForJS(const std::string& instanceId, const std::string& templateScript,
                             const platform::Value& options, const platform::Value& data);
    // Takes the id off the stack at once, on the caller's thread; the script hears of it later.
    void destroyInstance(const std::string& instanceId) override;
    void refreshInstance(const std::string& instanceId, const platform::Value& data) override;
    void updateState(const std::string& instanceId, const platform::Value& data);
    void callJsMethod(const std::shared_ptr<VLCallJSMethod>& method);
    void executeJsMethod(const std::shared_ptr<VLCallJSMethod>& method);
    // Waits for the bridge thread; the script's result as a native value (nil for none).
    platform::Value callJSMethodWithResult(const std::shared_ptr<VLCallJSMethod>& method);
    // The first argument is the instance id; an empty list is logged and dropped.
    void callJSMethod(const std::string& method, const platform::Value& args, VLJSValueCompletion completion);
    void callJSMethod(const std::string& method, const platform::Value& args);

    // Events and callbacks into a page script. An empty ref or type counts as none.
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                   const platform::Value& params);
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                   const platform::Value& params, const platform::Value& domChanges) override;
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                   const platform::Value& params, const platform::Value& domChanges,
                   const platform::Value& handlerArguments) override;
    platform::Value fireEventWithResult(const std::string& instanceId, const std::string& ref, const std::string& type,
                                        const platform::Value& params, const platform::Value& domChanges) override;
    void callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params,
                  bool keepAlive) override;
    void callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params);
    void callComponentHook(const std::string& instanceId, const std::string& componentId, const std::string& type,
                           const std::string& hook, const platform::Value& args, VLJSValueCompletion completion);

    // Registrations, services and environment: the main context on the bridge thread, the backup
    // context through the backup task queue.
    void executeJsFramework(const std::string& script) override;
    void registerModules(const platform::Value& modules) override;
    void registerComponents(const platform::Value& components) override;
    void registerService(const std::string& name, const std::string& script, const platform::Value& options,
                         VLBoolCompletion completion) override;
    void registerServiceWithServiceUrl(const std::string& name, const std::string& url, const platform::Value& options,
                                       VLBoolCompletion completion) override;
    void unregisterService(const std::string& name) override;
    void resetEnvironment() override;
    void forceGarbageCollection() override;
    void connectToDevToolWithUrl(const std::string& url) override;
    void connectToWebSocket(const std::string& url) override;
    void logToWebSocket(const std::string& level, const std::string& message);
    // The script side's interaction-log switch (0 or 1), on each context's thread.
    void switchInteractionLog(bool open) override;

    // Loads a script through the resource loader; the completion gets its text or none.
    void DownloadJS(const std::string& instanceId, const std::string& url, VLScriptCompletion completion);
    // Runs the tasks kept for the backup bridge thread.
    void executeJSTaskQueue() override;
    // Starts the watchdog once, on the calling thread's run loop, when the configuration switch is on.
    void checkJSThread();
    std::shared_ptr<VLSDKInstance> topInstance() override;
    // When script work of the page is next due (the media time of its next live timer, a framework timer
    // or an animation frame asked for; none when nothing waits), answered on the instance's thread after
    // the work posted there before the question.
    void nextScriptWorkDate(const std::string& instanceId, std::function<void(std::optional<double>)> completion);
    // Drops both bridge contexts.
    void unload() override;

    // VLBridgeManagerInterface.
    void performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) override;

    // Tests: no contexts, an empty stack, queue and last call, the watchdog stopped, the backup thread off.
    void resetForTesting();

private:
    static void runLoopThread();
    void postTaskToBridgeThread();
    // The main context on the bridge thread and, when asked, the backup context through the task queue.
    void performOnBothContexts(std::function<void(VLBridgeContext&)> work, bool backupToo);
    // The instance's context: the backup one when the instance answers useBackupJsThread.
    std::shared_ptr<VLBridgeContext> contextForInstance(const std::string& instanceId);
    // Posts the work to the instance's thread, where it runs against the instance's context.
    void postForInstance(const std::string& instanceId, std::function<void(VLBridgeManager&, VLBridgeContext&)> work);
    void pushInstanceId(const std::string& instanceId, const platform::Value& options);

    std::atomic<bool> stopRunning_{false};
    std::atomic<bool> supportMultiJSThread_{false};

    mutable std::mutex mutex_; // guards the fields below
    mutable platform::Value lastMethodInfo_;
    std::shared_ptr<VLBridgeContext> bridgeCtx_;
    std::shared_ptr<VLBridgeContext> backupBridgeCtx_;
    std::shared_ptr<VLThreadSafeMutableArray> instanceIdStack_;
    std::shared_ptr<platform::Timer> timer_;
    // The latest posted lastMethodInfo, not yet stored by the main thread.
    mutable platform::Value pendingMethodInfo_;
    mutable bool lastMethodInfoPending_ = false;
    // The parts of the latest posted batch call, which pendingMethodInfo_ is made of when it is read
    // (pendingIsCall_). The texts keep their room from call to call.
    mutable std::string pendingMethod_;
    mutable std::string pendingInstanceId_;
    mutable platform::Value pendingTasks_;
    mutable bool pendingIsCall_ = false;
    // Makes pendingMethodInfo_ of the kept parts, if they are what was posted last. Under mutex_.
    void makePendingMethodInfo() const;
    std::mutex stackMutex_; // one stack insertion decision at a time

    // Touched on the backup bridge thread only.
    std::vector<Block> jsTaskQueue_;
};

void VLPerformBlockOnBridgeThread(std::function<void()> block);
void VLPerformBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId);
void VLPerformBlockSyncOnBridgeThread(std::function<void()> block);
void VLPerformBlockSyncOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId);
void VLPerformBlockOnBackupBridgeThread(std::function<void()> block);
