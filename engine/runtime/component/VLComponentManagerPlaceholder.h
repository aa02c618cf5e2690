#pragma once
// The component manager a page gets before the components exist: valid until unloaded; a render failure
// reaches the page's onFailed on the main thread; it has no components and does nothing else.

#include "engine/runtime/component/VLComponentManagerInterface.h"

#include <atomic>

class VLComponentManagerPlaceholder final : public VLComponentManagerInterface {
public:
    explicit VLComponentManagerPlaceholder(const std::shared_ptr<VLSDKInstance>& instance) : instance_(instance) {}

    bool isValid() const override { return valid_.load(); }
    void renderFailed(const platform::Error& error) override;
    void startComponentTasks() override {}
    void executePrerenderUITask(const std::string&) override {}
    void rootViewFrameDidChange(const platform::Rect&) override {}
    void unload() override { valid_.store(false); }
    void enumerateComponentsUsingBlock(const ComponentVisitor&) override {}
    std::shared_ptr<VLComponentInterface> componentForRef(const std::string&) override { return nullptr; }
    size_t numberOfComponents() override { return 0; }

private:
    std::weak_ptr<VLSDKInstance> instance_;
    std::atomic<bool> valid_{true};
};
