#pragma once
// The link of page markup ("a"): a container whose tap opens its "href" as a new page through the
// navigation handler. Its tap recogniser works alongside other tap recognisers (a parent's tap still
// fires).
//
// Threads: created on the component thread; the view, the updates and the tap on the main thread.

#include "engine/component/base/VLComponent.h"
#include "platform/ui/GestureRecognizer.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class TapGestureRecognizer;
}

// The recogniser's delegate is the component (a gesture-recogniser delegate through its base).
class VLAComponent : public VLComponent {
public:
    ~VLAComponent() override;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void viewDidLoad() override;
    void updateAttributes(const platform::Value& attributes) override;

    // The tap: opens the link (an empty one opens the page's own bundle URL again).
    void openURL();

    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                       platform::GestureRecognizer& other) override;

    const std::optional<std::string>& href() const { return href_; }
    const std::shared_ptr<platform::TapGestureRecognizer>& tap() const { return tap_; }

private:
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
    std::optional<std::string> href_;
};
