/*
 * Runs biometric checks for page scripts and notices when the enrolled fingers or faces have
 * changed. The methods that need the sensor make a fresh authentication context, ask it whether
 * the biometric policy can be evaluated, and only then read the sensor kind or the enrolment state
 * from it. A digest of that state in the user defaults is the baseline shared by identify and
 * isFingerprintChange: either sets it when none is stored, but only identify replaces one that
 * differs. Results go back as short texts, with prompt replies moved to the main queue first.
 */
#include "modules/fingerprint/VLFingerPrintModule.h"

#include "engine/runtime/log/VLLog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

using platform::AuthenticationContext;
using platform::Value;

// This policy accepts biometrics only, with no device passcode in their place. Checks and prompts
// share the constant, so a passed check speaks for the same policy the prompt then uses.
constexpr AuthenticationContext::Policy kPolicy =
    AuthenticationContext::Policy::DeviceOwnerAuthenticationWithBiometrics;

void answer(const VLModuleCallback& callback, const std::string& text) {
    // An empty callback is skipped, so callers needn't test it.
    if (callback) {
        callback(Value(text), false);
    }
}

// The version test stands first because biometryType exists only from iOS 11. The type is set by
// canEvaluatePolicy, so call that on the same context beforehand; otherwise a face sensor is taken
// for a finger sensor.
bool isFaceSensor(const AuthenticationContext& context) {
    return platform::Device::current().isSystemVersionAtLeast("11.0") &&
           context.biometryType() == AuthenticationContext::BiometryType::FaceID;
}

std::string errorText(const platform::Error& error) {
    return error ? error.description() : std::string("(null)");
}

} // namespace

void VLFingerPrintModule::vl_exports(VLExportTable& table) {
    table.async("identify:", &VLFingerPrintModule::identify)
        .async("isHardwareEnable:", &VLFingerPrintModule::isHardwareEnable)
        .async("deviceSupportFingerPrintType:", &VLFingerPrintModule::deviceSupportFingerPrintType)
        .async("cancelIdentify", &VLFingerPrintModule::cancelIdentify)
        .async("isRegisteredFingerprint:", &VLFingerPrintModule::isRegisteredFingerprint)
        .async("isFingerprintChange:", &VLFingerPrintModule::isFingerprintChange)
        .async("triggerFingerVerifyPrompt:", &VLFingerPrintModule::triggerFingerVerifyPrompt);
}

// Maps the error code to the text shown to the user. identify answers with it in place of "1", so
// a page should compare with "1" for success rather than look for particular error texts.
std::string VLFingerPrintModule::showErrorFingerVerifyFailWithError(const platform::Error& error) {
    switch (error.code()) {
    case AuthenticationContext::kAuthenticationFailed:
        return "授权失败";
    case AuthenticationContext::kSystemCancel:
        return "系统取消了验证";
    case AuthenticationContext::kPasscodeNotSet:
        return "您没有设置TouchID/FaceID";
    case AuthenticationContext::kBiometryNotAvailable:
        return "您的TouchID/FaceID不可用，可能未打开";
    case AuthenticationContext::kBiometryNotEnrolled:
        return "您没有设置手指指纹/面容";
    case AuthenticationContext::kBiometryLockout:
        return "多次错误，TouchID/FaceID已被锁定。";
    default:
        // The user's own cancel and the fallback button are no fault the user must be told about.
        return "验证出错";
    }
}

// Each operation gets its own context, because one that has already authenticated may be accepted
// again without a new prompt.
std::shared_ptr<AuthenticationContext> VLFingerPrintModule::newContext() {
    auto context = std::make_shared<AuthenticationContext>();
    context->setLocalizedFallbackTitle(std::string());
    return context;
}

std::string VLFingerPrintModule::promptText(const AuthenticationContext& context) {
    return isFaceSensor(context) ? kFacePrompt : kFingerPrompt;
}

// Needs a context on which canEvaluatePolicy has succeeded, as the domain state is absent before
// that; the result is then empty.
std::optional<std::vector<uint8_t>> VLFingerPrintModule::currentEnrolment(const AuthenticationContext& context) {
    const std::optional<std::vector<uint8_t>> state = context.evaluatedPolicyDomainState();
    if (!state) {
        return std::nullopt;
    }
    // The domain state identifies the enrolled fingers or faces; only a digest of it is kept, which
    // tells a change apart as well and gives nothing of the state away.
    const std::string digest =
        platform::sha256Hex("fingerData:" + std::string(reinterpret_cast<const char*>(state->data()), state->size()));
    // The bytes kept are the characters of the hex text, 64 of them, not the 32 raw digest bytes.
    // Changing the prefix or this form makes every stored enrolment look changed.
    return std::vector<uint8_t>(digest.begin(), digest.end());
}

std::optional<std::vector<uint8_t>> VLFingerPrintModule::storedEnrolment() {
    const Value stored = platform::UserDefaults::standard().dataForKey(kFingerDataKey);
    // Anything but data under the key counts as nothing stored, which makes the callers set a new
    // baseline.
    if (!stored.isData()) {
        return std::nullopt;
    }
    return stored.bytes();
}

// Overwrites the single remembered enrolment; no earlier one is kept.
void VLFingerPrintModule::storeEnrolment(const std::optional<std::vector<uint8_t>>& enrolment) {
    // The defaults write their file on every change: nothing is left to synchronise.
    platform::UserDefaults::standard().setObject(enrolment ? Value::data(*enrolment) : Value(), kFingerDataKey);
}

// "1" means biometrics could be used right now. A sensor with nothing enrolled or locked gives "0"
// here, though deviceSupportFingerPrintType still reports its kind.
std::string VLFingerPrintModule::evaluableAnswer() {
    if (!platform::Device::current().isSystemVersionAtLeast("8.0")) {
        return "0";
    }
    return newContext()->canEvaluatePolicy(kPolicy) ? "1" : "0";
}

void VLFingerPrintModule::identify(VLModuleCallback callback) {
    const std::shared_ptr<AuthenticationContext> context = newContext();
    std::optional<std::vector<uint8_t>> stored = storedEnrolment();
    platform::Error error;
    // Must run before the enrolment and the prompt text are read, since both depend on what this
    // call sets in the context.
    if (!context->canEvaluatePolicy(kPolicy, &error)) {
        answer(callback, showErrorFingerVerifyFailWithError(error));
        return;
    }
    const std::optional<std::vector<uint8_t>> current = currentEnrolment(*context);
    // On first use the current enrolment becomes the baseline. Setting stored as well makes the
    // comparison below equal, so the user is prompted at once.
    if (!stored) {
        storeEnrolment(current);
        stored = current;
    }
    const std::string reason = promptText(*context);
    // Two empty optionals compare equal, while an empty and a filled one differ. With A stored and
    // B current, B is saved and kEnrolmentChanged answered without a prompt; the next call finds B
    // on both sides and prompts.
    if (stored != current) {
        // Reported once: the new enrolment is remembered, so the next identify prompts as usual.
        storeEnrolment(current);
        answer(callback, kEnrolmentChanged);
        return;
    }
    VL_LOG_INFO("Finger identify start");
    context->evaluatePolicy(kPolicy, reason, [callback](bool success, const platform::Error& replyError) {
        VL_LOG_INFO("Finger identify reply, error:%@", errorText(replyError));
        // The system replies on a queue of its own, so the answer is moved to the main queue. The
        // error is captured by value because the reference may not outlive the reply.
        platform::DispatchQueue::main()->async([callback, success, replyError] {
            answer(callback, success ? std::string("1") : showErrorFingerVerifyFailWithError(replyError));
        });
    });
}

void VLFingerPrintModule::isHardwareEnable(VLModuleCallback callback) {
    answer(callback, evaluableAnswer());
}

void VLFingerPrintModule::isRegisteredFingerprint(VLModuleCallback callback) {
    answer(callback, evaluableAnswer());
}

void VLFingerPrintModule::deviceSupportFingerPrintType(VLModuleCallback callback) {
    if (!platform::Device::current().isSystemVersionAtLeast("8.0")) {
        answer(callback, "0");
        return;
    }
    const std::shared_ptr<AuthenticationContext> context = newContext();
    platform::Error error;
    // Only kBiometryNotAvailable leads to "0"; other failures go on to the sensor kind. The call
    // is needed even when it fails, because it sets the biometryType that isFaceSensor reads.
    if (!context->canEvaluatePolicy(kPolicy, &error) && error.code() == AuthenticationContext::kBiometryNotAvailable) {
        answer(callback, "0");
        return;
    }
    // A sensor with nothing enrolled (or locked) is still a sensor of its kind.
    answer(callback, isFaceSensor(*context) ? "2" : "1");
}

void VLFingerPrintModule::cancelIdentify() {}

// Answers "1" when the stored and current enrolments match, "0" when they differ and "-1" when
// biometrics can't be evaluated.
void VLFingerPrintModule::isFingerprintChange(VLModuleCallback callback) {
    const std::shared_ptr<AuthenticationContext> context = newContext();
    if (!context->canEvaluatePolicy(kPolicy)) {
        answer(callback, "-1");
        return;
    }
    const std::optional<std::vector<uint8_t>> current = currentEnrolment(*context);
    std::optional<std::vector<uint8_t>> stored = storedEnrolment();
    if (!stored) {
        // With nothing stored there is nothing to compare, so the current enrolment is saved and
        // the answer is "1".
        storeEnrolment(current);
        stored = current;
    }
    // A stored enrolment that differs stays: only identify takes the new one on.
    answer(callback, stored == current ? "1" : "0");
}

void VLFingerPrintModule::triggerFingerVerifyPrompt(VLModuleCallback callback) {
    const std::shared_ptr<AuthenticationContext> context = newContext();
    if (context->canEvaluatePolicy(kPolicy)) {
        VL_LOG_INFO("triggerFingerVerifyPrompt start");
        context->evaluatePolicy(kPolicy, promptText(*context), [](bool, const platform::Error& replyError) {
            VL_LOG_INFO("triggerFingerVerifyPrompt reply, error:%@", errorText(replyError));
        });
    }
    // Sent without waiting for the prompt, and also when none could be shown; the outcome of the
    // prompt goes only to the log.
    answer(callback, "start");
}
