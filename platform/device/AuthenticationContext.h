#pragma once
// Biometric authentication as a script sets it: the sensor (none, fingerprint or face), whether a policy
// can be evaluated now (or why not), the enrolment (its domain state, opaque bytes that change only when
// the enrolment does), and the outcome of a prompt. Evaluating replies on a global queue, never the main
// thread, after the script's delay. Every prompt is recorded with its reason. Any thread.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AuthenticationContext {
public:
    enum class Policy {
        DeviceOwnerAuthenticationWithBiometrics = 1,
        DeviceOwnerAuthentication = 2, // biometrics or the passcode
    };
    enum class BiometryType { None = 0, TouchID = 1, FaceID = 2 };
    static constexpr const char* kErrorDomain = "com.apple.LocalAuthentication";
    enum ErrorCode {
        kAuthenticationFailed = -1,
        kUserCancel = -2,
        kUserFallback = -3,
        kSystemCancel = -4,
        kPasscodeNotSet = -5,
        kBiometryNotAvailable = -6,
        kBiometryNotEnrolled = -7,
        kBiometryLockout = -8,
    };
    using Reply = std::function<void(bool success, const Error& error)>;

    struct Script {
        BiometryType biometryType = BiometryType::None;
        // Why no policy can be evaluated now (kPasscodeNotSet, kBiometryNotAvailable, kBiometryNotEnrolled,
        // kBiometryLockout), or 0 when it can. A device without a sensor can never evaluate.
        int64_t unavailableCode = 0;
        // Which enrolment is on the device: the domain state follows it and nothing else.
        uint64_t enrolment = 1;
        // The prompt's outcome: 0 success, or kAuthenticationFailed, kUserCancel, kUserFallback,
        // kSystemCancel.
        int64_t outcomeCode = 0;
        // Seconds after the prompt is shown.
        double replyDelay = 0;
    };
    struct Prompt {
        Policy policy;
        std::string localizedReason;
        std::optional<std::string> localizedFallbackTitle;
    };

    const std::optional<std::string>& localizedFallbackTitle() const { return fallbackTitle_; }
    // "" hides the fallback button; none keeps the system's.
    void setLocalizedFallbackTitle(std::optional<std::string> title) { fallbackTitle_ = std::move(title); }

    // True when the policy can be evaluated now; otherwise false with `error` (when given) saying why.
    bool canEvaluatePolicy(Policy policy, Error* error = nullptr) const;
    BiometryType biometryType() const;
    // None without a sensor or without anything enrolled.
    std::optional<std::vector<uint8_t>> evaluatedPolicyDomainState() const;
    // Shows the prompt (recorded) and replies once; a policy that cannot be evaluated replies its error
    // without a prompt.
    void evaluatePolicy(Policy policy, const std::string& localizedReason, Reply reply);

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Prompt> prompts();
    static void clearRecords();

private:
    std::optional<std::string> fallbackTitle_;
};

} // namespace platform
