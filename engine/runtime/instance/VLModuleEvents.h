#pragma once
// A page's module-event listener table: module class name -> event name -> listener records
// {"callbackId", "once", "moduleName"}, under its own lock, and the page's observer of posted module
// events, removed with the table.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class VLModuleEvents {
public:
    static constexpr const char* kFireNotification = "VL_MODULE_EVENT_FIRE_NOTIFICATION";

    VLModuleEvents();
    ~VLModuleEvents();
    VLModuleEvents(const VLModuleEvents&) = delete;
    VLModuleEvents& operator=(const VLModuleEvents&) = delete;

    // Appends the record; duplicates are kept (the same callback added twice is called twice).
    void add(const std::string& eventName, const platform::Value& callbackId, const platform::Value& option,
             const std::string& moduleClassName);
    // Removes the event's whole entry under the class.
    void remove(const std::string& eventName, const std::string& moduleClassName);
    bool isRegistered(const std::string& eventName, const std::string& moduleClassName) const;
    // A deep mutable copy of the table, for delivery without the lock.
    platform::Value snapshot() const;
    // Removes every record equal to the once-record; the event's entry goes with its last record.
    void removeOnceRecord(const std::string& moduleClassName, const std::string& eventName,
                          const platform::Value& record);

    // Observes posted module events (any sender) for the page's lifetime.
    void observe(platform::NotificationCenter::Handler handler);

private:
    mutable std::mutex mutex_;
    platform::Value table_;
    std::shared_ptr<platform::NotificationCenter::Token> token_;
};
