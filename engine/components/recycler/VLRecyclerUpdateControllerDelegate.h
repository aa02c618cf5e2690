#pragma once
// What the update controller tells its recycler around each batch: before the batch is applied, the new
// sections it brings (none when the batch only carries reloads of cells), which the recycler installs as
// what its collection view shows; after it completed, whether the platform finished it.

#include "engine/components/recycler/VLRecyclerDataController.h"

#include <optional>

class VLRecyclerUpdateController;

class VLRecyclerUpdateControllerDelegate {
public:
    virtual ~VLRecyclerUpdateControllerDelegate() = default;

    virtual void
    updateControllerWillPerformUpdateWithNewData(VLRecyclerUpdateController& controller,
                                                 const std::optional<VLRecyclerDataController::Sections>& newData) = 0;
    virtual void updateControllerDidPerformUpdateWithFinished(VLRecyclerUpdateController& controller,
                                                              bool finished) = 0;
};
