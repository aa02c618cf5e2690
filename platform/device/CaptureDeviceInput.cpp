/*
 * Makes a session input after two checks in order: a missing device is reported first, even when
 * authorisation is lacking too.
 */
#include "platform/device/CaptureDeviceInput.h"

namespace platform {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::make(const std::shared_ptr<CaptureDevice>& device,
                                                             Error* error) {
    if (!device) {
        if (error) {
            *error = Error::withDescription(kErrorDomain, kDeviceNotAvailable, "Cannot Record");
        }
        return nullptr;
    }
    // NotDetermined fails here as well: nothing in this call asks the user, so access has to be
    // requested beforehand.
    if (CaptureDevice::authorizationStatus() != CaptureDevice::AuthorizationStatus::Authorized) {
        if (error) {
            *error = Error::withDescription(kErrorDomain, kApplicationNotAuthorized,
                                            "The app is not authorised to use the camera.");
        }
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(device);
}

} // namespace platform
