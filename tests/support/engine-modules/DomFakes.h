#pragma once
// Components and a custom-page bridge for the "dom" tests:
// - "data-holder" (DataHolderComponent): keeps data of virtual components as the recycle list does; it
//   records each data update it takes.
// - "shelf" (ShelfComponent): a box that never puts its children's views into its own, so that they are
//   laid out but their views are never made.
// - RecordingCustomPageBridge: offers the render type "recording-target" (pages of odd ids) and records
//   the create-finish calls it gets, with the thread they came on.

#include "engine/component/base/VLComponent.h"
#include "engine/component/events/VLComponentDataUpdating.h"
#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"
#include "platform/foundation/Value.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emtest {

class DataHolderComponent : public VLComponent, public VLComponentDataUpdating {
public:
    struct Update {
        std::string componentId;
        platform::Value data;
        platform::Value callbackId;
    };

    void updateComponentData(const std::string& componentId, const platform::Value& data,
                             const platform::Value& callbackId) override;

    // Every update any data holder took, in order.
    static std::vector<Update> updates();
    static void clearUpdates();
};

class ShelfComponent : public VLComponent {
public:
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
};

// Registers the two component types with the engine's component factory.
void installDomFakeComponents();

class RecordingCustomPageBridge : public VLPlainCustomPageBridge {
public:
    static constexpr const char* kRenderType = "recording-target";

    std::set<std::string> getAvailableCustomRenderTypes() override { return {kRenderType}; }
    void callCreateFinish(const std::string& pageId) override;

    std::vector<std::string> createFinishes() const;
    // The thread of each create-finish.
    std::vector<std::thread::id> threads() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> createFinishes_;
    std::vector<std::thread::id> threads_;
};

} // namespace emtest
