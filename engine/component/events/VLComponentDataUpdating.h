#pragma once
// What the DOM module asks of a recycle list when a page script changes the data of one virtual
// component: the list merges the data into its record of that component and refreshes the row showing
// it. The recycle list adopts it; the DOM module finds the list by the ref before the id's "@".

#include "platform/foundation/Value.h"

#include <string>

class VLComponentDataUpdating {
public:
    virtual ~VLComponentDataUpdating() = default;
    // Component thread. `callbackId` is the script's callback id (none for no answer); every callback
    // given is answered once.
    virtual void updateComponentData(const std::string& componentId, const platform::Value& componentData,
                                     const platform::Value& callbackId) = 0;
};
