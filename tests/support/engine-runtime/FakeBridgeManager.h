#pragma once
// The bridge manager as runtime tests see it: records every callback answer (with the thread it came
// from) and the last script call, runs blocks posted for a bridge thread on the thread the test names
// (at once on the caller's when none is named), and records the page, framework, registration, service
// and environment calls as {"call": name, …arguments}. Installs itself for its lifetime. Events keep
// their handler arguments; questions asking for the script's result are recorded like events (with
// "withResult") and answered by the test's answerer. Held blocks stand for a bridge thread that never
// gets to them.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "platform/foundation/Thread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vltest {

class FakeBridgeManager : public VLBridgeManagerInterface {
public:
    struct Answer {
        std::string instanceId;
        std::string funcId;
        platform::Value params;
        bool keepAlive = false;
    };

    static std::shared_ptr<FakeBridgeManager> install(std::shared_ptr<platform::Thread> bridgeThread = nullptr);

    void callBack(const std::string& instanceId, const std::string& funcId, const platform::Value& params,
                  bool keepAlive) override;
    void setLastMethodInfo(const platform::Value& info) override;
    void performBlockOnBridgeThreadForInstance(std::function<void()> block, const std::string& instanceId) override;
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                   const platform::Value& params, const platform::Value& domChanges) override;
    void fireEvent(const std::string& instanceId, const std::string& ref, const std::string& type,
                   const platform::Value& params, const platform::Value& domChanges,
                   const platform::Value& handlerArguments) override;
    platform::Value fireEventWithResult(const std::string& instanceId, const std::string& ref, const std::string& type,
                                        const platform::Value& params, const platform::Value& domChanges) override;
    // Answers the result questions (given the recorded question); none answers nothing.
    void setResultAnswerer(std::function<platform::Value(const platform::Value& question)> answerer);
    // While set, posted blocks are kept instead of run; `onHeld` runs each time one is kept, on the bridge
    // thread when there is one.
    void setHoldBlocks(bool hold, std::function<void()> onHeld = nullptr);
    size_t heldBlockCount() const;
    // Drops the kept blocks unrun: they may hold this fake through their captures.
    void dropHeldBlocks();

    void createInstance(const std::string& instanceId, const std::string& templateText, const platform::Value& options,
                        const platform::Value& data) override;
    void createInstanceContents(const std::string& instanceId, const platform::Value& contents,
                                const platform::Value& options, const platform::Value& data) override;
    void destroyInstance(const std::string& instanceId) override;
    void refreshInstance(const std::string& instanceId, const platform::Value& data) override;
    void executeJSTaskQueue() override;
    void executeJsFramework(const std::string& script) override;
    void registerModules(const platform::Value& modules) override;
    void registerComponents(const platform::Value& components) override;
    void registerService(const std::string& name, const std::string& script, const platform::Value& options,
                         std::function<void(bool)> completion) override;
    void unregisterService(const std::string& name) override;
    void resetEnvironment() override;
    void forceGarbageCollection() override;
    void unload() override;

    // Every recorded call, in order, and the names of those calls alone.
    std::vector<platform::Value> calls() const;
    std::vector<std::string> callNames() const;
    // The recorded calls of one name.
    std::vector<platform::Value> callsNamed(const std::string& name) const;

    std::vector<Answer> answers() const;
    platform::Value lastMethodInfo() const;
    // Events as {"instanceId", "ref", "type", "params", "domChanges"}.
    std::vector<platform::Value> events() const;

    // The page the test names as the top of the instance stack (held weakly); none until named.
    std::shared_ptr<VLSDKInstance> topInstance() override;
    void setTopInstance(const std::shared_ptr<VLSDKInstance>& instance);

private:
    std::shared_ptr<platform::Thread> bridgeThread_;
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
    platform::Value lastMethodInfo_;
    std::vector<platform::Value> events_;
    std::vector<platform::Value> calls_;
    std::function<platform::Value(const platform::Value&)> answerer_;
    bool holdBlocks_ = false;
    std::function<void()> onHeld_;
    std::vector<std::function<void()>> heldBlocks_;
    std::weak_ptr<VLSDKInstance> topInstance_;

    void record(platform::Value call);
};

} // namespace vltest
