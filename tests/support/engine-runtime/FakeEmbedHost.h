#pragma once
// An embed component as the embedded-page logic sees it, for runtime tests: a real platform view, a
// calculated frame, ref, page, inversion flag, styles and attributes the test sets, and every
// navigation-bar styling it was asked for, recorded as JSON text.

#include "engine/runtime/embed/VLEmbedHostInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class FakeEmbedHost : public VLEmbedHostInterface {
public:
    FakeEmbedHost(std::shared_ptr<VLSDKInstance> page, const platform::Rect& viewFrame);

    std::shared_ptr<platform::View> view() override { return view_; }
    platform::Rect calculatedFrame() const override;
    std::string ref() const override { return "embed-1"; }
    std::shared_ptr<VLSDKInstance> vellInstance() const override { return page_; }
    bool invertForDarkScheme() const override { return invert_; }
    void setNavigationWithStyles(const platform::Value& styles) override;
    platform::Value styles() const override;
    platform::Value attributes() const override;

    void setCalculatedFrame(const platform::Rect& frame);
    void setInvert(bool invert) { invert_ = invert; }
    void setStyles(const platform::Value& styles);
    void setAttributes(const platform::Value& attributes);
    std::vector<std::string> navigationStyles() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<VLSDKInstance> page_;
    std::shared_ptr<platform::View> view_;
    platform::Rect calculatedFrame_;
    bool invert_ = false;
    platform::Value styles_ = platform::Value::dictionary();
    platform::Value attributes_ = platform::Value::dictionary();
    std::vector<std::string> navigationStyles_;
};

} // namespace vltest
