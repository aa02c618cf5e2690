#pragma once
// A component manager for runtime tests: it records the calls it gets as lines ("rootViewFrameDidChange
// 0 0 320 480"), keeps components the test adds by ref, and counts how many managers the factory made.

#include "engine/runtime/component/VLComponentManagerInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class RecordingComponentManager : public VLComponentManagerInterface {
public:
    // Installs a factory making RecordingComponentManagers; answers the count of managers it made.
    static std::shared_ptr<std::atomic<int>> installFactory();

    bool isValid() const override { return valid_.load(); }
    void renderFailed(const platform::Error& error) override;
    void startComponentTasks() override { record("startComponentTasks"); }
    void executePrerenderUITask(const std::string& url) override { record("executePrerenderUITask " + url); }
    void rootViewFrameDidChange(const platform::Rect& frame) override;
    void unload() override;
    void enumerateComponentsUsingBlock(const ComponentVisitor& visitor) override;
    std::shared_ptr<VLComponentInterface> componentForRef(const std::string& ref) override;
    size_t numberOfComponents() override;

    void addComponent(const std::shared_ptr<VLComponentInterface>& component);
    std::vector<std::string> calls() const;

private:
    void record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, std::shared_ptr<VLComponentInterface>> components_;
    std::atomic<bool> valid_{true};
};

} // namespace vltest
