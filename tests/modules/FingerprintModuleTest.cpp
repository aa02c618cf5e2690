// The "fingerprint" module on the scripted sensor: its methods called through the class's export table
// as the engine calls them, on the main thread, with the app's defaults starting empty.
#include "engine/runtime/module/VLClassObject.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "modules/VellModules.h"
#include "modules/fingerprint/VLFingerPrintModule.h"
#include "platform/device/AuthenticationContext.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/modules/NativeModulesTestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

namespace {

using platform::AuthenticationContext;
using platform::Value;
using Bio = AuthenticationContext::BiometryType;

// Both reasons come from the module's own constants, so rewording a prompt needs no change here;
// the tests still tell the two apart.
constexpr const char* kFinger = VLFingerPrintModule::kFingerPrompt;
constexpr const char* kFace = VLFingerPrintModule::kFacePrompt;

// With the defaults the sensor is usable and the prompt succeeds at once. `unavailable` fails the
// check made before a prompt, `outcome` is the prompt's own result, so only a script without
// `unavailable` gets as far as showing one. The enrolment keeps the Script's default until a test
// changes it.
AuthenticationContext::Script sensor(Bio type, int64_t unavailable = 0, int64_t outcome = 0, double delay = 0) {
    AuthenticationContext::Script script;
    script.biometryType = type;
    script.unavailableCode = unavailable;
    script.outcomeCode = outcome;
    script.replyDelay = delay;
    return script;
}

class FingerprintModuleTest : public modtest::ModulesTest {
protected:
    // The modules are installed before the class is looked up by name. A failed assertion here
    // keeps the test body from running with a null class.
    void SetUp() override {
        ModulesTest::SetUp();
        VellModules::install();
        clazz_ = VLClassObject::named("VLFingerPrintModule");
        ASSERT_TRUE(clazz_);
        module_ = clazz_->create();
    }

    // Calls the method as the engine does: its arguments converted, a callback last unless `withCallback`
    // is off (the script gave none).
    void call(const std::string& selector, bool withCallback = true) {
        // A failed ASSERT leaves only this helper, not the test that called it; the caller then
        // fails on the missing answer.
        const VLExportEntry* entry = clazz_->methodForSelector(selector);
        ASSERT_NE(entry, nullptr) << selector;
        std::vector<Value> arguments;
        // A selector without parameters, such as cancelIdentify, is invoked with an empty argument
        // list.
        if (!entry->parameterTypes.empty()) {
            // The callback writes to the fixture, so replies of overlapping calls end up in one
            // list in order of arrival. An answer that asks to be kept alive fails the test: each
            // call gets a single, final answer.
            VLModuleCallback callback = [this](const Value& result, bool keepAlive) {
                answers_.push_back(result.stringValue());
                onMain_.push_back(platform::Thread::isMainThread());
                EXPECT_FALSE(keepAlive);
            };
            // A missing callback still fills its place as an empty value, so the argument count
            // matches the method's parameters.
            arguments.push_back(withCallback ? Value::handle(std::make_shared<VLModuleCallback>(callback), "block")
                                             : Value());
        }
        // Only the invocation's success is checked; what the methods have to say arrives through
        // the callback, not in `result`.
        Value result;
        ASSERT_TRUE(entry->invoker(*module_, arguments, result)) << selector;
    }

    // Asks a new context, so the state is that of the script in force at the moment of the call.
    // Call it before changing the enrolment to get the state the module saw.
    static std::optional<std::vector<uint8_t>> rawDomainState() {
        return AuthenticationContext().evaluatedPolicyDomainState();
    }

    std::shared_ptr<const VLClassObject> clazz_;
    std::shared_ptr<VLObject> module_;
    std::vector<std::string> answers_;
    // Runs parallel to answers_: entry i tells whether answer i came on the main thread.
    std::vector<bool> onMain_;
};

// The steps of a scenario share the stored enrolment, so their order matters. In the changed
// enrolment scenario the first check stores the default and answers "1"; enrolment 2 then gives
// "0" twice, as checking does not accept the new one; identify reports the change without a
// prompt, and after that the check answers "1" and identify prompts again.
TEST_F(FingerprintModuleTest, AnswersFollowTheSensorTheEnrolmentAndTheSystemVersion) {
    // The scenarios fill this by position, so a new field belongs at the end, with a default.
    struct Step {
        const char* selector;
        // The answer; none: nothing is answered.
        const char* answer;
        // The prompt's reason when the step shows one.
        const char* prompt = nullptr;
        // The enrolment on the device from this step on.
        std::optional<uint64_t> enrolment = std::nullopt;
        bool withCallback = true;
    };
    struct Scenario {
        const char* name;
        const char* version;
        AuthenticationContext::Script script;
        std::vector<Step> steps;
    };
    const char* changed = VLFingerPrintModule::kEnrolmentChanged;
    // Rows with an outcome code expect a prompt followed by the error text; rows with an
    // unavailable code expect the text and no prompt. For example, -4 as outcome shows kFinger
    // first, while -8 as unavailable answers straight away.
    const std::vector<Scenario> scenarios = {
        {"a fresh install remembers the enrolment and prompts; no callback changes nothing else",
         "16.0",
         sensor(Bio::TouchID),
         {{"identify:", nullptr, kFinger, std::nullopt, false}, {"identify:", "1", kFinger}}},
        {"a changed enrolment is reported once, then identify prompts again",
         "16.0",
         sensor(Bio::TouchID),
         {{"isFingerprintChange:", "1"},
          {"identify:", "1", kFinger},
          {"isFingerprintChange:", "0", nullptr, 2},
          {"isFingerprintChange:", "0"},
          {"identify:", changed},
          {"isFingerprintChange:", "1"},
          {"identify:", "1", kFinger}}},
        {"the user's cancel is no system cancel",
         "16.0",
         sensor(Bio::TouchID, 0, -2),
         {{"identify:", "验证出错", kFinger}}},
        {"the system's cancel", "16.0", sensor(Bio::TouchID, 0, -4), {{"identify:", "系统取消了验证", kFinger}}},
        {"the fallback button", "16.0", sensor(Bio::TouchID, 0, -3), {{"identify:", "验证出错", kFinger}}},
        {"a failed authentication", "16.0", sensor(Bio::TouchID, 0, -1), {{"identify:", "授权失败", kFinger}}},
        {"a face sensor with nothing enrolled",
         "16.0",
         sensor(Bio::FaceID, -7),
         {{"deviceSupportFingerPrintType:", "2"},
          {"isHardwareEnable:", "0"},
          {"isRegisteredFingerprint:", "0"},
          {"isFingerprintChange:", "-1"},
          {"identify:", "您没有设置手指指纹/面容"}}},
        {"a fingerprint sensor with nothing enrolled",
         "16.0",
         sensor(Bio::TouchID, -7),
         {{"deviceSupportFingerPrintType:", "1"}, {"isHardwareEnable:", "0"}, {"isRegisteredFingerprint:", "0"}}},
        {"no sensor",
         "16.0",
         sensor(Bio::None),
         {{"deviceSupportFingerPrintType:", "0"},
          {"isHardwareEnable:", "0"},
          {"isFingerprintChange:", "-1"},
          {"identify:", "您的TouchID/FaceID不可用，可能未打开"}}},
        {"locked out",
         "16.0",
         sensor(Bio::TouchID, -8),
         {{"identify:", "多次错误，TouchID/FaceID已被锁定。"}, {"deviceSupportFingerPrintType:", "1"}}},
        {"no passcode", "16.0", sensor(Bio::TouchID, -5), {{"identify:", "您没有设置TouchID/FaceID"}}},
        {"a face sensor",
         "16.0",
         sensor(Bio::FaceID),
         {{"isHardwareEnable:", "1"},
          {"isRegisteredFingerprint:", "1"},
          {"deviceSupportFingerPrintType:", "2"},
          {"identify:", "1", kFace}}},
        {"a face sensor below version 11 gets the fingerprint prompt",
         "10.3",
         sensor(Bio::FaceID),
         {{"deviceSupportFingerPrintType:", "1"}, {"identify:", "1", kFinger}}},
        {"below version 8",
         "7.1",
         sensor(Bio::TouchID),
         {{"isHardwareEnable:", "0"}, {"isRegisteredFingerprint:", "0"}, {"deviceSupportFingerPrintType:", "0"}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Without this the digest of the previous scenario would survive, and identify could
        // report a changed enrolment where a prompt is expected.
        platform::UserDefaults::standard().removeObject(VLFingerPrintModule::kFingerDataKey);
        platform::Device::current().setSystemVersion(scenario.version);
        // Replacing the whole script also puts the enrolment back to its default after a scenario
        // that changed it.
        AuthenticationContext::setScript(scenario.script);
        AuthenticationContext::clearRecords();
        answers_.clear();
        onMain_.clear();
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            // The index is needed because a scenario may call the same selector several times.
            SCOPED_TRACE(std::to_string(i) + ": " + step.selector);
            if (step.enrolment) {
                // Starts from the current script so that the sensor type and codes stay as the
                // scenario set them.
                AuthenticationContext::Script script = AuthenticationContext::script();
                script.enrolment = *step.enrolment;
                AuthenticationContext::setScript(script);
            }
            // Both counts are taken before the call, since a prompt or an answer may come during
            // it; the checks below look only at the increase.
            const size_t prompts = AuthenticationContext::prompts().size();
            const size_t answered = answers_.size();
            call(step.selector, step.withCallback);
            if (step.answer) {
                ASSERT_TRUE(pumpUntil([&] { return answers_.size() > answered; }, 5));
                EXPECT_EQ(answers_.back(), step.answer);
            } else {
                // There is no answer to wait for, so time is moved on to give an unwanted one the
                // chance to arrive.
                advanceBy(1);
            }
            EXPECT_EQ(answers_.size(), answered + (step.answer ? 1 : 0)) << "answered once";
            const std::vector<AuthenticationContext::Prompt> shown = AuthenticationContext::prompts();
            // Fatal, because shown.back() below needs a prompt to exist.
            ASSERT_EQ(shown.size(), prompts + (step.prompt ? 1 : 0));
            if (step.prompt) {
                EXPECT_EQ(shown.back().localizedReason, step.prompt);
                EXPECT_EQ(shown.back().localizedFallbackTitle, std::optional<std::string>(""));
                EXPECT_EQ(shown.back().policy, AuthenticationContext::Policy::DeviceOwnerAuthenticationWithBiometrics);
            }
        }
        // all_of also holds for an empty list, but each scenario has at least one step that
        // answers.
        EXPECT_TRUE(std::all_of(onMain_.begin(), onMain_.end(), [](bool main) { return main; }))
            << "every answer on the main thread";
    }
}

TEST_F(FingerprintModuleTest, TheEnrolmentIsRememberedAsADigestNeverAsTheSensorsState) {
    AuthenticationContext::setScript(sensor(Bio::TouchID));
    call("isFingerprintChange:");
    ASSERT_EQ(answers_, std::vector<std::string>{"1"});
    // Read while the enrolment is still the one just remembered, so these are the bytes that would
    // have leaked.
    const std::vector<uint8_t> raw = *rawDomainState();
    const Value stored = platform::UserDefaults::standard().dataForKey(VLFingerPrintModule::kFingerDataKey);
    ASSERT_TRUE(stored.isData()) << "fingerData is stored at once";
    EXPECT_FALSE(stored.bytes().empty());
    // std::search returns the end only when the sequence is absent. An empty state would match at
    // the beginning and fail here, so the check can't pass for lack of bytes to look for.
    EXPECT_EQ(std::search(stored.bytes().begin(), stored.bytes().end(), raw.begin(), raw.end()), stored.bytes().end())
        << "the state's bytes are not in the defaults";
    // The defaults' file holds no trace of the state either, in any of the forms a reader could look for.
    std::ifstream in(platform::UserDefaults::standard().filePath(), std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as empty, and both searches below would then pass
    // without proving anything.
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find(platform::base64Encode(raw)), std::string::npos);
    EXPECT_EQ(file.find(std::string(raw.begin(), raw.end())), std::string::npos);
    // Another enrolment gives another digest; the same enrolment the same one.
    call("isFingerprintChange:");
    EXPECT_EQ(answers_.back(), "1");
    AuthenticationContext::Script script = AuthenticationContext::script();
    // Any number other than the default enrolment would do.
    script.enrolment = 7;
    AuthenticationContext::setScript(script);
    call("isFingerprintChange:");
    EXPECT_EQ(answers_.back(), "0");
}

TEST_F(FingerprintModuleTest, TheTriggerAnswersAtOnceAndCancellingStopsNoPrompt) {
    // The delay of 2 keeps prompts pending long enough to look at the state before they reply.
    AuthenticationContext::setScript(sensor(Bio::TouchID, 0, 0, 2));
    call("triggerFingerVerifyPrompt:");
    ASSERT_EQ(answers_, std::vector<std::string>{"start"}) << "answered before the prompt replies";
    EXPECT_EQ(AuthenticationContext::prompts().size(), 1u);
    EXPECT_TRUE(logged("triggerFingerVerifyPrompt start"));

    call("identify:");
    call("cancelIdentify");
    // Time 1 of 2: neither prompt has replied, so "start" is still the only answer.
    advanceBy(1);
    EXPECT_EQ(answers_.size(), 1u) << "the prompt is still up";
    advanceBy(1.5);
    // At 2.5 both prompts have replied. The "1" is identify's, which shows that cancelIdentify did
    // not stop it; the trigger's own reply is only logged.
    EXPECT_EQ(answers_, (std::vector<std::string>{"start", "1"}));
    EXPECT_TRUE(logged("triggerFingerVerifyPrompt reply, error:(null)"));
    EXPECT_TRUE(logged("Finger identify start"));
    EXPECT_TRUE(logged("Finger identify reply, error:(null)"));

    // Without a sensor the trigger shows nothing and still answers at once.
    AuthenticationContext::setScript(sensor(Bio::None));
    call("triggerFingerVerifyPrompt:");
    EXPECT_EQ(answers_.back(), "start");
    // Still the two from before, one from the trigger and one from identify.
    EXPECT_EQ(AuthenticationContext::prompts().size(), 2u);
}

} // namespace

namespace {

// Goes through a real page and the module's registered name, where the fixture above calls the
// export table directly; method names therefore carry no colon.
class FingerprintPageTest : public modtest::ModulesPageTest {};

TEST_F(FingerprintPageTest, APageReachesTheModuleByItsNameAndHearsItsAnswers) {
    // The delay makes identify's answer arrive later, so the page has to receive it
    // asynchronously.
    AuthenticationContext::setScript(sensor(Bio::FaceID, 0, 0, 0.5));
    openPage("h('div', { style: { width: 750, height: 100 } })");
    EXPECT_EQ(askModule("fingerprint", "isHardwareEnable", {}), "1");
    EXPECT_EQ(askModule("fingerprint", "deviceSupportFingerPrintType", {}), "2");
    EXPECT_EQ(askModule("fingerprint", "identify", {}), "1");
    // The two queries before identify showed no prompt. This must be checked before the trigger
    // below, which shows one of its own.
    ASSERT_EQ(AuthenticationContext::prompts().size(), 1u);
    EXPECT_EQ(AuthenticationContext::prompts()[0].localizedReason, kFace);
    EXPECT_EQ(askModule("fingerprint", "triggerFingerVerifyPrompt", {}), "start");
}

} // namespace
