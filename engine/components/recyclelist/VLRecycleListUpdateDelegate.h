#pragma once
// What the recycle list's update manager tells (and asks) the list: the rows as they are when a batch
// starts, the new rows just before the batch applies its changes, and the batch's end.

#include "platform/foundation/Value.h"

class VLRecycleListUpdateManager;

class VLRecycleListUpdateDelegate {
public:
    virtual ~VLRecycleListUpdateDelegate() = default;
    // The rows the collection view shows now: a batch starts from them, so that operations applied
    // directly since the request count.
    virtual platform::Value currentDataForUpdateManager(VLRecycleListUpdateManager& manager) = 0;
    virtual void updateManagerWillUpdateData(VLRecycleListUpdateManager& manager, const platform::Value& data) = 0;
    virtual void updateManagerDidUpdateData(VLRecycleListUpdateManager& manager, const platform::Value& data,
                                            bool success) = 0;
};
