#pragma once
// "cell": one row of a list or one item of a recycler. The layout engine computes its frame like any
// other component's, but the cell never places its own view: it tells its container (the weak delegate)
// when its frame changes, when it is removed or moved among the container's children and when its
// drawing finished, and the container shows its view inside a reusable host view. Its view is made
// lazily, when the container first asks for it, and stays where the container put it.
//
// Threads: creation, the layout hooks, removal and moves on the component thread; the drawing report on
// the main thread. The layout-complete flag is written on the component thread and read on main.

#include "engine/component/base/VLCellComponentInterface.h"
#include "engine/component/base/VLComponent.h"
#include "engine/components/recycler/VLDiffable.h"

#include <atomic>
#include <memory>
#include <mutex>

class VLCellRenderDelegate;

class VLCellComponent : public VLComponent, public VLCellComponentInterface, public VLDiffable {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    void _updateAttributesOnComponentThread(const platform::Value& attributes) override;

    // The container may unload the cell's view when it leaves the screen and rebuild it later.
    bool isRecycle() const { return isRecycle_; }
    void setIsRecycle(bool value) { isRecycle_ = value; }
    // Set and read only by the recycler: the cell has had its first layout there.
    bool isLayoutComplete() const { return isLayoutComplete_; }
    void setIsLayoutComplete(bool value) { isLayoutComplete_ = value; }

    std::shared_ptr<VLCellRenderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VLCellRenderDelegate> delegate);

    // Layout: inside a recycler only a new size counts and the origin is (0, 0); elsewhere a new x
    // counts too and the origin is (x, 0). A negative or undefined height is stored as 0.
    bool _isCalculatedFrameChanged(const platform::Rect& frame) override;
    void _assignCalculatedFrame(const platform::Rect& frame) override;
    void _frameDidCalculated(bool changed) override;
    using VLComponent::_removeFromSupercomponent;
    void _removeFromSupercomponent() override;
    // A move within the container is announced first and never reported as a removal.
    void _moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) override;
    // The host view keeps the cell's view.
    void removeFromSuperview() override;
    void didFinishDrawingLayer(bool finished) override;

    // Cells compare by identity.
    bool vell_isEqualTo(const VLDiffable& other) const override;
    size_t vell_hash() const override;

private:
    bool isInsideRecycler() const;

    std::atomic<bool> isRecycle_{true};
    std::atomic<bool> isLayoutComplete_{false};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VLCellRenderDelegate> delegate_;
};
