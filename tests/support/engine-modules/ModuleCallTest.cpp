/*
 * Calls module methods directly, without a page script, and reads the callback answers recorded by
 * a fake bridge. A call is built for one page instance and invoked at once; call() then runs the
 * queued work, while callSync() hands back the return value. forget() sets a mark at the end of
 * the bridge's list of answers, and the reading methods look only past that mark.
 */
#include "tests/support/engine-modules/ModuleCallTest.h"

#include "engine/modules/VLEngineModules.h"
#include "engine/runtime/module/VLInvocation.h"
#include "engine/runtime/module/VLModuleMethod.h"

#include <utility>

namespace emtest {

using platform::Value;

void ModuleCallTest::SetUp() {
    EngineModulesTest::SetUp();
    bridge_ = vltest::FakeBridgeManager::install();
    VLEngineModules::install();
    pageA_ = VLSDKInstance::create();
    pageB_ = VLSDKInstance::create();
}

void ModuleCallTest::TearDown() {
    // The pages go first, so that work queued by their end runs while the fake bridge is still
    // held.
    pageA_.reset();
    pageB_.reset();
    settle();
    bridge_.reset();
    EngineModulesTest::TearDown();
}

void ModuleCallTest::call(const std::shared_ptr<VLSDKInstance>& page, const std::string& module,
                          const std::string& method, std::vector<Value> args) {
    VLModuleMethod(module, method, Value::array(std::move(args)), Value::dictionary(), page).invoke();
    settle();
}

Value ModuleCallTest::callSync(const std::shared_ptr<VLSDKInstance>& page, const std::string& module,
                               const std::string& method, std::vector<Value> args) {
    auto invocation = VLModuleMethod(module, method, Value::array(std::move(args)), Value::dictionary(), page).invoke();
    return invocation && invocation->hasRun() ? invocation->returnValue() : Value("(not run)");
}

std::vector<vltest::FakeBridgeManager::Answer> ModuleCallTest::freshAnswers() const {
    auto answers = bridge_->answers();
    // Drops what was there at the last forget(): with 5 answers and seen_ at 3, the last 2 remain.
    // std::min keeps the cut inside the list, so a mark beyond its end gives an empty result.
    answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, answers.size())));
    return answers;
}

std::vector<std::string> ModuleCallTest::answered() const {
    std::vector<std::string> texts;
    for (const auto& answer : freshAnswers()) {
        // For instance "A", callback "7" and the answer "ok" this gives "A:7 ok", or "A:7+ ok"
        // when the callback is kept alive.
        texts.push_back(answer.instanceId + ":" + answer.funcId + (answer.keepAlive ? "+" : "") + " " +
                        answer.params.stringValue());
    }
    return texts;
}

Value ModuleCallTest::onlyAnswer() const {
    auto answers = freshAnswers();
    return answers.size() == 1 ? answers.front().params : Value("(" + std::to_string(answers.size()) + " answers)");
}

void ModuleCallTest::forget() {
    seen_ = bridge_->answers().size();
}

} // namespace emtest
