#pragma once
// The page component "embed": a whole second page inside a page. The behaviour lives in the runtime's
// embedded-page logic; this component makes one for itself, answers what the logic asks of its host, and
// forwards its initialiser, view loading, style and attribute updates, calculated frames, refreshVell and
// its teardown to it.

#include "engine/component/base/VLComponent.h"
#include "engine/runtime/embed/VLEmbedHostInterface.h"
#include "engine/runtime/view/VLRefreshable.h"

#include <memory>

class VLEmbedComponentLogic;

class VLEmbedComponent : public VLComponent, public VLEmbedHostInterface, public VLRefreshable {
public:
    // Registers the class object under "VLEmbedComponent" (after VLComponent's). Idempotent.
    static void install();

    VLEmbedComponent() = default;
    ~VLEmbedComponent() override;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void viewDidLoad() override;
    void updateStyles(const platform::Value& styles) override;
    void updateAttributes(const platform::Value& attributes) override;
    // Component thread; the nested page takes the frame on main.
    void _frameDidCalculated(bool changed) override;
    // Renders the nested page again from its source (main thread).
    void refreshVell() override;

    // VLEmbedHostInterface, answered by the component base.
    std::shared_ptr<platform::View> view() override { return VLComponent::view(); }
    platform::Rect calculatedFrame() const override { return VLComponent::calculatedFrame(); }
    std::string ref() const override { return VLComponent::ref(); }
    std::shared_ptr<VLSDKInstance> vellInstance() const override { return VLComponent::vellInstance(); }
    bool invertForDarkScheme() const override { return VLComponent::invertForDarkScheme(); }
    void setNavigationWithStyles(const platform::Value& styles) override {
        VLComponent::setNavigationWithStyles(styles);
    }
    platform::Value styles() const override { return VLComponent::styles(); }
    platform::Value attributes() const override { return VLComponent::attributes(); }

    const std::shared_ptr<VLEmbedComponentLogic>& logic() const { return logic_; }

private:
    std::shared_ptr<VLEmbedComponentLogic> logic_;
};
