#pragma once
// "cell-slot": the root of one recycle-list template, named by its case type. The manager builds it and
// everything under it as template components; the list copies it per row, binds the copy to the row and
// lays the copy out by itself.

#include "engine/component/base/VLComponent.h"

#include <string>

class VLCellSlotComponent : public VLComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // The "case" attribute as text, else "default".
    const std::string& templateCaseType() const { return templateCaseType_; }
    // Attribute updates of a slot are ignored.
    void updateAttributes(const platform::Value& attributes) override;
    // Component thread: binds the row, sends the slot event, lays the slot out.
    void updateCellData(const platform::Value& data);
    // An undefined style width takes the list's laid-out width; a dirty slot is laid out on its own at
    // the page's size.
    void triggerLayout();

private:
    std::string templateCaseType_ = "default";
};
