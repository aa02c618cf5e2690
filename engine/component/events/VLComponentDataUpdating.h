#pragma once
// What the "dom" module asks of a component that keeps data of virtual components: the recycle list takes
// a data update for one virtual component (its whole id, ref and suffix after "@" included), merges it
// into what it keeps for it and answers the script's callback id itself. Called on the component thread.

#include "platform/foundation/Value.h"

#include <string>

class VLComponentDataUpdating {
public:
    virtual ~VLComponentDataUpdating() = default;
    // The virtual component's id, the data dictionary and the script's callback id (a plain value, nil
    // when none was given).
    virtual void updateComponentData(const std::string& componentId, const platform::Value& data,
                                     const platform::Value& callbackId) = 0;
};
