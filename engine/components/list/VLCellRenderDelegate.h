#pragma once
// What a cell tells its container (the list or the recycler), which it holds weakly: its computed frame
// changed, it was removed from its parent, it is about to move among the container's children, and its
// drawing finished. The first three come on the component thread, the last on the main thread.

#include <cstddef>
#include <memory>

class VLCellComponent;

class VLCellRenderDelegate {
public:
    virtual ~VLCellRenderDelegate() = default;

    virtual void cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) = 0;
    virtual void cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) = 0;
    virtual void cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) = 0;
    // Sent before the cell leaves its old place; `index` is its place among the container's children once
    // the move is done.
    virtual void cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) = 0;
};
