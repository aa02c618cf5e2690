#pragma once
// A custom-page bridge for runtime tests: it offers one render type ("fake-target") and records the calls
// it gets as lines ("invalidatePage 5").

#include "engine/runtime/bridge/VLCustomPageBridgeInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class FakeCustomPageBridge : public VLPlainCustomPageBridge {
public:
    static constexpr const char* kRenderType = "fake-target";

    std::set<std::string> getAvailableCustomRenderTypes() override { return {kRenderType}; }
    void invalidatePage(const std::string& pageId) override { record("invalidatePage " + pageId); }
    void removePage(const std::string& pageId) override { record("removePage " + pageId); }

    std::vector<std::string> calls() const;

private:
    void record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace vltest
