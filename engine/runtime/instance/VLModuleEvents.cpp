/*
 * Keeps a page's module-event listeners in nested dictionaries that are read and edited under one
 * mutex. A reader can walk the deep copy from snapshot without that lock, and removeOnceRecord
 * then finds the copied record in the live table by equality. Apart from the table, observe
 * registers a notification handler whose token the destructor gives back.
 */
#include "engine/runtime/instance/VLModuleEvents.h"

VLModuleEvents::VLModuleEvents() : table_(platform::Value::dictionary()) {}

VLModuleEvents::~VLModuleEvents() {
    // The token is empty when observe was never called, and then there is nothing to take off.
    if (token_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
    }
}

void VLModuleEvents::add(const std::string& eventName, const platform::Value& callbackId, const platform::Value& option,
                         const std::string& moduleClassName) {
    platform::Value record = platform::Value::dictionary(
        {{"callbackId", callbackId}, {"once", option["once"].boolValue()}, {"moduleName", option["moduleName"]}});
    std::lock_guard<std::mutex> guard(mutex_);
    platform::Value events = table_[moduleClassName];
    if (!events.isDictionary()) {
        events = platform::Value::dictionary();
        // The new dictionary goes into the table first and is filled through `events` afterwards,
        // which relies on both naming the same container.
        table_.asDictionary()->setObject(events, moduleClassName);
    }
    platform::Value records = events[eventName];
    if (!records.isArray()) {
        records = platform::Value::array();
        events.asDictionary()->setObject(records, eventName);
    }
    records.asArray()->addObject(record);
}

void VLModuleEvents::remove(const std::string& eventName, const std::string& moduleClassName) {
    std::lock_guard<std::mutex> guard(mutex_);
    platform::Value events = table_[moduleClassName];
    if (events.isDictionary()) {
        events.asDictionary()->removeObjectForKey(eventName);
    }
}

bool VLModuleEvents::isRegistered(const std::string& eventName, const std::string& moduleClassName) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the presence of an entry is tested, so an event's entry must not stay behind with an
    // empty list.
    return static_cast<bool>(table_[moduleClassName][eventName]);
}

platform::Value VLModuleEvents::snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return table_.deepMutableCopy();
}

void VLModuleEvents::removeOnceRecord(const std::string& moduleClassName, const std::string& eventName,
                                      const platform::Value& record) {
    std::lock_guard<std::mutex> guard(mutex_);
    platform::Value events = table_[moduleClassName];
    platform::Value records = events[eventName];
    if (!records.isArray()) {
        return;
    }
    records.asArray()->removeObject(record);
    // Dropping the emptied list makes isRegistered answer false again once the last once-listener
    // is gone.
    if (records.count() == 0) {
        events.asDictionary()->removeObjectForKey(eventName);
    }
}

void VLModuleEvents::observe(platform::NotificationCenter::Handler handler) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(kFireNotification, platform::Value(),
                                                                       std::move(handler));
}
