#pragma once
// The fixture of module tests that call module methods as scripts call them (through the module registry
// of the installed classes) on plain page instances, with callback answers recorded by a fake bridge:
// two pages, "A" and "B", and the answers since the test last looked.

#include "platform/foundation/Value.h"
#include "tests/support/engine-modules/EngineModulesPageTest.h"
#include "tests/support/engine-runtime/FakeBridgeManager.h"

#include <memory>
#include <string>
#include <vector>

namespace emtest {

class ModuleCallTest : public EngineModulesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls an asynchronous method (callback ids are plain texts among the arguments) and runs what it
    // queued.
    void call(const std::shared_ptr<VLSDKInstance>& page, const std::string& module, const std::string& method,
              std::vector<platform::Value> args);
    // Calls a synchronous method and returns its result ("(not run)" when it did not run).
    platform::Value callSync(const std::shared_ptr<VLSDKInstance>& page, const std::string& module,
                             const std::string& method, std::vector<platform::Value> args = {});
    // The answers since the last forget(), each as "<page id>:<callback id>[+ when kept alive] <answer>".
    std::vector<std::string> answered() const;
    // The one answer since the last forget() ("(n answers)" otherwise).
    platform::Value onlyAnswer() const;
    void forget();

    std::shared_ptr<vltest::FakeBridgeManager> bridge_;
    std::shared_ptr<VLSDKInstance> pageA_;
    std::shared_ptr<VLSDKInstance> pageB_;

private:
    std::vector<vltest::FakeBridgeManager::Answer> freshAnswers() const;

    size_t seen_ = 0;
};

} // namespace emtest
