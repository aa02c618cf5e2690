/*
 * Answers biometric checks from a process-wide script instead of a sensor. Queries work on a copy
 * of the script taken under the mutex. An evaluation first looks for a reason it cannot run; if
 * there is none it records a prompt, and in both cases it replies through the global queue. The
 * context itself holds only the fallback title, which is copied into each prompt.
 */
#include "platform/device/AuthenticationContext.h"

#include "platform/device/ScriptedAnswer.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct BiometryState {
    std::mutex mutex;
    AuthenticationContext::Script script;
    std::vector<AuthenticationContext::Prompt> prompts;
};

BiometryState& biometry() {
    static Immortal<BiometryState> state;
    return state.get();
}

const char* describe(int64_t code) {
    switch (code) {
    case AuthenticationContext::kAuthenticationFailed:
        return "Authentication failed.";
    case AuthenticationContext::kUserCancel:
        return "Canceled by user.";
    case AuthenticationContext::kUserFallback:
        return "Fallback authentication mechanism selected.";
    case AuthenticationContext::kSystemCancel:
        return "Canceled by the system.";
    case AuthenticationContext::kPasscodeNotSet:
        return "Passcode not set.";
    case AuthenticationContext::kBiometryNotAvailable:
        return "Biometry is not available on this device.";
    case AuthenticationContext::kBiometryNotEnrolled:
        return "No identities are enrolled.";
    case AuthenticationContext::kBiometryLockout:
        return "Biometry is locked out.";
    default:
        return "Authentication could not be done.";
    }
}

Error biometryError(int64_t code) {
    return Error::withDescription(AuthenticationContext::kErrorDomain, code, describe(code));
}

// Why the script cannot evaluate, or 0.
int64_t unavailableCode(const AuthenticationContext::Script& script) {
    // The script's own code wins over a missing sensor: with no sensor and kPasscodeNotSet the
    // answer is -5, and with no sensor and 0 it is -6.
    if (script.unavailableCode != 0) {
        return script.unavailableCode;
    }
    return script.biometryType == AuthenticationContext::BiometryType::None
               ? AuthenticationContext::kBiometryNotAvailable
               : 0;
}

} // namespace

bool AuthenticationContext::canEvaluatePolicy(Policy policy, Error* error) const {
    (void)policy;
    const int64_t code = unavailableCode(script());
    // On success the caller's error is left untouched.
    if (code != 0 && error) {
        *error = biometryError(code);
    }
    return code == 0;
}

AuthenticationContext::BiometryType AuthenticationContext::biometryType() const {
    return script().biometryType;
}

std::optional<std::vector<uint8_t>> AuthenticationContext::evaluatedPolicyDomainState() const {
    const Script current = script();
    // A lockout or a missing passcode still yields a state, since neither means that the enrolment
    // is gone.
    if (current.biometryType == BiometryType::None || current.unavailableCode == kBiometryNotEnrolled ||
        current.unavailableCode == kBiometryNotAvailable) {
        return std::nullopt;
    }
    // Opaque bytes that depend on the enrolment alone.
    const std::string hex = sha256Hex("platform.biometry.enrolment:" + std::to_string(current.enrolment));
    std::vector<uint8_t> state;
    // Each pair of hex digits becomes one byte, "ff" giving 255, so the 64 digits of a SHA-256
    // digest make 32 bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        state.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return state;
}

void AuthenticationContext::evaluatePolicy(Policy policy, const std::string& localizedReason, Reply reply) {
    // One copy decides the whole evaluation, so a script set during the delay does not change the
    // outcome of this prompt.
    Script current;
    {
        std::lock_guard lock(biometry().mutex);
        current = biometry().script;
    }
    const int64_t unavailable = unavailableCode(current);
    // The mutex is not recursive, so it is released after the copy and taken again for the record.
    if (unavailable == 0) {
        std::lock_guard lock(biometry().mutex);
        biometry().prompts.push_back({policy, localizedReason, fallbackTitle_});
    }
    const int64_t code = unavailable != 0 ? unavailable : current.outcomeCode;
    // The delay stands for the user's time at the prompt, so an evaluation that showed none
    // replies with a delay of 0. The closure holds the code and the reply but not the context,
    // which may be destroyed before the reply comes.
    answerLater(DispatchQueue::global(), unavailable != 0 ? 0 : current.replyDelay, [code, reply = std::move(reply)] {
        if (reply) {
            reply(code == 0, code == 0 ? Error() : biometryError(code));
        }
    });
}

void AuthenticationContext::setScript(Script script) {
    std::lock_guard lock(biometry().mutex);
    biometry().script = std::move(script);
}

AuthenticationContext::Script AuthenticationContext::script() {
    std::lock_guard lock(biometry().mutex);
    return biometry().script;
}

std::vector<AuthenticationContext::Prompt> AuthenticationContext::prompts() {
    std::lock_guard lock(biometry().mutex);
    return biometry().prompts;
}

void AuthenticationContext::clearRecords() {
    std::lock_guard lock(biometry().mutex);
    // The script stays in force; only the prompts are forgotten.
    biometry().prompts.clear();
}

} // namespace platform
