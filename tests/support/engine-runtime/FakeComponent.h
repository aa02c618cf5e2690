/*
 * Divides its state by how it is shared: the identity is fixed at construction and read without a
 * lock, the switches are atomics, and view, frame, page and event list sit behind one mutex. Test
 * setters and the overridden getters meet in these fields, so a change shows at the next query.
 */
#pragma once
// A component for runtime tests: its ref, type, view, frame, page and flags are set by the test, and the
// events it fires are recorded ("accessibilityMagicTap").

#include "engine/runtime/component/VLComponentInterface.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class FakeComponent : public VLComponentInterface {
public:
    FakeComponent(std::string ref, std::string type) : ref_(std::move(ref)), type_(std::move(type)) {}

    std::string ref() const override { return ref_; }
    std::string type() const override { return type_; }
    std::string className() const override { return "FakeComponent"; }
    std::shared_ptr<platform::View> view() override;
    bool isViewLoaded() const override;
    platform::Rect calculatedFrame() const override;
    std::shared_ptr<VLSDKInstance> vellInstance() const override;
    // Fixed content, the same for each component, built anew on every call; the attributes below
    // work alike.
    platform::Value styles() const override { return platform::Value::dictionary({{"width", 100}}); }
    platform::Value attributes() const override { return platform::Value::dictionary({{"value", "a"}}); }
    bool hasAdd() const override { return hasAdd_.load(); }
    // Part of the component interface, unlike the other flag setters, so code that knows only the
    // interface can change this flag too.
    void setHasAdd(bool hasAdd) override { hasAdd_.store(hasAdd); }
    bool ignoreInteraction() const override { return ignoreInteraction_.load(); }
    void fireEvent(const std::string& eventName, const platform::Value& params) override;
    void schemeDidChange(const std::string& schemeName) override;
    bool invertForDarkScheme() const override { return false; }
    void setNavigationWithStyles(const platform::Value&) override {}
    bool eventPenetrationEnabled() const override { return penetration_.load(); }
    bool accessibilityMagicTapEvent() const override { return magicTap_.load(); }

    void setView(std::shared_ptr<platform::View> view);
    void setFrame(platform::Rect frame);
    void setInstance(const std::shared_ptr<VLSDKInstance>& instance);
    void setIgnoreInteraction(bool value) { ignoreInteraction_.store(value); }
    void setEventPenetrationEnabled(bool value) { penetration_.store(value); }
    void setAccessibilityMagicTapEvent(bool value) { magicTap_.store(value); }
    // Events fired and schemes received, in order.
    std::vector<std::string> events() const;

private:
    // Const, so ref() and type() can copy them from any thread without the mutex.
    const std::string ref_;
    const std::string type_;
    // Mutable because the const getters lock it as well.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::View> view_;
    platform::Rect frame_;
    // Weak, so a component does not keep its page alive.
    std::weak_ptr<VLSDKInstance> instance_;
    std::vector<std::string> events_;
    // Each flag is atomic on its own; reading two of them gives no common snapshot.
    std::atomic<bool> hasAdd_{false};
    std::atomic<bool> ignoreInteraction_{false};
    std::atomic<bool> penetration_{false};
    std::atomic<bool> magicTap_{false};
};

} // namespace vltest
