/*
 * Carries process notifications to script callbacks. Adding a listener records its callback in the
 * table under the event name; the first one for a name also makes a delivery and registers an
 * observer. A post runs through that observer to `deliver`, which calls the callbacks in the
 * delivery's snapshot, so a list that changes needs a `refresh` before posts see the change.
 * Removing a name drops its table entry, its observer and its delivery.
 */
#include "engine/modules/system/VLGlobalEventModule.h"

#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/instance/VLSDKManager.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLModuleCallback.h"

VLGlobalEventModule::VLGlobalEventModule() : eventCallback_(VLThreadSafeMutableDictionary::create()) {}

void VLGlobalEventModule::Delivery::refresh(const platform::Array& list) {
    auto callbacks = std::make_shared<std::vector<std::shared_ptr<VLModuleCallback>>>();
    for (const platform::Value& member : list.allObjects()) {
        // Empty callbacks and members that are no callback handles are left out here, so `deliver`
        // can call each block without a check.
        if (auto block = member.asHandle<VLModuleCallback>(); block && *block) {
            callbacks->push_back(std::move(block));
        }
    }
    // The new vector is built outside the lock and swapped in whole, so a post that already took
    // the old one goes on reading it unchanged.
    std::lock_guard<std::mutex> guard(mutex_);
    callbacks_ = std::move(callbacks);
}

std::shared_ptr<const std::vector<std::shared_ptr<VLModuleCallback>>> VLGlobalEventModule::Delivery::callbacks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return callbacks_;
}

VLGlobalEventModule::~VLGlobalEventModule() {
    // The observers are registered under this object's address, so they must be gone before the
    // object is.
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
    // A name in the table already has its observer: a second one would run the whole list twice
    // for one post.
    if (auto list = table->objectForKey(eventName).asArray()) {
        if (hasCallback) {
            list->addObject(handle);
            if (auto delivery = deliveryFor(eventName)) {
                delivery->refresh(*list);
            }
        }
        return;
    }
    // Without a callback the name is still recorded and observed, with an empty list; a later
    // listener then only needs a refresh.
    auto list = VLThreadSafeMutableArray::create();
    if (hasCallback) {
        list->addObject(handle);
    }
    table->setObject(platform::Value(std::shared_ptr<platform::Array>(list)), eventName);
    auto delivery = std::make_shared<Delivery>();
    // Filled before the observer is added, as a post from another thread may arrive as soon as it
    // is.
    delivery->refresh(*list);
    {
        std::lock_guard<std::mutex> guard(deliveriesMutex_);
        deliveries_[eventName] = delivery;
    }
    // The observer holds the name's delivery itself, so that a post needs no look-up in the table.
    std::weak_ptr<VLGlobalEventModule> weakSelf = weak_from_this();
    // The module must be owned by a shared pointer by now; otherwise the weak one is empty and
    // posts reach nobody.
    platform::NotificationCenter::defaultCenter().addObserver(
        eventName, platform::Value(),
        [weakSelf, delivery](const platform::Notification& notification) {
            if (auto self = weakSelf.lock()) {
                self->deliver(notification, *delivery);
            }
        },
        nullptr, this);
}

std::shared_ptr<VLGlobalEventModule::Delivery> VLGlobalEventModule::deliveryFor(const std::string& eventName) const {
    std::lock_guard<std::mutex> guard(deliveriesMutex_);
    auto found = deliveries_.find(eventName);
    return found == deliveries_.end() ? nullptr : found->second;
}

void VLGlobalEventModule::removeEventListener(std::string eventName) {
    const auto& table = eventCallback_;
    if (!table->objectForKey(eventName)) {
        VL_LOG_WARN("eventName \"%@\" doesn't exist", eventName);
        return;
    }
    // All callbacks of the name go at once. A post already in delivery still finishes with the
    // snapshot it read.
    table->removeObjectForKey(eventName);
    platform::NotificationCenter::defaultCenter().removeObserver(this, eventName, platform::Value());
    std::lock_guard<std::mutex> guard(deliveriesMutex_);
    deliveries_.erase(eventName);
}

void VLGlobalEventModule::fireGlobalEvent(const platform::Notification& notification) {
    if (auto delivery = deliveryFor(notification.name)) {
        deliver(notification, *delivery);
    }
}

void VLGlobalEventModule::deliver(const platform::Notification& notification, const Delivery& delivery) {
    const std::shared_ptr<platform::Dictionary> userInfo = notification.userInfo.asDictionary();
    const platform::Value instanceId = userInfo ? userInfo->objectForKey("vellInstance") : platform::Value();
    // Without a string under "vellInstance" the post is for every page that listens.
    if (instanceId.isString()) {
        // A post naming a page is for that page only; a name no live page has reaches nobody either.
        auto target = VLSDKManager::instanceForID(instanceId.string());
        // The check for a missing target is needed because the module's own page may be gone too,
        // and two null pointers would compare equal.
        if (!target || target != vellInstance()) {
            return;
        }
    }
    const platform::Value param = userInfo ? userInfo->objectForKey("param") : platform::Value();
    // The loop holds the snapshot but no lock, so a callback may add or remove listeners; that
    // changes later posts, not this one.
    const auto callbacks = delivery.callbacks();
    for (const auto& block : *callbacks) {
        (*block)(param, true);
    }
}
