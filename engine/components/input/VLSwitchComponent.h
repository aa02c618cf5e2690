#pragma once
// The page component "switch": an on/off control, always 51 × 31 points, that reports each flip by the
// user with "change" {"value": state} and the DOM change {"attrs": {"checked": state}}. Its own "checked"
// changes only through the page.
//
// Threads: created (with its fixed layout size) on the component thread; the view, updates and the
// flip's action on main.

#include "engine/component/base/VLComponent.h"
#include "platform/graphics/Color.h"

#include <memory>
#include <optional>

class VLSwitchView;

class VLSwitchComponent : public VLComponent {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void addEvent(const std::string& eventName) override;
    void removeEvent(const std::string& eventName) override;
    void updateAttributes(const platform::Value& attributes) override;

    // The switch's value-changed action.
    void checkChanged();

    bool changeEvent() const { return changeEvent_; }
    bool checked() const { return checked_; }
    bool disabled() const { return disabled_; }
    std::shared_ptr<VLSwitchView> switchView() const { return switchView_.lock(); }
    const std::optional<platform::Color>& onTintColor() const { return onTintColor_; }
    const std::optional<platform::Color>& thumbTintColor() const { return thumbTintColor_; }
    const std::optional<platform::Color>& tintColor() const { return tintColor_; }

private:
    // Reads the attributes the dictionary carries.
    void readAttributes(const platform::Value& attributes);

    bool changeEvent_ = false;
    bool checked_ = false;
    bool disabled_ = false;
    std::weak_ptr<VLSwitchView> switchView_;
    std::optional<platform::Color> onTintColor_;
    std::optional<platform::Color> thumbTintColor_;
    std::optional<platform::Color> tintColor_;
};
