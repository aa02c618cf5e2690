#pragma once
// A core bridge for runtime tests and benchmarks until the components' own is there: the script side's
// element records (dictionaries with "ref", "type", "attr", "style", "event" and "children") become render
// objects of the real render manager, updates become pair lists, and the element operations, page
// arguments, sizes and the core environment go to the render core. install() puts the given platform
// side (a null one when none is given) into the core for the bridge's life.

#include "engine/core/bridge/PlatformBridge.h"
#include "engine/runtime/bridge/VLCoreBridgeInterface.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vltest {

class DictionaryCoreBridge : public VLCoreBridgeInterface {
public:
    explicit DictionaryCoreBridge(std::unique_ptr<VellCore::PlatformSide> platformSide = nullptr);
    ~DictionaryCoreBridge() override;

    // The platform side given at construction (owned by the bridge).
    VellCore::PlatformSide* platformSide() const { return side_; }
    // The last converter switches set.
    bool convertSwitchesSet() const { return switchesSet_.load(); }
    // Element texts received so far (bodies and added subtrees).
    size_t elementTexts() const { return elementTexts_.load(); }

    void install() override;
    void callCreateBody(const std::string& pageId, const platform::Value& data) override;
    void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value& data,
                        int64_t index) override;
    void callCreateBodyJSON(const std::string& pageId, const std::string& json) override;
    void callAddElementJSON(const std::string& pageId, const std::string& parentRef, const std::string& json,
                            int64_t index) override;
    void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value& data) override;
    void callRemoveElement(const std::string& pageId, const std::string& ref) override;
    void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                         int64_t index) override;
    void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override;
    void callCreateFinish(const std::string& pageId) override;
    void callRefreshFinish(const std::string& pageId) override;
    void callUpdateFinish(const std::string& pageId) override;
    void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) override;
    bool isKeepingRawCssStyles(const std::string& pageId) override;
    void reloadPageLayout(const std::string& pageId) override;
    void closePage(const std::string& pageId) override;
    void setViewportWidth(const std::string& pageId, double width) override;
    void setPageRequired(const std::string& pageId, double width, double height) override;
    void setDeviceSize(const platform::Size& size) override;
    platform::Size getDeviceSize() override;
    double getLayoutTime(const std::string& pageId) override;
    void registerCoreEnv(const std::string& key, const std::string& value) override;
    void registerComponentAffineType(const std::string& type, const std::string& asType) override;
    bool isComponentAffineType(const std::string& type, const std::string& asType) override;
    void convertSwitches(bool isSystemVersion13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC) override;

private:
    VellCore::PlatformSide* side_;
    std::unique_ptr<VellCore::PlatformBridge> bridge_;
    std::once_flag installOnce_;
    std::mutex sizeMutex_;
    platform::Size deviceSize_;
    std::atomic<bool> switchesSet_{false};
    std::atomic<size_t> elementTexts_{0};
};

} // namespace vltest
