#pragma once
// A capture session's input from a camera. Making one needs the camera and the app's authorisation to use
// it; without either it fails with an error, as the platform refuses an app without camera permission.

#include "platform/device/CaptureDevice.h"
#include "platform/foundation/Error.h"

#include <memory>

namespace platform {

class CaptureDeviceInput {
public:
    static constexpr const char* kErrorDomain = "AVFoundationErrorDomain";
    enum ErrorCode {
        kDeviceNotAvailable = -11814,       // no camera was given
        kApplicationNotAuthorized = -11852, // the camera authorisation is anything but authorised
    };

    // The input, or none with `error` (when given) saying why.
    static std::shared_ptr<CaptureDeviceInput> make(const std::shared_ptr<CaptureDevice>& device,
                                                    Error* error = nullptr);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::shared_ptr<CaptureDevice> device_;
};

} // namespace platform
