// VLSDKInstance: module objects and module events.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "engine/runtime/instance/VLModuleEvents.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleFactory.h"
#include "engine/runtime/module/VLModuleMethod.h"
#include "engine/runtime/module/VLModuleProtocol.h"

#include <mutex>

namespace {

// Module objects are made rarely; one lock makes "one object per class and page" hold across threads.
std::mutex& moduleCreationMutex() {
    // Built on first use and shared by every page instance, so creation in one page also waits for
    // creation in another.
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Has to run before the other module event methods, which use moduleEvents_ without a null check.
// The instance must already be owned by a shared_ptr: before that weak_from_this gives an empty
// handle, and every event would be dropped.
void VLSDKInstance::observeModuleEvents() {
    moduleEvents_ = std::make_shared<VLModuleEvents>();
    // The instance owns the registry and the registry gets this callback, so a strong handle here
    // could keep both alive for good.
    std::weak_ptr<VLSDKInstance> weak = weak_from_this();
    moduleEvents_->observe([weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) {
            self->moduleEventNotification(notification.userInfo);
        }
    });
}

std::shared_ptr<VLObject> VLSDKInstance::moduleForClass(const std::shared_ptr<const VLClassObject>& clazz) {
    if (!clazz) {
        return nullptr;
    }
    std::shared_ptr<VLObject> module;
    bool made = false;
    {
        std::lock_guard<std::mutex> guard(moduleCreationMutex());
        // The key is the class name, so two module names that lead to the same class share one
        // object within the page.
        module = moduleInstances_->objectForKey(clazz->name()).asHandle<VLObject>();
        if (!module) {
            module = clazz->create();
            // A failed creation stores nothing, so a later call for the class tries again.
            if (!module) {
                return nullptr;
            }
            moduleInstances_->setObject(platform::Value::handle(module, clazz->name()), clazz->name());
            made = true;
        }
    }
    // Runs after the lock is released, because the mutex is not recursive: a module that asks for
    // another module inside setVellInstance would otherwise block itself. Only the call that made
    // the object does this.
    if (made) {
        auto* protocol = dynamic_cast<VLModuleProtocol*>(module.get());
        if (protocol != nullptr && protocol->answers(VLModuleProtocol::Operation::VellInstance)) {
            protocol->setVellInstance(shared_from_this());
        }
    }
    return module;
}

// Does not call the page's callbacks directly. It posts a notification, and the observer set up in
// observeModuleEvents passes the userInfo to moduleEventNotification. Without a class the moduleId
// is empty, and params that are no dictionary become an empty one.
void VLSDKInstance::fireModuleEvent(const std::shared_ptr<const VLClassObject>& moduleClass,
                                    const std::string& eventName, const platform::Value& params) {
    if (eventName.empty()) {
        return;
    }
    platform::Value userInfo =
        platform::Value::dictionary({{"moduleId", moduleClass ? moduleClass->name() : std::string()},
                                     {"eventName", eventName},
                                     {"param", params.isDictionary() ? params : platform::Value::dictionary()}});
    platform::NotificationCenter::defaultCenter().post(
        VLModuleEvents::kFireNotification, platform::Value::handle(shared_from_this(), "VLSDKInstance"), userInfo);
}

bool VLSDKInstance::checkModuleEventRegistered(const std::string& eventName, const std::string& moduleClassName) const {
    return moduleEvents_->isRegistered(eventName, moduleClassName);
}

// Expects the event name, the callback id and optionally a dictionary of options, in that order.
void VLSDKInstance::addModuleEventObserversWithModuleMethod(const VLModuleMethod& method) {
    platform::Value arguments = method.arguments();
    if (arguments.count() <= 1) {
        VL_LOG_ERROR("please check your method parameter!!");
        return;
    }
    if (!arguments[0].isString()) {
        return;
    }
    // With two arguments the record is a lasting one, as once is 0. With three or more, the third
    // must be a dictionary or nothing is registered.
    platform::Value option = arguments.count() == 2 ? platform::Value::dictionary({{"once", 0}}) : arguments[2];
    if (!option.isDictionary()) {
        return;
    }
    auto clazz = VLModuleFactory::classWithModuleName(method.moduleName());
    // Copied so that adding moduleName does not change the script's own argument.
    option = option.mutableCopy();
    option.asDictionary()->setObject(platform::Value(method.moduleName()), "moduleName");
    addModuleEventObservers(arguments[0].string(), arguments[1], option, clazz ? clazz->name() : std::string());
}

void VLSDKInstance::removeModuleEventObserverWithModuleMethod(const VLModuleMethod& method) {
    platform::Value arguments = method.arguments();
    if (arguments.count() < 1 || !arguments[0].isString()) {
        return;
    }
    auto clazz = VLModuleFactory::classWithModuleName(method.moduleName());
    removeModuleEventObserver(arguments[0].string(), clazz ? clazz->name() : std::string());
}

void VLSDKInstance::addModuleEventObservers(const std::string& eventName, const platform::Value& callbackId,
                                            const platform::Value& option, const std::string& moduleClassName) {
    moduleEvents_->add(eventName, callbackId, option, moduleClassName);
}

void VLSDKInstance::removeModuleEventObserver(const std::string& eventName, const std::string& moduleClassName) {
    moduleEvents_->remove(eventName, moduleClassName);
}

// Finds the records by class name and then by event name. An event that has no records under that
// pair ends here without a callback.
void VLSDKInstance::moduleEventNotification(const platform::Value& userInfo) {
    std::string moduleId = userInfo["moduleId"].stringValue();
    std::string eventName = userInfo["eventName"].stringValue();
    platform::Value records = moduleEvents_->snapshot()[moduleId][eventName];
    if (!records.isArray() || records.count() == 0) {
        return;
    }
    for (const auto& record : records.asArray()->allObjects()) {
        // A record with once set passes false as the last callback argument and is removed
        // afterwards; one with once 0 passes true and stays for the next event.
        bool once = record["once"].boolValue();
        VLBridgeManagerInterface::shared()->callBack(
            instanceId(), record["callbackId"].stringValue(),
            platform::Value::dictionary(
                {{"type", eventName}, {"module", record["moduleName"]}, {"data", userInfo["param"]}}),
            !once);
        if (once) {
            moduleEvents_->removeOnceRecord(moduleId, eventName, record);
        }
    }
}
