#pragma once
// What a cell reports to the container it belongs to (a list or a recycler), which holds it as its weak
// delegate: its computed frame changed, its drawing finished, it was removed from its parent, or it is
// about to move to another place among the container's children. Layout, removal and move reports come
// on the component thread, the rendered report on the main thread.

#include <cstddef>
#include <memory>

class VLCellComponent;

class VLCellRenderDelegate {
public:
    virtual ~VLCellRenderDelegate() = default;

    virtual void cellDidLayout(const std::shared_ptr<VLCellComponent>& cell) = 0;
    virtual void cellDidRendered(const std::shared_ptr<VLCellComponent>& cell) = 0;
    virtual void cellDidRemove(const std::shared_ptr<VLCellComponent>& cell) = 0;
    // cell:didMoveToIndex: the index among the container's children the cell moves to.
    virtual void cellDidMoveToIndex(const std::shared_ptr<VLCellComponent>& cell, size_t index) = 0;
};
