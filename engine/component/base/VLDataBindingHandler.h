#pragma once
// The seam through which the component base hands template binding to the recycle-list family, which
// builds above it: the manager's compile step and the cell slot's row data go through the handler the
// family installs (VLComponent::setDataBindingHandler). Without one these operations do nothing.

#include "platform/foundation/Value.h"

class VLComponent;

class VLDataBindingHandler {
public:
    virtual ~VLDataBindingHandler() = default;
    // Compiles the binding entries the manager took out of a template component.
    virtual void storeBindings(VLComponent& component, const platform::Value& props, const platform::Value& styles,
                               const platform::Value& attributes, const platform::Value& events) = 0;
    // Applies one row's data to a copy and its subtree.
    virtual void updateBindingData(VLComponent& component, const platform::Value& data) = 0;
    // The slot event of a copy's row: "_attach_slot" (attach) or "_detach_slot".
    virtual void cellSlotEventHandle(VLComponent& component, const platform::Value& data, bool isAttach) = 0;
};
