/*
 * Carries out a script's call of a module method, from validation to the run. A call that passes
 * the page's validator is resolved through VLModuleFactory to a class and selector, and the page
 * supplies the module object. Synchronous methods run at once and hand back their invocation,
 * while asynchronous ones are sent to the module's queue or thread and return null. The two
 * built-in listener methods are tried only when no exported method matches.
 */
#include "engine/runtime/module/VLModuleMethod.h"

#include "engine/runtime/base/VLThreadHelpers.h"
#include "engine/runtime/handler/VLAppMonitorProtocol.h"
#include "engine/runtime/handler/VLHandlerFactory.h"
#include "engine/runtime/handler/VLValidateProtocol.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/log/VLLogFormat.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "engine/runtime/monitor/VLAnalyzerCenter.h"

VLModuleMethod::VLModuleMethod(std::string moduleName, std::string methodName, const platform::Value& arguments,
                               platform::Value options, const std::shared_ptr<VLSDKInstance>& instance)
    : VLBridgeMethod(std::move(methodName), arguments, instance), moduleName_(std::move(moduleName)),
      options_(std::move(options)) {}

std::shared_ptr<VLInvocation> VLModuleMethod::invoke() {
    // The page is held by a local shared pointer, so it stays alive for the rest of the call;
    // without a page the call ends with no report.
    auto page = instance();
    if (!page) {
        return nullptr;
    }
    if (VLAnalyzerCenter::isInteractionLogOpen()) {
        VL_LOG_DEBUG("vlInteractionAnalyzer : [client][callnativemodulestart],%@,%@,%@", page->instanceId(),
                     moduleName_, methodName());
    }
    if (page->needValidate()) {
        auto validator = VLHandlerFactory::handlerForProtocol<VLValidateProtocol>();
        if (validator) {
            std::shared_ptr<VLModuleValidateResult> result;
            // A validator that does not implement this operation leaves the result null, which the
            // next test treats as a refusal.
            if (validator->answers(VLValidateProtocol::Operation::ValidateModule)) {
                result = validator->validateWithVLSDKInstance(page, moduleName_, methodName(), arguments(), options_);
            }
            if (!result || !result->isSuccess()) {
                platform::Error error = result ? result->error() : platform::Error();
                platform::Value message = error.userInfo()["errorMsg"];
                std::string text = message.isString() ? message.string() : std::string();
                VL_LOG_ERROR("%@", text);
                reportBridgeFailure(text.empty() ? std::string("No message") : text);
                // A refusal without an error has nothing to tell the script, so it ends with null
                // after being reported.
                if (!error) {
                    return nullptr;
                }
                dropArguments();
                auto answer = VLInvocation::answering(error.userInfo());
                // The answering form has no target, so this run only sets hasRun(), which makes it
                // look like a finished synchronous call.
                answer->invoke();
                return answer;
            }
        }
    }
    auto clazz = VLModuleFactory::classWithModuleName(moduleName_);
    if (!clazz) {
        reportBridgeFailure(
            VLLogFormat::format("Module：%@ doesn't exist, maybe it has not been registered", moduleName_));
        return nullptr;
    }
    auto module = page->moduleForClass(clazz);
    // selectorWithModuleName() writes this flag only for synchronous methods, so it has to start
    // as false.
    bool isSync = false;
    auto selector = VLModuleFactory::selectorWithModuleName(moduleName_, methodName(), &isSync);
    // The selector comes from the registry's table, so it is checked against the class object as
    // well before an invocation is built. Since this test precedes the built-in names, a module
    // exporting its own "addEventListener" receives that call itself.
    if (module && selector && clazz->methodForSelector(*selector) != nullptr) {
        // The report goes out before the invocation is built, so a call whose invocation cannot be
        // built is counted too.
        commitModuleInvoke();
        auto invocation = invocationWithTarget(module, clazz, *selector);
        if (!invocation) {
            return nullptr;
        }
        if (isSync) {
            invocation->invoke();
            logCallEnd(page->instanceId(), moduleName_, methodName());
            return invocation;
        }
        // Nobody waits for this invocation, so its return value does not reach the script; an
        // asynchronous method answers through its callbacks.
        dispatchInvocation(invocation, module, page->instanceId(), moduleName_, methodName());
        return nullptr;
    }
    if (methodName() == "addEventListener") {
        page->addModuleEventObserversWithModuleMethod(*this);
        return nullptr;
    }
    if (methodName() == "removeAllEventListeners") {
        page->removeModuleEventObserverWithModuleMethod(*this);
        return nullptr;
    }
    reportBridgeFailure(VLLogFormat::format("method：%@ for module:%@ doesn't exist, maybe it has not been registered",
                                            methodName(), moduleName_));
    return nullptr;
}

void VLModuleMethod::commitModuleInvoke() const {
    commitModuleInvoke(instance(), moduleName_, methodName());
}

void VLModuleMethod::commitModuleInvoke(const std::shared_ptr<VLSDKInstance>& page, const std::string& moduleName,
                                        const std::string& methodName) {
    auto monitor = VLHandlerFactory::handlerForProtocol<VLAppMonitorProtocol>();
    if (!monitor) {
        return;
    }
    // A null page is accepted and reported with an empty url.
    std::string url = page ? page->pageName() : std::string();
    std::string name = moduleName + "." + methodName;
    // At most one report is sent: the alarm form is the fallback for monitors without the page
    // form. For module "storage" and method "getItem" the reported name is "storage.getItem".
    if (monitor->answers(VLAppMonitorProtocol::Operation::CommitMonitorWithPage)) {
        monitor->commitMonitorWithPage("vell", "invokeModule",
                                       platform::Value::dictionary({{"url", url}, {"name", name}}));
    } else if (monitor->answers(VLAppMonitorProtocol::Operation::CommitAppMonitorAlarm)) {
        monitor->commitAppMonitorAlarm("vell", "invokeModule", false, "101", url, platform::Value(name));
    }
}

void VLModuleMethod::logCallEnd(const std::string& instanceId, const std::string& moduleName,
                                const std::string& methodName) {
    if (VLAnalyzerCenter::isInteractionLogOpen()) {
        VL_LOG_DEBUG("vlInteractionAnalyzer : [client][callnativemoduleEnd],%@,%@,%@", instanceId, moduleName,
                     methodName);
    }
}

void VLModuleMethod::dispatchInvocation(const std::shared_ptr<VLInvocation>& invocation,
                                        const std::shared_ptr<VLObject>& module, const std::string& instanceId,
                                        const std::string& moduleName, const std::string& methodName) {
    // Everything is captured by value because the work may run after the caller has returned; the
    // shared invocation keeps the target and the converted arguments alive until then.
    auto work = [invocation, instanceId, moduleName, methodName] {
        invocation->invoke();
        logCallEnd(instanceId, moduleName, methodName);
    };
    // Modules that do not implement the protocol give a null pointer here and end up on the main
    // thread.
    auto* protocol = dynamic_cast<VLModuleProtocol*>(module.get());
    if (protocol != nullptr && protocol->answers(VLModuleProtocol::Operation::TargetExecuteQueue)) {
        // A module that answers the queue operation is never asked for a thread: if its queue is
        // null, the work goes to the main queue.
        auto queue = protocol->targetExecuteQueue();
        (queue ? queue : platform::DispatchQueue::main())->async(work);
        return;
    }
    std::shared_ptr<platform::Thread> thread;
    if (protocol != nullptr && protocol->answers(VLModuleProtocol::Operation::TargetExecuteThread)) {
        thread = protocol->targetExecuteThread();
    }
    VLPerformBlockOnThread(work, thread ? thread : platform::Thread::main());
}
