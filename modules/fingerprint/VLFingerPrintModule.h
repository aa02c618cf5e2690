#pragma once
// The page module "fingerprint": whether the device can authenticate its owner by fingerprint or face,
// which sensor it has, whether the enrolment changed since the app last looked, and the authentication
// itself, on the biometrics-only policy and without a passcode fallback. Answers are short texts.
//
// The enrolment is remembered as a digest of the sensor's domain state under "fingerData" in the app's
// defaults: equality is all the module needs of it, so the state itself is never kept.
//
// Threads: every method runs on the main thread; the prompt's reply comes on a system queue and the
// answer of identify is moved to the main queue before the callback runs.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/device/AuthenticationContext.h"
#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLFingerPrintModule : public VLModuleProtocol {
public:
    // The defaults entry of the remembered enrolment.
    static constexpr const char* kFingerDataKey = "fingerData";
    // The prompt texts: a face sensor from system version 11, every other case.
    static constexpr const char* kFacePrompt = "验证Face ID";
    static constexpr const char* kFingerPrompt = "通过Home键验证已有手机指纹";
    static constexpr const char* kEnrolmentChanged = "系统TouchID/FaceID发生改变";

    static void vl_exports(VLExportTable& table);

    // Script methods, each answering its callback once (none: the other effects still happen).
    void identify(VLModuleCallback callback);
    void isHardwareEnable(VLModuleCallback callback);
    void deviceSupportFingerPrintType(VLModuleCallback callback);
    // A running prompt is not stopped: the platform gives the module no hold on it.
    void cancelIdentify();
    void isRegisteredFingerprint(VLModuleCallback callback);
    void isFingerprintChange(VLModuleCallback callback);
    void triggerFingerVerifyPrompt(VLModuleCallback callback);

    // The user's text for an authentication error, by its code.
    static std::string showErrorFingerVerifyFailWithError(const platform::Error& error);

private:
    // A new context for each method, without the fallback button.
    static std::shared_ptr<platform::AuthenticationContext> newContext();
    static std::string promptText(const platform::AuthenticationContext& context);
    // "1" when the policy can be evaluated now, else "0"; "0" below system version 8.
    static std::string evaluableAnswer();
    // The digest of the context's current domain state, none without one.
    static std::optional<std::vector<uint8_t>> currentEnrolment(const platform::AuthenticationContext& context);
    static std::optional<std::vector<uint8_t>> storedEnrolment();
    static void storeEnrolment(const std::optional<std::vector<uint8_t>>& enrolment);
};
