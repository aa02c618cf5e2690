#pragma once
// The page module "voice-over": announces texts through the screen reader and answers each read when the
// announcement of its text ends, moves the reader's focus to a page element, tells whether the reader
// runs, and fires the module event "VLVoiceOverStatusChanged" ({"status": "on" | "off"}) to a page that
// listens for it when the reader is switched on or off.
//
// Threads: the asynchronous methods and both notifications run on the main thread, isVoiceOverOn on the
// bridge thread; the element look-up runs on the component thread. The callback table is lock-protected.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <memory>
#include <string>

class VLThreadSafeMutableDictionary;

class VLVoiceOverModule : public VLModuleProtocol, public std::enable_shared_from_this<VLVoiceOverModule> {
public:
    static constexpr const char* kStatusChangedEvent = "VLVoiceOverStatusChanged";
    static constexpr double kDefaultDelay = 0.5;

    VLVoiceOverModule();
    ~VLVoiceOverModule() override;

    static void vl_exports(VLExportTable& table);

    // {"value": text or number, "delay": seconds}; answered when the announcement of the text ends, or at
    // once with {"success": 0, "errorDesc"} when refused. Options that are no dictionary are only logged.
    void read(platform::Value options, VLModuleCallback callback);
    void focusToElement(std::string ref);
    bool isVoiceOverOn();

    // The notification handlers.
    void voiceOverAnnounceFinish(const platform::Notification& notification);
    void voiceOverStatusListener();

    bool voiceOverStatus() const { return voiceOverStatus_.load(); }

private:
    struct Guard;

    std::atomic<bool> voiceOverStatus_;
    // Announced text → VLThreadSafeMutableArray of callback handles.
    std::shared_ptr<VLThreadSafeMutableDictionary> announcementCallback_;
    std::shared_ptr<Guard> guard_;
};
