/*
 * Speaks texts through the platform's screen reader and passes its notifications on to the page. A
 * read stores its callback under the text and posts the announcement later; the finish
 * notification carries the same text, which is how the waiting callbacks are found, removed and
 * answered. The stored on/off state serves only to tell a real change from a repeated
 * notification. Notifications reach the module through the guard, so one that arrives late finds
 * no module and does nothing.
 */
#include "engine/modules/accessibility/VLVoiceOverModule.h"

#include "engine/component/convert/VLConvert.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"
#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"
#include "engine/runtime/component/VLComponentInterface.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/module/VLClassObject.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/View.h"

#include <mutex>

// The observers are made in the constructor, before the module has a shared owner: they reach it through
// this guard, which the destructor closes (waiting for a delivery in progress) before the module goes.
struct VLVoiceOverModule::Guard {
    std::mutex mutex;
    VLVoiceOverModule* module = nullptr;

    // Runs f with the mutex held, so the module cannot finish its destructor while f uses it.
    template <typename F> void with(F&& f) {
        std::lock_guard lock(mutex);
        if (module) {
            f(*module);
        }
    }
};

namespace {

constexpr const char* kNoValue = "you didn't specify any value to read";
constexpr const char* kReaderOff = "please check the voice status";

platform::Value refusal(const char* message) {
    return platform::Value::dictionary({{"success", 0}, {"errorDesc", message}});
}

} // namespace

VLVoiceOverModule::VLVoiceOverModule()
    : voiceOverStatus_(platform::Accessibility::isVoiceOverRunning()),
      announcementCallback_(VLThreadSafeMutableDictionary::create()), guard_(std::make_shared<Guard>()) {
    // Set before the observers are added, so a notification that arrives during construction finds
    // the module.
    guard_->module = this;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers hold the guard weakly, so it goes with the module even if a notification is
    // still to come.
    std::weak_ptr<Guard> guard = guard_;
    // `this` is the key under which both observers are added; the destructor removes them with one
    // call by the same key.
    center.addObserver(
        platform::Accessibility::kVoiceOverStatusDidChangeNotification, platform::Value(),
        [guard](const platform::Notification&) {
            if (auto g = guard.lock()) {
                g->with([](VLVoiceOverModule& module) { module.voiceOverStatusListener(); });
            }
        },
        nullptr, this);
    center.addObserver(
        platform::Accessibility::kAnnouncementDidFinishNotification, platform::Value(),
        [guard](const platform::Notification& notification) {
            if (auto g = guard.lock()) {
                g->with([&notification](VLVoiceOverModule& module) { module.voiceOverAnnounceFinish(notification); });
            }
        },
        nullptr, this);
}

VLVoiceOverModule::~VLVoiceOverModule() {
    {
        // The lock is released at the end of this block, before removeObserver, so it is not held
        // during the call into the notification center.
        std::lock_guard lock(guard_->mutex);
        guard_->module = nullptr;
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VLVoiceOverModule::vl_exports(VLExportTable& table) {
    table.async("read:callback:", &VLVoiceOverModule::read)
        .async("focusToElement:", &VLVoiceOverModule::focusToElement)
        .sync("isVoiceOverOn", &VLVoiceOverModule::isVoiceOverOn);
}

void VLVoiceOverModule::read(platform::Value options, VLModuleCallback callback) {
    if (!options.isDictionary()) {
        VL_LOG_ERROR("first param must be json type");
        return;
    }
    const std::optional<std::string> text = VLConvert::NSString(options.asDictionary()->objectForKey("value"));
    if (!text) {
        VL_LOG_ERROR("%@", kNoValue);
        callback(refusal(kNoValue), false);
        return;
    }
    // Tested before the callback is stored. Otherwise the callback would wait in the table for the
    // end of an announcement that is not spoken.
    if (!platform::Accessibility::isVoiceOverRunning()) {
        VL_LOG_INFO("%@", kReaderOff);
        callback(refusal(kReaderOff), false);
        return;
    }
    const platform::Value delayValue = options.asDictionary()->objectForKey("delay");
    // Seconds, 0.5 when no delay is given. A negative delay is raised to 0 where the announcement
    // is queued, so -2 posts without waiting.
    const float delay = delayValue ? VLConvert::float_(delayValue) : static_cast<float>(kDefaultDelay);
    // A Value cannot hold the callback itself, so it is wrapped in a handle, which
    // voiceOverAnnounceFinish unwraps as the same type. `callback` is moved from here on and must
    // not be called below.
    const platform::Value handle =
        platform::Value::handle(std::make_shared<VLModuleCallback>(std::move(callback)), "block");
    // Two reads of one text may race to make the entry: the table's lock makes one of them win, and both
    // append to that one.
    platform::Value list = announcementCallback_->objectForKey(*text);
    if (!list.asArray()) {
        auto created = VLThreadSafeMutableArray::create();
        created->addObject(handle);
        announcementCallback_->setObject(platform::Value(std::shared_ptr<platform::Array>(created)), *text);
    } else {
        list.asArray()->addObject(handle);
    }
    // The queued block captures the text and not the module, so the announcement is still posted
    // if the module is gone by then.
    const std::string announced = *text;
    platform::DispatchQueue::main()->after(std::max(0.0, static_cast<double>(delay)), [announced] {
        platform::Accessibility::post(platform::Accessibility::Notification::Announcement, platform::Value(announced));
    });
}

// The text is the only link between an announcement and its reads. Two waiting reads of "Hi" share
// one entry: the first "Hi" that ends answers both, and the second finds no entry. Announcements
// this module did not ask for end the same way.
void VLVoiceOverModule::voiceOverAnnounceFinish(const platform::Notification& notification) {
    if (!notification.userInfo.isDictionary()) {
        return;
    }
    auto info = notification.userInfo.asDictionary();
    const platform::Value textValue = info->objectForKey(platform::Accessibility::kAnnouncementKeyStringValue);
    if (!textValue.isString()) {
        return;
    }
    const std::string text = textValue.string();
    auto list = announcementCallback_->objectForKey(text).asArray();
    if (!list) {
        return;
    }
    // Removed before the callbacks run, so a callback that reads the same text again starts a new
    // entry. `list` keeps the old array alive for the loop.
    announcementCallback_->removeObjectForKey(text);
    const bool spoken = VLConvert::BOOL(info->objectForKey(platform::Accessibility::kAnnouncementKeyWasSuccessful));
    for (const platform::Value& callback : list->allObjects()) {
        if (auto block = callback.asHandle<VLModuleCallback>(); block && *block) {
            (*block)(platform::Value::dictionary({{"success", spoken}, {"value", text}}), false);
        }
    }
}

// Takes two thread hops: the component is looked up on the component thread, its view is used on
// the main thread. Both hops hold weak pointers, so a page or component that goes in between is
// not kept alive and the request ends quietly.
void VLVoiceOverModule::focusToElement(std::string ref) {
    std::weak_ptr<VLSDKInstance> weakInstance = vellInstance();
    VLPerformBlockOnComponentThread([weakInstance, ref] {
        auto instance = weakInstance.lock();
        auto component = instance ? instance->componentForRef(ref) : nullptr;
        if (!component) {
            return;
        }
        std::weak_ptr<VLComponentInterface> weakComponent = component;
        platform::DispatchQueue::main()->async([weakComponent] {
            auto found = weakComponent.lock();
            auto view = found ? found->view() : nullptr;
            if (!view) {
                return;
            }
            // A layout-changed notification with a view as its argument moves the reader's focus
            // to that view.
            platform::Accessibility::post(platform::Accessibility::Notification::LayoutChanged,
                                          platform::Value::handle(view, "UIView"));
        });
    });
}

bool VLVoiceOverModule::isVoiceOverOn() {
    return platform::Accessibility::isVoiceOverRunning();
}

void VLVoiceOverModule::voiceOverStatusListener() {
    const bool running = platform::Accessibility::isVoiceOverRunning();
    // exchange stores the new state and returns the old one in a single step. With false stored
    // and the reader now on it returns false and the event goes on; a second notification gets
    // true back and stops here. The state is stored even if no page listens.
    if (voiceOverStatus_.exchange(running) == running) {
        return;
    }
    auto instance = vellInstance();
    auto clazz = VLClassObject::named("VLVoiceOverModule");
    if (!instance || !instance->checkModuleEventRegistered(kStatusChangedEvent, "VLVoiceOverModule")) {
        return;
    }
    instance->fireModuleEvent(clazz, kStatusChangedEvent,
                              platform::Value::dictionary({{"status", running ? "on" : "off"}}));
}
