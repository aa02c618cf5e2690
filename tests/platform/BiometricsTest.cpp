// Scripted biometrics: whether a policy can be evaluated, the prompt's reply off the main thread, and the
// enrolment's domain state.

#include "DeviceTestSupport.h"

#include "platform/device/AuthenticationContext.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <mutex>

namespace platform {
namespace {

// Gives these tests a suite name of their own on top of the shared scripted-device fixture.
class BiometricsTest : public devicetest::ScriptedDeviceTest {};

using Biometry = AuthenticationContext::BiometryType;
using Policy = AuthenticationContext::Policy;

// Builds a script with the given sensor; an unavailable code of 0 means that nothing blocks the
// policy. The remaining fields keep their defaults, which the tests override as needed.
AuthenticationContext::Script sensor(Biometry type, int64_t unavailable = 0) {
    AuthenticationContext::Script script;
    script.biometryType = type;
    script.unavailableCode = unavailable;
    return script;
}

// The policy can be evaluated only with a sensor and nothing in the way; otherwise the error says why.
TEST_F(BiometricsTest, CanEvaluateTable) {
    struct Case {
        Biometry type;
        int64_t unavailable;
        bool can;
        int64_t code;
    };
    // The first row has no blocking code, yet it fails: a missing sensor is reason enough. In the
    // other failing rows the scripted code must come back unchanged.
    const std::vector<Case> cases = {
        {Biometry::None, 0, false, AuthenticationContext::kBiometryNotAvailable},
        {Biometry::TouchID, 0, true, 0},
        {Biometry::FaceID, 0, true, 0},
        {Biometry::FaceID, AuthenticationContext::kPasscodeNotSet, false, AuthenticationContext::kPasscodeNotSet},
        {Biometry::TouchID, AuthenticationContext::kBiometryNotAvailable, false,
         AuthenticationContext::kBiometryNotAvailable},
        {Biometry::TouchID, AuthenticationContext::kBiometryNotEnrolled, false,
         AuthenticationContext::kBiometryNotEnrolled},
        {Biometry::FaceID, AuthenticationContext::kBiometryLockout, false, AuthenticationContext::kBiometryLockout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unavailable);
        AuthenticationContext::setScript(sensor(c.type, c.unavailable));
        AuthenticationContext context;
        // A new error for each row, so that a success must leave it at code 0 with an empty
        // domain.
        Error error;
        EXPECT_EQ(context.canEvaluatePolicy(Policy::DeviceOwnerAuthenticationWithBiometrics, &error), c.can);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.domain(), c.can ? "" : AuthenticationContext::kErrorDomain);
        // The sensor type is reported even when the policy cannot be evaluated, as in the Face ID
        // lockout row.
        EXPECT_EQ(context.biometryType(), c.type);
    }
}

// A prompt is recorded with its reason and fallback title and replies off the main thread at the script's
// time, with success or the scripted code; a policy that cannot be evaluated replies its error unprompted.
TEST_F(BiometricsTest, RepliesOffMain) {
    struct Reply {
        bool success;
        int64_t code;
        bool onMain;
        double time;
    };
    // The replies are appended off the main thread, so the handler takes this lock; the test looks
    // at the list between clock advances.
    std::mutex mutex;
    std::vector<Reply> replies;
    auto reply = [&](bool success, const Error& error) {
        std::lock_guard lock(mutex);
        replies.push_back({success, error.code(), Thread::isMainThread(), Clock::current()->mediaTime()});
    };
    // An outcome of 0 is success; the negative ones must come back as the error's code.
    for (int64_t outcome : {0, -1, -2, -3, -4}) {
        SCOPED_TRACE(outcome);
        auto script = sensor(Biometry::FaceID);
        script.outcomeCode = outcome;
        script.replyDelay = 2;
        AuthenticationContext::setScript(script);
        AuthenticationContext context;
        // An empty title is not the same as an unset one: the recorded prompt must hold an empty
        // string, not an empty optional.
        context.setLocalizedFallbackTitle("");
        replies.clear();
        const double start = now();
        context.evaluatePolicy(Policy::DeviceOwnerAuthenticationWithBiometrics, "验证Face ID", reply);
        // With a delay of 2, nothing may arrive by 1.9; the next advance goes to 2.1 and passes
        // the due time.
        advanceBy(1.9);
        EXPECT_TRUE(replies.empty());
        advanceBy(0.2);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].success, outcome == 0);
        EXPECT_EQ(replies[0].code, outcome);
        EXPECT_FALSE(replies[0].onMain);
        // The reply must see the clock at its due time, start + 2, and not at 2.1 where the
        // advance ends.
        EXPECT_NEAR(replies[0].time - start, 2, 1e-9);
    }
    auto prompts = AuthenticationContext::prompts();
    // Prompts add up over the five rounds, so installing a new script must not clear them.
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_EQ(prompts[0].localizedReason, "验证Face ID");
    EXPECT_EQ(prompts[0].localizedFallbackTitle, std::optional<std::string>(""));

    AuthenticationContext::setScript(sensor(Biometry::TouchID, AuthenticationContext::kBiometryLockout));
    replies.clear();
    // The context is a temporary that is gone after this statement, yet its reply must still
    // arrive.
    AuthenticationContext().evaluatePolicy(Policy::DeviceOwnerAuthenticationWithBiometrics, "again", reply);
    settle();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, AuthenticationContext::kBiometryLockout);
    EXPECT_FALSE(replies[0].onMain);
    // The count is still five, so the blocked policy replied without recording a prompt.
    EXPECT_EQ(AuthenticationContext::prompts().size(), 5u);
}

// The domain state changes with the enrolment and with nothing else; without a sensor or an enrolment
// there is none.
TEST_F(BiometricsTest, DomainStateFollowsEnrolmentOnly) {
    auto script = sensor(Biometry::TouchID);
    AuthenticationContext::setScript(script);
    const auto first = AuthenticationContext().evaluatedPolicyDomainState();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->empty());

    // Everything but the enrolment changes here. A lockout blocks evaluation, yet it leaves the
    // domain state readable and equal.
    script.outcomeCode = AuthenticationContext::kUserCancel;
    script.unavailableCode = AuthenticationContext::kBiometryLockout;
    script.replyDelay = 3;
    AuthenticationContext::setScript(script);
    EXPECT_EQ(AuthenticationContext().evaluatedPolicyDomainState(), first);

    script.enrolment = 2;
    AuthenticationContext::setScript(script);
    const auto second = AuthenticationContext().evaluatedPolicyDomainState();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Going back to 1 must give the first state again, so the state depends on the enrolment's
    // value and not on how often it changed. The default enrolment used for the first state has to
    // match 1.
    script.enrolment = 1;
    AuthenticationContext::setScript(script);
    EXPECT_EQ(AuthenticationContext().evaluatedPolicyDomainState(), first);

    // Unlike the lockout above, this code means there is no enrolment to describe, so the state is
    // absent.
    AuthenticationContext::setScript(sensor(Biometry::TouchID, AuthenticationContext::kBiometryNotEnrolled));
    EXPECT_FALSE(AuthenticationContext().evaluatedPolicyDomainState());
    AuthenticationContext::setScript(sensor(Biometry::None));
    EXPECT_FALSE(AuthenticationContext().evaluatedPolicyDomainState());
}

} // namespace
} // namespace platform
