#pragma once
// What a drag tells its recycler: the page events of a drag ("dragstart", "dragend") and, once the
// dropped item has settled, that the new order should be applied to the shown data.

#include "platform/foundation/Value.h"

#include <string>

class VLRecyclerDragControllerDelegate {
public:
    virtual ~VLRecyclerDragControllerDelegate() = default;

    virtual void dragFireEvent(const std::string& eventName, const platform::Value& params) = 0;
    virtual void updateDataSource() = 0;
};
