// The scripted defaults of the platform components start-up and the facade talk to.
#include "core/kits/ZEVCellularDataMonitor.h"
#include "core/kits/ZEVSocialShareKit.h"

#include <mutex>

namespace {

std::mutex& kitsMutex() {
    static std::mutex mutex;
    return mutex;
}

// The slot stays empty until shared() fills it. The reference points at the static itself, so
// every read or write through it must happen under kitsMutex().
std::shared_ptr<ZEVCellularDataMonitor>& monitorSlot() {
    static std::shared_ptr<ZEVCellularDataMonitor> monitor;
    return monitor;
}

std::shared_ptr<ZEVSocialShareKit>& kitSlot() {
    static std::shared_ptr<ZEVSocialShareKit> kit;
    return kit;
}

} // namespace

// A number outside the enumeration gives the same text as Unknown, so the result is never empty.
std::string ZEVCellularDataMonitor::stateName(int state) {
    switch (state) {
    case Checking:
        return "checking";
    case Unknown:
        return "unknown";
    case Accessible:
        return "accessible";
    case Restricted:
        return "restricted";
    default:
        return "unknown";
    }
}

// The check and the creation share one lock, so two first callers get the same monitor. The
// returned pointer is a copy, which keeps a caller's monitor alive after setShared replaces it.
std::shared_ptr<ZEVCellularDataMonitor> ZEVCellularDataMonitor::shared() {
    std::lock_guard lock(kitsMutex());
    auto& slot = monitorSlot();
    if (!slot) {
        slot = std::make_shared<ZEVCellularDataMonitor>();
    }
    return slot;
}

// Null empties the slot, and the next shared() then makes a fresh default.
void ZEVCellularDataMonitor::setShared(std::shared_ptr<ZEVCellularDataMonitor> monitor) {
    std::lock_guard lock(kitsMutex());
    monitorSlot() = std::move(monitor);
}

bool ZEVSocialShareKit::handleOpenURL(const platform::URL& url) {
    std::lock_guard lock(mutex_);
    handed_.push_back("handleOpenURL: " + url.absoluteString());
    return false;
}

bool ZEVSocialShareKit::handleOpenURL(const platform::URL& url, const platform::Value&) {
    std::lock_guard lock(mutex_);
    handed_.push_back("handleOpenURL:options: " + url.absoluteString());
    return false;
}

// The options are ignored; the answer is whatever setUniversalLinkResult stored last, false until
// then.
bool ZEVSocialShareKit::handleUniversalLink(const platform::UserActivity& activity, const platform::Value&) {
    std::lock_guard lock(mutex_);
    handed_.push_back("handleUniversalLink: " + activity.activityType);
    return universalLinkResult_;
}

// A copy made under the lock, so the caller can walk it while other threads go on recording.
std::vector<std::string> ZEVSocialShareKit::handed() const {
    std::lock_guard lock(mutex_);
    return handed_;
}

void ZEVSocialShareKit::setUniversalLinkResult(bool result) {
    std::lock_guard lock(mutex_);
    universalLinkResult_ = result;
}

// Takes the lock of the slots, not the kit's own mutex_, which guards only the record and the
// result.
std::shared_ptr<ZEVSocialShareKit> ZEVSocialShareKit::shared() {
    std::lock_guard lock(kitsMutex());
    auto& slot = kitSlot();
    if (!slot) {
        slot = std::make_shared<ZEVSocialShareKit>();
    }
    return slot;
}

void ZEVSocialShareKit::setShared(std::shared_ptr<ZEVSocialShareKit> kit) {
    std::lock_guard lock(kitsMutex());
    kitSlot() = std::move(kit);
}
