#pragma once
// The bridge manager as runtime tests see it: records every callback answer (with the thread it came
// from) and the last script call, and runs blocks posted for a bridge thread on the thread the test names
// (at once on the caller's when none is named). Installs itself for its lifetime.

#include "engine/runtime/base/VLBridgeManagerInterface.h"
#include "platform/foundation/Thread.h"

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

    std::vector<Answer> answers() const;
    platform::Value lastMethodInfo() const;
    // Events as {"instanceId", "ref", "type", "params", "domChanges"}.
    std::vector<platform::Value> events() const;

private:
    std::shared_ptr<platform::Thread> bridgeThread_;
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
    platform::Value lastMethodInfo_;
    std::vector<platform::Value> events_;
};

} // namespace vltest
