#pragma once
// The camera, as a script sets it: whether there is one (the back camera, the default video device), its
// torch, the app's camera authorisation and what the user answers when asked, and the frames it sees
// once a capture session runs. The torch changes only while the device's configuration is locked. Every
// access request and torch change is recorded. Any thread.

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class CaptureDevice {
public:
    enum class AuthorizationStatus {
        NotDetermined = 0, // the user has not been asked
        Restricted = 1,    // the device's owner forbids the camera
        Denied = 2,        // the user refused
        Authorized = 3,
    };
    enum class TorchMode { Off = 0, On = 1, Auto = 2 };
    // A picture the camera sees, upright as the screen shows it, `time` seconds after a session starts
    // running.
    struct Frame {
        double time = 0;
        std::shared_ptr<const Image> image;
    };
    struct Script {
        // Whether the device has a camera at all.
        bool present = false;
        bool hasTorch = true;
        AuthorizationStatus status = AuthorizationStatus::NotDetermined;
        // The user's answer when asked for access, and when it comes (seconds after the request).
        bool grantsAccess = true;
        double accessAnswerDelay = 0;
        std::vector<Frame> frames;
    };
    using AccessHandler = std::function<void(bool granted)>;

    // The camera, the same object until the script changes; none without a camera.
    static std::shared_ptr<CaptureDevice> defaultVideoDevice();
    static AuthorizationStatus authorizationStatus();
    // Asks the user when the status is not determined (the status then follows the answer); answers at
    // once otherwise. The handler runs on a global queue, never on the main thread.
    static void requestAccess(AccessHandler handler);

    bool hasTorch() const;
    bool isTorchModeSupported(TorchMode mode) const;
    TorchMode torchMode() const;
    // Refused (false, nothing changes) unless the configuration is locked or the mode is not supported.
    bool setTorchMode(TorchMode mode);
    // Locks the configuration for this caller; false with `error` when the camera is gone.
    bool lockForConfiguration(Error* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    // The number of access requests made, and the torch modes set, in order.
    static int accessRequestCount();
    static std::vector<TorchMode> torchChanges();
    static void clearRecords();

    explicit CaptureDevice(bool hasTorch);

private:
    const bool hasTorch_;
    mutable std::mutex mutex_;
    TorchMode torchMode_ = TorchMode::Off;
    int locks_ = 0;
};

} // namespace platform
