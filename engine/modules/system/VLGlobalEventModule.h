#pragma once
// The page module "globalEvent": lets a page's script listen to process-wide named events, the ones
// native code sends to pages through VLSDKInstance::fireGlobalEvent (a notification of the event's name).
// Per name the module keeps a locked list of script callbacks and observes the default notification
// centre for that name from its first listener until the name is removed or the module ends.
//
// Threads: the script methods run on the main thread; deliveries run on the posting thread, which is why
// the table and its lists are lock-protected containers.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VLThreadSafeMutableDictionary;

class VLGlobalEventModule : public VLModuleProtocol, public std::enable_shared_from_this<VLGlobalEventModule> {
public:
    VLGlobalEventModule();
    ~VLGlobalEventModule() override;

    static void vl_exports(VLExportTable& table);

    // A call without a callback gets one that answers nothing (the bridge's conversion), so such a
    // listener, kept or not, is never heard.
    void addEventListener(std::string eventName, VLModuleCallback callback);
    void removeEventListener(std::string eventName);

    // One posted notification of an observed name.
    void fireGlobalEvent(const platform::Notification& notification);

    // Event name → VLThreadSafeMutableArray of callback handles.
    const std::shared_ptr<VLThreadSafeMutableDictionary>& eventCallback() const { return eventCallback_; }

private:
    // What a post of one name answers: the callbacks of its list as they stood after its last change (a
    // list only grows until the name is removed). A post takes one short lock and copies nothing per
    // callback; the table stays what listeners are added to and removed from.
    class Delivery {
    public:
        void refresh(const platform::Array& list);
        std::shared_ptr<const std::vector<std::shared_ptr<VLModuleCallback>>> callbacks() const;

    private:
        mutable std::mutex mutex_;
        std::shared_ptr<const std::vector<std::shared_ptr<VLModuleCallback>>> callbacks_ =
            std::make_shared<const std::vector<std::shared_ptr<VLModuleCallback>>>();
    };

    std::shared_ptr<Delivery> deliveryFor(const std::string& eventName) const;
    void deliver(const platform::Notification& notification, const Delivery& delivery);

    mutable std::mutex deliveriesMutex_;
    std::map<std::string, std::shared_ptr<Delivery>> deliveries_;

    // Made once and never replaced: deliveries on other threads read it without a lock of their own.
    const std::shared_ptr<VLThreadSafeMutableDictionary> eventCallback_;
};
