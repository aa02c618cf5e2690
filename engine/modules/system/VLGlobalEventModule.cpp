#include "engine/modules/system/VLGlobalEventModule.h"

#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleCallback.h"

VLGlobalEventModule::VLGlobalEventModule() : eventCallback_(VLThreadSafeMutableDictionary::create()) {}

VLGlobalEventModule::~VLGlobalEventModule() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    eventCallback_->removeAllObjects();
}

void VLGlobalEventModule::vl_exports(VLExportTable& table) {
    table.async("addEventListener:callback:", &VLGlobalEventModule::addEventListener)
        .async("removeEventListener:", &VLGlobalEventModule::removeEventListener);
}

void VLGlobalEventModule::addEventListener(std::string eventName, VLModuleCallback callback) {
    const auto& table = eventCallback_;
    const bool hasCallback = static_cast<bool>(callback);
    const platform::Value handle =
        hasCallback ? platform::Value::handle(std::make_shared<VLModuleCallback>(std::move(callback)), "block")
                    : platform::Value();
    if (auto list = table->objectForKey(eventName).asArray()) {
        if (hasCallback) {
            list->addObject(handle);
        }
        return;
    }
    auto list = VLThreadSafeMutableArray::create();
    if (hasCallback) {
        list->addObject(handle);
    }
    table->setObject(platform::Value(std::shared_ptr<platform::Array>(list)), eventName);
    // The observer holds the name's list itself: the table maps the name to this very list until the
    // name is removed, and then the observer goes too, so a delivery needs no look-up in the table.
    std::weak_ptr<VLGlobalEventModule> weakSelf = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        eventName, platform::Value(),
        [weakSelf, list](const platform::Notification& notification) {
            if (auto self = weakSelf.lock()) {
                self->deliver(notification, *list);
            }
        },
        nullptr, this);
}

void VLGlobalEventModule::removeEventListener(std::string eventName) {
    const auto& table = eventCallback_;
    if (!table->objectForKey(eventName)) {
        VL_LOG_WARN("eventName \"%@\" doesn't exist", eventName);
        return;
    }
    table->removeObjectForKey(eventName);
    platform::NotificationCenter::defaultCenter().removeObserver(this, eventName, platform::Value());
}

void VLGlobalEventModule::fireGlobalEvent(const platform::Notification& notification) {
    if (auto list = eventCallback_->objectForKey(notification.name).asArray()) {
        deliver(notification, *list);
    }
}

void VLGlobalEventModule::deliver(const platform::Notification& notification, const platform::Array& list) {
    const std::shared_ptr<platform::Dictionary> userInfo = notification.userInfo.asDictionary();
    const platform::Value instanceId = userInfo ? userInfo->objectForKey("vellInstance") : platform::Value();
    if (instanceId.isString()) {
        // A post naming a page is for that page only; a name no live page has reaches nobody either.
        auto target = VLSDKManager::instanceForID(instanceId.string());
        if (!target || target != vellInstance()) {
            return;
        }
    }
    const platform::Value param = userInfo ? userInfo->objectForKey("param") : platform::Value();
    for (const platform::Value& callback : list.allObjects()) {
        if (auto block = callback.asHandle<VLModuleCallback>(); block && *block) {
            (*block)(param, true);
        }
    }
}
