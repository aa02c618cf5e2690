/*
 * Simulates a camera and its torch from a process-wide script. Setting a script replaces the
 * device, and the access status lives in the script, where the answer to a request updates it. The
 * torch changes only while the device is locked for configuration, and each accepted change is
 * recorded. The shared state and each device have their own mutex, and the two are never held
 * together.
 */
#include "platform/device/CaptureDevice.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Immortal.h"

namespace platform {

namespace {

struct CameraState {
    std::mutex mutex;
    CaptureDevice::Script script;
    std::shared_ptr<CaptureDevice> device;
    int accessRequests = 0;
    std::vector<CaptureDevice::TorchMode> torchChanges;
};

CameraState& camera() {
    // Lives for the process: answers may still arrive while it exits.
    static Immortal<CameraState> state;
    return state.get();
}

} // namespace

CaptureDevice::CaptureDevice(bool hasTorch) : hasTorch_(hasTorch) {}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideoDevice() {
    std::lock_guard lock(camera().mutex);
    return camera().device;
}

CaptureDevice::AuthorizationStatus CaptureDevice::authorizationStatus() {
    std::lock_guard lock(camera().mutex);
    return camera().script.status;
}

void CaptureDevice::requestAccess(AccessHandler handler) {
    bool ask = false;
    bool granted = false;
    double delay = 0;
    {
        std::lock_guard lock(camera().mutex);
        // Every request counts, including one whose status is already decided.
        ++camera().accessRequests;
        ask = camera().script.status == AuthorizationStatus::NotDetermined;
        // Only an undetermined status uses the scripted answer and its delay. With Authorized the
        // handler hears true, and with any other decided status false, both with a delay of 0.
        granted = ask ? camera().script.grantsAccess : camera().script.status == AuthorizationStatus::Authorized;
        delay = ask ? camera().script.accessAnswerDelay : 0;
    }
    answerLater(DispatchQueue::global(), delay, [ask, granted, handler = std::move(handler)] {
        if (ask) {
            // The user's answer decides the status from now on, unless the script changed meanwhile.
            std::lock_guard lock(camera().mutex);
            if (camera().script.status == AuthorizationStatus::NotDetermined) {
                camera().script.status = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            }
        }
        if (handler) {
            // The shared mutex has been released by now, so the handler may call
            // authorizationStatus or setScript without deadlocking.
            handler(granted);
        }
    });
}

bool CaptureDevice::hasTorch() const {
    return hasTorch_;
}

bool CaptureDevice::isTorchModeSupported(TorchMode mode) const {
    (void)mode;
    return hasTorch_;
}

CaptureDevice::TorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

bool CaptureDevice::setTorchMode(TorchMode mode) {
    {
        std::lock_guard lock(mutex_);
        // Needs a lockForConfiguration still in effect and a torch; a refused change leaves no
        // record.
        if (locks_ == 0 || !hasTorch_) {
            return false;
        }
        torchMode_ = mode;
    }
    std::lock_guard lock(camera().mutex);
    // Setting the mode the torch already has is recorded too.
    camera().torchChanges.push_back(mode);
    return true;
}

bool CaptureDevice::lockForConfiguration(Error* error) {
    {
        std::lock_guard lock(camera().mutex);
        // Only the current device can be locked: a pointer kept from before the last setScript is
        // refused, even if the new script is identical.
        if (camera().device.get() != this) {
            if (error) {
                *error = Error::withDescription("AVFoundationErrorDomain", -11814, "The camera is not available.");
            }
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    // Locks nest: two calls need two unlocks before the torch is refused again.
    ++locks_;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // An unlock without a lock does nothing, so the count never drops below zero.
    if (locks_ > 0) {
        --locks_;
    }
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return locks_ > 0;
}

void CaptureDevice::setScript(Script script) {
    // Declared before the lock guard so that it is destroyed after it: if this was the last
    // reference, the old device goes away once the mutex is free.
    std::shared_ptr<CaptureDevice> previous;
    std::lock_guard lock(camera().mutex);
    previous = std::move(camera().device);
    // The script's fields are read here, before the next statement moves it away. Without a camera
    // the device is null, which is what defaultVideoDevice then returns.
    camera().device = script.present ? std::make_shared<CaptureDevice>(script.hasTorch) : nullptr;
    camera().script = std::move(script);
}

CaptureDevice::Script CaptureDevice::script() {
    std::lock_guard lock(camera().mutex);
    return camera().script;
}

int CaptureDevice::accessRequestCount() {
    std::lock_guard lock(camera().mutex);
    return camera().accessRequests;
}

std::vector<CaptureDevice::TorchMode> CaptureDevice::torchChanges() {
    std::lock_guard lock(camera().mutex);
    return camera().torchChanges;
}

void CaptureDevice::clearRecords() {
    // The script and the device stay, and so does an access status already decided.
    std::lock_guard lock(camera().mutex);
    camera().accessRequests = 0;
    camera().torchChanges.clear();
}

} // namespace platform
