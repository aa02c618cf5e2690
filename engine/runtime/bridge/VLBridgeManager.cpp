/*
 * Routes work from the embedding app to the script engine and makes sure it runs on the thread
 * that owns the target script context. There is a main bridge thread and, when multi-thread
 * support is on, a backup one, each with a lazily created VLBridgeContext; a page's instance
 * decides which of the two serves it. Page calls go through postForInstance, which picks the
 * thread when posting and the context when running, while registrations go to the main context
 * and, through a task queue, to the backup one. Events and callbacks may leave this path early for
 * a render plugin or a reactor handler. A mutex guards the contexts, the timer and the record of
 * the last call, which a watchdog reports when the main bridge thread stops answering.
 */
#include "engine/runtime/bridge/VLBridgeManager.h"
#include "engine/runtime/bridge/VLCoreBundleDownload.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/bridge/VLBridgeContext.h"
#include "engine/runtime/handler/VLConfigCenterProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLNamedProtocols.h"
#include "engine/runtime/instance/VLPerformance.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/jscore/VLJSCoreBridge.h"
#include "engine/runtime/jscore/VLJSValueConvert.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLCallJSMethod.h"
#include "engine/runtime/module/VLServiceFactory.h"
#include "engine/runtime/monitor/VLApmForInstance.h"
#include "engine/runtime/monitor/VLApmKeys.h"
#include "engine/runtime/monitor/VLExceptionUtils.h"
#include "engine/runtime/plugin/VLRenderPluginProtocol.h"
#include "engine/runtime/utility/VLDebugTool.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Used twice: as the period between probes and as the time a probe has to be answered. A probe
// sent at 5.0 is judged at 10.0, just as the next one goes out.
constexpr double kWatchdogInterval = 5.0;

// Each thread has its own once flag, so asking for the main thread does not start the backup one.
struct BridgeThreads {
    std::once_flag mainOnce;
    std::once_flag backupOnce;
    std::shared_ptr<platform::Thread> main;
    std::shared_ptr<platform::Thread> backup;
};

BridgeThreads& threads() {
    // A function-local static is built on first use, so the threads can be requested during static
    // initialization of other units.
    static platform::Immortal<BridgeThreads> instance;
    return instance.get();
}

// The instance when it exists and answers useBackupJsThread.
bool instanceUsesBackupThread(const std::string& instanceId) {
    // An empty id, an unknown id and an instance that does not ask for the backup thread all give
    // false, which means the main bridge thread and context.
    if (instanceId.empty()) {
        return false;
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    return instance && instance->useBackupJsThread();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation, threads and the run loop.

std::shared_ptr<VLBridgeManager> VLBridgeManager::sharedManager() {
    // The initializer runs once, even with concurrent first callers, who wait for it to finish.
    // Code run from inside it must not call sharedManager(), because re-entering the
    // initialization of a local static is undefined. The manager is registered as the shared
    // interface before the download support is installed.
    static platform::Immortal<std::shared_ptr<VLBridgeManager>> manager([] {
        auto made = std::make_shared<VLBridgeManager>(Key());
        VLBridgeManagerInterface::setShared(made);
        VLInstallCoreBundleDownload();
        return made;
    }());
    return manager.get();
}

VLBridgeManager::VLBridgeManager(Key) : lastMethodInfo_(platform::Value::dictionary()) {
    // The hook looks up the shared manager when a message arrives instead of capturing this, so it
    // holds no pointer to an object still under construction.
    VLLog::setDebuggerSocketHook([](const std::string& level, const std::string& message) {
        VLBridgeManager::sharedManager()->logToWebSocket(level, message);
    });
}

VLBridgeManager::~VLBridgeManager() = default;

// Body of both script threads. It blocks in the run loop, handles what was posted, and checks
// stopRunning() between passes; because the wait has no practical time limit, a stop request is
// noticed only once some input wakes the loop. Both threads read the same flag, so setting it ends
// both.
void VLBridgeManager::runLoopThread() {
    auto loop = platform::RunLoop::current();
    // A source of its own keeps the loop from ever returning for lack of input.
    auto port = loop->addPort(platform::RunLoop::kDefaultMode);
    auto manager = sharedManager();
    if (manager->stopRunning()) {
        return;
    }
    while (!manager->stopRunning()) {
        loop->runMode(platform::RunLoop::kDefaultMode, platform::Clock::kDistantFuture);
    }
}

// Creates and starts the thread on the first call; later calls return the same one. The name and
// quality of service are set before start(), so the run loop never runs without them. The service
// class is copied from the main thread, so script work is not scheduled below the UI that waits
// for it.
std::shared_ptr<platform::Thread> VLBridgeManager::jsThread() {
    auto& t = threads();
    std::call_once(t.mainOnce, [&t] {
        auto mainQos = platform::Thread::main()->qualityOfService();
        t.main = platform::Thread::create(&VLBridgeManager::runLoopThread);
        t.main->setName("com.tarvik.vell.bridge");
        t.main->setQualityOfService(mainQos);
        t.main->start();
    });
    return t.main;
}

// Same scheme as jsThread(), with its own once flag. Merely asking whether this thread is current
// also starts it, which is why callers check supportMultiJSThread() first.
std::shared_ptr<platform::Thread> VLBridgeManager::backupJsThread() {
    auto& t = threads();
    std::call_once(t.backupOnce, [&t] {
        auto mainQos = platform::Thread::main()->qualityOfService();
        t.backup = platform::Thread::create(&VLBridgeManager::runLoopThread);
        t.backup->setName("com.tarvik.vell.backup.bridge");
        t.backup->setQualityOfService(mainQos);
        t.backup->start();
    });
    return t.backup;
}

// On the bridge thread the block runs inline and has finished when this returns; from any other
// thread it is posted and this returns without waiting. Callers must not rely on either order. An
// inline block also overtakes blocks that are already posted.
void VLBridgeManager::performBlockOnBridgeThread(Block block) {
    if (!block) {
        return;
    }
    auto thread = jsThread();
    if (thread->isCurrent()) {
        block();
    } else {
        thread->perform(std::move(block));
    }
}

void VLBridgeManager::performBlockOnBridgeThread(Block block, const std::string& instanceId) {
    if (!block) {
        return;
    }
    auto manager = sharedManager();
    // With support off, the instance id is ignored and everything goes to the main bridge thread,
    // so the backup thread is not started.
    if (!manager->supportMultiJSThread()) {
        performBlockOnBridgeThread(std::move(block));
        return;
    }
    // A caller already on either script thread runs the block at once, without regard to which
    // thread the instance is assigned to. The instance lookup matters only for calls from other
    // threads.
    if (jsThread()->isCurrent() || backupJsThread()->isCurrent()) {
        block();
        return;
    }
    (instanceUsesBackupThread(instanceId) ? backupJsThread() : jsThread())->perform(std::move(block));
}

void VLBridgeManager::performBlockSyncOnBridgeThread(Block block) {
    if (!block) {
        return;
    }
    // The block is passed by reference to a call that waits, so it may capture the caller's locals
    // by reference.
    jsThread()->performSync(block);
}

void VLBridgeManager::performBlockSyncOnBridgeThread(Block block, const std::string& instanceId) {
    if (!block) {
        return;
    }
    auto manager = sharedManager();
    if (!manager->supportMultiJSThread()) {
        performBlockSyncOnBridgeThread(std::move(block));
        return;
    }
    // Running inline here keeps one script thread from waiting on the other. If both waited for
    // each other at the same time, neither could run the block it was sent.
    if (jsThread()->isCurrent() || backupJsThread()->isCurrent()) {
        block();
        return;
    }
    (instanceUsesBackupThread(instanceId) ? backupJsThread() : jsThread())->performSync(block);
}

// With multi-thread support off the block is dropped, not redirected to the main thread. Support
// therefore has to be on before any registration that the backup context needs. With
// putInTaskQueue the block is only parked, and it runs when executeJSTaskQueue() drains the queue.
void VLBridgeManager::performBlockOnBackupBridgeThread(Block block, bool putInTaskQueue) {
    auto manager = sharedManager();
    if (!block || !manager->supportMultiJSThread()) {
        return;
    }
    if (putInTaskQueue) {
        std::weak_ptr<VLBridgeManager> weak = manager;
        // The new block appends the old one to the queue, so the append itself happens on the
        // backup thread and jsTaskQueue_ needs no lock. The capture moves the old block out before
        // the assignment replaces it, so the wrapper does not contain itself.
        block = [weak, block = std::move(block)] {
            if (auto self = weak.lock()) {
                self->jsTaskQueue_.push_back(block);
            }
        };
    }
    auto thread = backupJsThread();
    if (thread->isCurrent()) {
        block();
    } else {
        thread->perform(std::move(block));
    }
}

void VLBridgeManager::performBlockOnBridgeThreadForInstance(std::function<void()> block,
                                                            const std::string& instanceId) {
    performBlockOnBridgeThread(std::move(block), instanceId);
}

void VLPerformBlockOnBridgeThread(std::function<void()> block) {
    VLBridgeManager::performBlockOnBridgeThread(std::move(block));
}

void VLPerformBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) {
    VLBridgeManager::performBlockOnBridgeThread(std::move(block), instanceId);
}

void VLPerformBlockSyncOnBridgeThread(std::function<void()> block) {
    VLBridgeManager::performBlockSyncOnBridgeThread(std::move(block));
}

void VLPerformBlockSyncOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) {
    VLBridgeManager::performBlockSyncOnBridgeThread(std::move(block), instanceId);
}

void VLPerformBlockOnBackupBridgeThread(std::function<void()> block) {
    // Passes true, so the block waits in the task queue until executeJSTaskQueue() runs; it is not
    // executed as soon as the backup thread is free.
    VLBridgeManager::performBlockOnBackupBridgeThread(std::move(block), true);
}

// ---------------------------------------------------------------------------------------------------------
// Fields.

void VLBridgeManager::makePendingMethodInfo() const {
    // Turns the parts saved by postLastCall into the dictionary readers expect, for example method
    // "callJS", instance "3" and tasks T become {"method": "callJS", "args": ["3", T]}. The caller
    // must hold mutex_. Clearing pendingIsCall_ makes a second call a no-op, so the built
    // dictionary is kept.
    if (!pendingIsCall_) {
        return;
    }
    pendingMethodInfo_ = platform::Value::dictionary(
        {{"method", pendingMethod_},
         {"args", platform::Value::array({platform::Value(pendingInstanceId_), pendingTasks_})}});
    pendingTasks_ = platform::Value();
    pendingIsCall_ = false;
}

// A read on the main thread moves the pending value into lastMethodInfo_ and clears the pending
// flag. A read on another thread returns the pending value but leaves it in place, so that storing
// happens only on the main thread.
platform::Value VLBridgeManager::lastMethodInfo() const {
    std::lock_guard<std::mutex> guard(mutex_);
    makePendingMethodInfo();
    if (lastMethodInfoPending_ && platform::Thread::isMainThread()) {
        lastMethodInfo_ = std::move(pendingMethodInfo_);
        pendingMethodInfo_ = platform::Value();
        lastMethodInfoPending_ = false;
    }
    return lastMethodInfoPending_ ? pendingMethodInfo_ : lastMethodInfo_;
}

void VLBridgeManager::setLastMethodInfo(const platform::Value& info) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastMethodInfo_ = info;
    // The pending state is discarded as well; otherwise the next read would replace the value just
    // set with an older posted one.
    pendingMethodInfo_ = platform::Value();
    pendingTasks_ = platform::Value();
    pendingIsCall_ = false;
    lastMethodInfoPending_ = false;
}

void VLBridgeManager::postLastMethodInfo(const platform::Value& info) {
    // Script calls come far more often than anyone reads the value (the watchdog, on the main thread,
    // when the bridge thread is stuck): the main thread stores it when it reads it.
    std::lock_guard<std::mutex> guard(mutex_);
    pendingMethodInfo_ = info;
    pendingTasks_ = platform::Value();
    // Without this, a call posted earlier and not yet read would be built by
    // makePendingMethodInfo() and overwrite the newer info.
    pendingIsCall_ = false;
    lastMethodInfoPending_ = true;
}

void VLBridgeManager::postLastCall(const std::string& method, const std::string& instanceId,
                                   const platform::Value& tasks) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the parts are stored here. The dictionary is built if someone reads it, so a run of
    // calls costs a few assignments each and just the last one is ever assembled.
    pendingMethod_ = method;
    pendingInstanceId_ = instanceId;
    pendingTasks_ = tasks;
    pendingMethodInfo_ = platform::Value();
    pendingIsCall_ = true;
    lastMethodInfoPending_ = true;
}

// Creates the context on first use, and again after unload() has dropped it. Creation happens with
// mutex_ held, and a std::mutex cannot be locked twice by one thread, so nothing reached from
// VLBridgeContext::create() may call an accessor here that takes mutex_.
std::shared_ptr<VLBridgeContext> VLBridgeManager::bridgeCtx() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!bridgeCtx_) {
        bridgeCtx_ = VLBridgeContext::create();
    }
    return bridgeCtx_;
}

void VLBridgeManager::setBridgeCtx(std::shared_ptr<VLBridgeContext> context) {
    std::lock_guard<std::mutex> guard(mutex_);
    bridgeCtx_ = std::move(context);
}

std::shared_ptr<VLBridgeContext> VLBridgeManager::backupBridgeCtx() {
    // With support off, the main context stands in for the backup one, so callers get a usable
    // context either way. The check comes before the lock because bridgeCtx() takes mutex_ itself.
    if (!supportMultiJSThread()) {
        return bridgeCtx();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (!backupBridgeCtx_) {
        backupBridgeCtx_ = VLBridgeContext::create();
    }
    return backupBridgeCtx_;
}

void VLBridgeManager::setBackupBridgeCtx(std::shared_ptr<VLBridgeContext> context) {
    std::lock_guard<std::mutex> guard(mutex_);
    backupBridgeCtx_ = std::move(context);
}

// Returns a reference that outlives the lock. This works because the array is created once and
// afterwards only its contents change, even in resetForTesting().
const std::shared_ptr<VLThreadSafeMutableArray>& VLBridgeManager::instanceIdStack() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!instanceIdStack_) {
        instanceIdStack_ = VLThreadSafeMutableArray::create();
    }
    return instanceIdStack_;
}

platform::Value VLBridgeManager::getInstanceIdStack() {
    return instanceIdStack()->copy();
}

std::shared_ptr<platform::Timer> VLBridgeManager::timer() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return timer_;
}

std::shared_ptr<VLBridgeContext> VLBridgeManager::contextForInstance(const std::string& instanceId) {
    return instanceUsesBackupThread(instanceId) ? backupBridgeCtx() : bridgeCtx();
}

// Common path for page calls. It captures the manager weakly, so queued work does not keep it
// alive and is skipped if it is gone. The context is looked up when the block runs, not when it is
// posted, so work always gets a context that exists at that moment, even if unload() ran in
// between.
void VLBridgeManager::postForInstance(const std::string& instanceId,
                                      std::function<void(VLBridgeManager&, VLBridgeContext&)> work) {
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBridgeThread(
        [weak, instanceId, work = std::move(work)] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto context = self->contextForInstance(instanceId);
            work(*self, *context);
        },
        instanceId);
}

// The completion runs on a bridge thread, not on the caller's. It receives nullopt when the
// context has no bridge or its bridge is not a VLJSCoreBridge, and is not called at all if the
// manager is gone before the block runs.
void VLBridgeManager::nextScriptWorkDate(const std::string& instanceId,
                                         std::function<void(std::optional<double>)> completion) {
    if (!completion) {
        return;
    }
    postForInstance(instanceId, [instanceId, completion](VLBridgeManager&, VLBridgeContext& context) {
        // Every page's timers and frames live in the main context's wrapper.
        auto wrapper = std::dynamic_pointer_cast<VLJSCoreBridge>(context.jsBridge());
        completion(wrapper ? wrapper->nextScriptWorkDate(instanceId) : std::nullopt);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Page instances.

void VLBridgeManager::pushInstanceId(const std::string& instanceId, const platform::Value& options) {
    // Taken before stackMutex_, so mutex_ is released again by the time stackMutex_ is locked and
    // the two are not held together here.
    auto stack = instanceIdStack();
    // One decision at a time, so that two creations of the same id cannot both insert it.
    std::lock_guard<std::mutex> guard(stackMutex_);
    platform::Value id(instanceId);
    if (stack->containsObject(id)) {
        return;
    }
    // Decides the order of pages in the stack. With [A, B] present, C becomes [A, B, C] when
    // RENDER_IN_ORDER is set and [C, A, B] otherwise. An id that is already present keeps its
    // place.
    if (options["RENDER_IN_ORDER"].boolValue()) {
        stack->addObject(id);
    } else {
        stack->insertObject(id, 0);
    }
}

void VLBridgeManager::createInstance(const std::string& instanceId, const std::string& templateScript,
                                     const platform::Value& options, const platform::Value& data) {
    if (instanceId.empty()) {
        return;
    }
    // The id goes on the stack on the calling thread, before the creation is posted, so
    // getInstanceIdStack() already shows the page while the script thread is still busy.
    pushInstanceId(instanceId, options);
    if (auto instance = VLSDKManager::instanceForID(instanceId)) {
        instance->apmInstance()->setIsStartRender(true);
    }
    postForInstance(instanceId,
                    [instanceId, templateScript, options, data](VLBridgeManager&, VLBridgeContext& context) {
                        context.createInstance(instanceId, templateScript, options, data);
                    });
}

void VLBridgeManager::createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                             const platform::Value& options, const platform::Value& data) {
    // Null contents are rejected before the id is pushed, so a refused call leaves no entry in the
    // stack.
    if (instanceId.empty() || !contents) {
        return;
    }
    pushInstanceId(instanceId, options);
    if (auto instance = VLSDKManager::instanceForID(instanceId)) {
        instance->apmInstance()->setIsStartRender(true);
    }
    postForInstance(instanceId, [instanceId, contents, options, data](VLBridgeManager&, VLBridgeContext& context) {
        context.createInstanceContents(instanceId, contents, options, data);
    });
}

void VLBridgeManager::createInstanceForJS(const std::string& instanceId, const std::string& templateScript,
                                          const platform::Value& options, const platform::Value& data) {
    if (instanceId.empty()) {
        return;
    }
    // The caller's options are copied before EXEC_JS is added, so the flag does not leak back to
    // the caller. Options that are not a dictionary are replaced by an empty one. This variant
    // neither pushes the id nor marks the render start, unlike createInstance().
    platform::Value copied = options.isDictionary() ? options.mutableCopy() : platform::Value::dictionary();
    copied.asDictionary()->setObject(platform::Value(true), "EXEC_JS");
    postForInstance(instanceId, [instanceId, templateScript, copied, data](VLBridgeManager&, VLBridgeContext& context) {
        // The instance may have been removed between posting and running; in that case there is
        // nothing to execute the script for.
        if (VLSDKManager::instanceForID(instanceId)) {
            context.createInstance(instanceId, templateScript, copied, data);
        }
    });
}

void VLBridgeManager::destroyInstance(const std::string& instanceId) {
    if (instanceId.empty()) {
        return;
    }
    // The id leaves the stack immediately on the calling thread, while the context destroys the
    // page later on its script thread.
    instanceIdStack()->removeObject(platform::Value(instanceId));
    postForInstance(instanceId,
                    [instanceId](VLBridgeManager&, VLBridgeContext& context) { context.destroyInstance(instanceId); });
}

void VLBridgeManager::refreshInstance(const std::string& instanceId, const platform::Value& data) {
    if (instanceId.empty()) {
        return;
    }
    postForInstance(instanceId, [instanceId, data](VLBridgeManager&, VLBridgeContext& context) {
        context.refreshInstance(instanceId, data);
    });
}

void VLBridgeManager::updateState(const std::string& instanceId, const platform::Value& data) {
    if (instanceId.empty()) {
        return;
    }
    postForInstance(instanceId, [instanceId, data](VLBridgeManager&, VLBridgeContext& context) {
        context.updateState(instanceId, data);
    });
}

void VLBridgeManager::callJsMethod(const std::shared_ptr<VLCallJSMethod>& method) {
    if (!method) {
        return;
    }
    // The instance is needed to choose the thread, so a method whose instance is gone is dropped
    // silently.
    auto instance = method->instance();
    if (!instance) {
        return;
    }
    postForInstance(instance->instanceId(),
                    [method](VLBridgeManager&, VLBridgeContext& context) { context.executeJsMethod(method); });
}

void VLBridgeManager::executeJsMethod(const std::shared_ptr<VLCallJSMethod>& method) {
    callJsMethod(method);
}

// Blocks the caller until the script has run. A null value comes back if the method or its
// instance is missing, if the script returns nothing, or if the bridge has no script context.
platform::Value VLBridgeManager::callJSMethodWithResult(const std::shared_ptr<VLCallJSMethod>& method) {
    if (!method) {
        return platform::Value();
    }
    auto instance = method->instance();
    if (!instance) {
        return platform::Value();
    }
    std::string instanceId = instance->instanceId();
    platform::Value result;
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockSyncOnBridgeThread(
        [weak, method, instanceId, &result] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto context = self->contextForInstance(instanceId);
            JSValueRef value = context->excuteJSMethodWithResult(method);
            auto bridge = context->jsBridge();
            // The conversion has to happen inside the block: a JSValueRef belongs to its script
            // context, and the caller's thread gets only the converted platform value.
            if (value != nullptr && bridge && bridge->javaScriptContext() != nullptr) {
                result = VLJSValueConvert::toValue(bridge->javaScriptContext(), value);
            }
        },
        instanceId);
    return result;
}

void VLBridgeManager::callJSMethod(const std::string& method, const platform::Value& args,
                                   VLJSValueCompletion completion) {
    if (method.empty()) {
        return;
    }
    if (args.count() == 0) {
        // The instance id is the first argument: without one there is no page to call.
        VL_LOG_ERROR("Calling JS method %@ without arguments: no instance id, call dropped", method);
        return;
    }
    // The first argument both selects the thread and context and stays in args, so the script
    // receives it too. For args ["3", x] the call is routed by page "3" and passes both values on.
    std::string instanceId = args[0].stringValue();
    postForInstance(instanceId, [method, args, completion](VLBridgeManager&, VLBridgeContext& context) {
        context.callJSMethod(method, args, nullptr, completion);
    });
}

void VLBridgeManager::callJSMethod(const std::string& method, const platform::Value& args) {
    callJSMethod(method, args, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Events and callbacks.

void VLBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                const platform::Value& params) {
    fireEvent(instanceId, ref, type, params, platform::Value());
}

void VLBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                const platform::Value& params, const platform::Value& domChanges) {
    fireEvent(instanceId, ref, type, params, domChanges, platform::Value());
}

void VLBridgeManager::fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                                const platform::Value& params, const platform::Value& domChanges,
                                const platform::Value& handlerArguments) {
    // The receivers are tried in a fixed order: a render plugin that supports events, then the
    // reactor, then the script framework. The first one that applies takes the event alone. The
    // plugin branch comes before the check for an empty ref or type, so such events still reach a
    // plugin.
    auto instance = VLSDKManager::instanceForID(instanceId);
    // Missing params and DOM changes become empty dictionaries, so receivers can rely on both
    // positions being filled.
    platform::Value eventParams = params ? params : platform::Value::dictionary();
    platform::Value changes = domChanges ? domChanges : platform::Value::dictionary();
    auto plugin = instance ? instance->renderPlugin() : nullptr;
    if (plugin && plugin->isSupportFireEvent()) {
        VLPerformBlockOnComponentThread([plugin, instanceId, ref, type, eventParams, changes] {
            plugin->fireEvent(instanceId, ref, type, eventParams, changes);
        });
        return;
    }
    if (ref.empty() || type.empty()) {
        VL_LOG_ERROR("Event type and component ref should not be nil");
        return;
    }
    if (instance && instance->useReactor()) {
        auto reactor = VLHandlerFactory::handlerForProtocol<VLReactorHandler>();
        if (reactor) {
            reactor->fireEvent(instanceId, ref, type, eventParams, changes);
        } else {
            VL_LOG_ERROR("There is no reactor handler");
        }
        return;
    }
    platform::Value list = platform::Value::array({platform::Value(ref), platform::Value(type), eventParams, changes});
    // Only the script path carries these; plugin and reactor are not given them. They are appended
    // as a fifth element, so a click on "12" is sent as ["12", "click", {}, {}, {"params": ...}],
    // and as four elements without them.
    if (handlerArguments) {
        list.asArray()->addObject(platform::Value::dictionary({{"params", handlerArguments}}));
    }
    // Two separate counts of events fired while the page is loading: one stops when script
    // creation finishes, the other when the monitor has marked the first screen as ended. One
    // event can add to both, to one or to neither.
    if (instance) {
        if (!instance->isJSCreateFinish()) {
            instance->performance()->setFsCallEventNum(instance->performance()->fsCallEventNum() + 1);
        }
        if (!instance->apmInstance()->isFSEnd()) {
            instance->apmInstance()->updateFSDiffStats(KEY_PAGE_STATS_FS_CALL_EVENT_NUM, 1);
        }
    }
    // The copy is deep and immutable because the list is read later, usually on a script thread,
    // when the caller may already have changed its params. Without an instance the method is built
    // but callJsMethod() does not send it.
    callJsMethod(std::make_shared<VLCallJSMethod>("", "fireEvent", list.deepImmutableCopy(), instance));
}

platform::Value VLBridgeManager::fireEventWithResult(const std::string& instanceId, const std::string& ref,
                                                     const std::string& type, const platform::Value& params,
                                                     const platform::Value& domChanges) {
    // Goes straight to the script and waits for the answer. Neither the plugin nor the reactor is
    // consulted here, and the load counters are left alone.
    if (ref.empty() || type.empty()) {
        VL_LOG_ERROR("Event type and component ref should not be nil");
        return platform::Value();
    }
    platform::Value list = platform::Value::array({platform::Value(ref), platform::Value(type),
                                                   params ? params : platform::Value::dictionary(),
                                                   domChanges ? domChanges : platform::Value::dictionary()});
    auto instance = VLSDKManager::instanceForID(instanceId);
    return callJSMethodWithResult(std::make_shared<VLCallJSMethod>("", "fireEvent", list, instance));
}

void VLBridgeManager::callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params,
                               bool keepAlive) {
    // Absent params are sent as a string of four characters, the braces with their quotes, and not
    // as an empty dictionary. Given params are copied because they are used later on another
    // thread.
    platform::Value sent = params ? params.copy() : platform::Value("\"{}\"");
    platform::Value list = platform::Value::array({platform::Value(funcId), sent});
    // The third element is present only when the callback stays alive: ["7", data, 1] compared
    // with ["7", data]. The reactor gets this same list, while a plugin gets keepAlive as its own
    // argument.
    if (keepAlive) {
        list.asArray()->addObject(platform::Value(1));
    }
    auto instance = VLSDKManager::instanceForID(instanceId);
    auto plugin = instance ? instance->renderPlugin() : nullptr;
    if (plugin && plugin->isSupportInvokeJSCallBack()) {
        VLPerformBlockOnComponentThread([plugin, instanceId, funcId, sent, keepAlive] {
            plugin->invokeCallBack(instanceId, funcId, sent, keepAlive);
        });
        return;
    }
    if (instance && instance->useReactor()) {
        auto reactor = VLHandlerFactory::handlerForProtocol<VLReactorHandler>();
        if (reactor) {
            reactor->invokeCallBack(instanceId, funcId, list);
        } else {
            VL_LOG_ERROR("There is no reactor handler");
        }
        return;
    }
    callJsMethod(std::make_shared<VLCallJSMethod>("jsBridge", "callback", list, instance));
}

void VLBridgeManager::callBack(const std::string& instanceId, const std::string& funcId,
                               const platform::Value& params) {
    callBack(instanceId, funcId, params, false);
}

void VLBridgeManager::callComponentHook(const std::string& instanceId, const std::string& componentId,
                                        const std::string& type, const std::string& hook, const platform::Value& args,
                                        VLJSValueCompletion completion) {
    postForInstance(instanceId, [instanceId, componentId, type, hook, args, completion](VLBridgeManager&,
                                                                                        VLBridgeContext& context) {
        // The check runs inside the posted block, so the error is logged on the script thread and
        // the caller sees no failure. The completion is not called in that case.
        if (type.empty() || instanceId.empty() || hook.empty()) {
            VL_LOG_ERROR("type and instance id and hookPhase should not be nil");
            return;
        }
        platform::Value list =
            platform::Value::array({platform::Value(componentId), platform::Value(type), platform::Value(hook),
                                    args.isArray() ? args : platform::Value::array({})});
        // This method object is never executed itself; it serves only to build the task. The task
        // is then wrapped as callJS with [instanceId, [task]], because that route can hand the
        // script's result to the completion.
        auto method =
            std::make_shared<VLCallJSMethod>("", "componentHook", list, VLSDKManager::instanceForID(instanceId));
        context.callJSMethod(
            "callJS",
            platform::Value::array({platform::Value(instanceId), platform::Value::array({method->callJSTask()})}),
            nullptr, completion);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Registrations, services and environment.

void VLBridgeManager::performOnBothContexts(std::function<void(VLBridgeContext&)> work, bool backupToo) {
    // The main context gets the work directly, while the backup context's share is parked in the
    // task queue until executeJSTaskQueue(). The two therefore run at different times and on
    // different threads, so work must be copyable and must not depend on the order between them.
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBridgeThread([weak, work] {
        if (auto self = weak.lock()) {
            work(*self->bridgeCtx());
        }
    });
    if (backupToo) {
        performBlockOnBackupBridgeThread(
            [weak, work] {
                if (auto self = weak.lock()) {
                    work(*self->backupBridgeCtx());
                }
            },
            true);
    }
}

void VLBridgeManager::executeJsFramework(const std::string& script) {
    if (script.empty()) {
        return;
    }
    performOnBothContexts([script](VLBridgeContext& context) { context.executeJsFramework(script); }, true);
}

void VLBridgeManager::registerModules(const platform::Value& modules) {
    if (!modules) {
        return;
    }
    // The same container is read by blocks on two threads, so it is frozen before it is shared.
    platform::Value copy = VLUtility::convertContainerToImmutable(modules);
    VL_LOG_LOG("Register modules: %@", copy);
    performOnBothContexts([copy](VLBridgeContext& context) { context.registerModules(copy); }, true);
}

void VLBridgeManager::registerComponents(const platform::Value& components) {
    if (!components) {
        return;
    }
    platform::Value copy = VLUtility::convertContainerToImmutable(components);
    VL_LOG_LOG("Register components: %@", copy);
    performOnBothContexts([copy](VLBridgeContext& context) { context.registerComponents(copy); }, true);
}

// Invalid input completes with false at once, on the calling thread. Success completes with true
// on the main bridge thread after the main context has been handed the script; the backup context
// may not have seen it yet. An empty script is accepted, since only the name and the options are
// checked.
void VLBridgeManager::registerService(const std::string& name, const std::string& script,
                                      const platform::Value& options, VLBoolCompletion completion) {
    if (name.empty() || !options) {
        if (completion) {
            completion(false);
        }
        return;
    }
    VL_LOG_INFO("Register service: %@, options: %@", name, options);
    // The wrapped script is built once and used for both contexts, whereas the debug tool caches
    // the original script together with its options.
    std::string wrapped = VLServiceFactory::registerServiceScript(name, script, options);
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBridgeThread([weak, name, script, wrapped, options, completion] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        VLDebugTool::cacheJsService(name, script, options);
        self->bridgeCtx()->executeJsService(wrapped, name);
        if (completion) {
            completion(true);
        }
    });
    performBlockOnBackupBridgeThread(
        [weak, name, wrapped] {
            if (auto self = weak.lock()) {
                self->backupBridgeCtx()->executeJsService(wrapped, name);
            }
        },
        true);
}

void VLBridgeManager::unregisterService(const std::string& name) {
    if (name.empty()) {
        return;
    }
    VL_LOG_INFO("Unregister service: %@", name);
    std::string script = VLServiceFactory::unregisterServiceScript(name);
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBridgeThread([weak, name, script] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Mirrors registerService(): the cached copy goes first, then the unregistering script
        // runs in the main context and is queued for the backup one.
        VLDebugTool::removeCacheJsService(name);
        self->bridgeCtx()->executeJsService(script, name);
    });
    performBlockOnBackupBridgeThread(
        [weak, name, script] {
            if (auto self = weak.lock()) {
                self->backupBridgeCtx()->executeJsService(script, name);
            }
        },
        true);
}

void VLBridgeManager::resetEnvironment() {
    performOnBothContexts([](VLBridgeContext& context) { context.resetEnvironment(); }, true);
}

void VLBridgeManager::forceGarbageCollection() {
    // The false restricts this to the main context, as in the devtool and socket calls below; the
    // backup context is not touched.
    performOnBothContexts([](VLBridgeContext& context) { context.forceGarbageCollection(); }, false);
}

void VLBridgeManager::connectToDevToolWithUrl(const std::string& url) {
    performOnBothContexts([url](VLBridgeContext& context) { context.connectToDevToolWithUrl(url); }, false);
}

void VLBridgeManager::connectToWebSocket(const std::string& url) {
    performOnBothContexts([url](VLBridgeContext& context) { context.connectToWebSocket(url); }, false);
}

void VLBridgeManager::logToWebSocket(const std::string& level, const std::string& message) {
    if (message.empty()) {
        return;
    }
    performOnBothContexts([level, message](VLBridgeContext& context) { context.logToWebSocket(level, message); },
                          false);
}

void VLBridgeManager::switchInteractionLog(bool open) {
    // The switch is sent to the script as the number 1 or 0 in a one-element array.
    platform::Value args = platform::Value::array({platform::Value(open ? 1 : 0)});
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBridgeThread([weak, args] {
        if (auto self = weak.lock()) {
            self->bridgeCtx()->callJSMethod("switchInteractionLog", args);
        }
    });
    performBlockOnBackupBridgeThread(
        [weak, args] {
            if (auto self = weak.lock()) {
                self->backupBridgeCtx()->callJSMethod("switchInteractionLog", args);
            }
        },
        false);
}

// ---------------------------------------------------------------------------------------------------------
// The backup task queue, the watchdog, the top instance and unloading.

void VLBridgeManager::executeJSTaskQueue() {
    // Drains the parked blocks on the backup thread, in the order they were added. With
    // multi-thread support off the request is dropped before it gets there.
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    performBlockOnBackupBridgeThread(
        [weak] {
            auto self = weak.lock();
            if (!self || self->jsTaskQueue_.empty() || !self->supportMultiJSThread()) {
                return;
            }
            // The queue is emptied before the first task runs. A task that parks another block
            // then adds to a fresh queue instead of changing the one being iterated, and that
            // block waits for the next drain.
            auto tasks = std::move(self->jsTaskQueue_);
            self->jsTaskQueue_.clear();
            for (auto& task : tasks) {
                task();
            }
        },
        false);
}

void VLBridgeManager::checkJSThread() {
    {
        // A quick exit when the watchdog already exists. The lock is released before the
        // configuration handler is asked, so outside code does not run with mutex_ held.
        std::lock_guard<std::mutex> guard(mutex_);
        if (timer_) {
            return;
        }
    }
    auto handler = VLHandlerFactory::handlerForProtocol<VLConfigCenterProtocol>();
    if (!handler || !handler->answers(VLConfigCenterProtocol::Operation::ConfigForKey)) {
        return;
    }
    // The default is true, so the watchdog runs unless the configuration turns it off. Without a
    // handler that answers config queries it does not run at all.
    platform::Value enabled =
        handler->configForKey("iOS_vell_ext_config.enable_check_js_thread", platform::Value(true), nullptr);
    if (!enabled.boolValue()) {
        return;
    }
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    auto timer = platform::Timer::create(kWatchdogInterval, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) {
            self->postTaskToBridgeThread();
        }
    });
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Checked again because another caller may have installed a timer while the lock was free.
        // The loser's timer has not been added to a run loop yet, so it is simply discarded.
        if (timer_) {
            return;
        }
        timer_ = timer;
    }
    // The timer fires on the run loop of whichever thread called checkJSThread(), so that thread
    // needs a running loop.
    platform::RunLoop::current()->addTimer(timer, platform::RunLoop::kDefaultMode);
}

void VLBridgeManager::postTaskToBridgeThread() {
    // The flag is shared by the probe and the later check, so it stays valid if the probe runs
    // long after the check has finished. Each probe has its own flag, so a late answer cannot be
    // mistaken for the answer to a newer one.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    performBlockOnBridgeThread([answered] { answered->store(true); });
    std::weak_ptr<VLBridgeManager> weak = weak_from_this();
    // The verdict is made on the main queue, which keeps working while the bridge thread is stuck.
    // If a script blocks at 6.0, the probe sent at 10.0 stays unanswered and is reported at 15.0.
    // With no top instance there is no page to attach the report to, so it is skipped.
    platform::DispatchQueue::main()->after(kWatchdogInterval, [weak, answered] {
        auto self = weak.lock();
        if (!self || answered->load()) {
            return;
        }
        auto top = self->topInstance();
        if (!top) {
            return;
        }
        VLExceptionUtils::commitCriticalExceptionRT(top->instanceId(), "-9401", "", "JS Thread is block",
                                                    self->lastMethodInfo());
    });
}

std::shared_ptr<VLSDKInstance> VLBridgeManager::topInstance() {
    return bridgeCtx()->topInstance();
}

void VLBridgeManager::unload() {
    std::lock_guard<std::mutex> guard(mutex_);
    // The manager itself stays usable: the next call to an accessor creates a new, empty context,
    // to which framework, modules and services have to be registered again.
    bridgeCtx_.reset();
    backupBridgeCtx_.reset();
}

void VLBridgeManager::resetForTesting() {
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The timer is taken out under the lock but invalidated after it is released, so mutex_ is
        // not held during that call.
        timer = std::move(timer_);
        timer_.reset();
    }
    if (timer) {
        timer->invalidate();
    }
    // The contexts are dropped on the bridge thread, where their script contexts live.
    std::shared_ptr<VLBridgeContext> main;
    std::shared_ptr<VLBridgeContext> backup;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        main = std::move(bridgeCtx_);
        backup = std::move(backupBridgeCtx_);
        bridgeCtx_.reset();
        backupBridgeCtx_.reset();
        lastMethodInfo_ = platform::Value::dictionary();
        pendingMethodInfo_ = platform::Value();
        lastMethodInfoPending_ = false;
        if (instanceIdStack_) {
            // Emptied in place and not replaced, so references handed out by instanceIdStack()
            // stay valid.
            instanceIdStack_->removeAllObjects();
        }
    }
    // Waits for the release, so main is gone before this function continues and the capture by
    // reference holds.
    performBlockSyncOnBridgeThread([&main] { main.reset(); });
    if (backup) {
        // Posts to the thread directly instead of using performBlockOnBackupBridgeThread(), which
        // drops blocks when multi-thread support is off. The queue is cleared there as well
        // because that is the thread that fills and drains it.
        backupJsThread()->performSync([&backup] { backup.reset(); });
        backupJsThread()->performSync([this] { jsTaskQueue_.clear(); });
    }
    setSupportMultiJSThread(false);
    // Registers this manager and the log hook again, as at creation, in case a test has put its
    // own in their place.
    VLBridgeManagerInterface::setShared(shared_from_this());
    VLLog::setDebuggerSocketHook([](const std::string& level, const std::string& message) {
        VLBridgeManager::sharedManager()->logToWebSocket(level, message);
    });
}
