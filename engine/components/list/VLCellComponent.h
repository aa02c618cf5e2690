#pragma once
// "cell": one row of a list or a recycler. Its container places its view in a host row and turns its
// reports into table or collection updates: the cell tells the container (its weak delegate) when its
// computed frame changes, when it is removed, when it moves among the container's children and when its
// drawing has finished. Its view is made only when the container first asks for it, and it stays in the
// host row where the base would detach it.
//
// Threads: creation, layout, removal and moves run on the component thread; attribute updates, the view
// and the drawing report on the main thread. The flags the container reads on either thread are atomic.

#include "engine/component/base/VLCellComponentInterface.h"
#include "engine/component/base/VLComponent.h"
#include "engine/components/recycler/VLDiffable.h"
#include "platform/ui/TableView.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLCellRenderDelegate;

class VLCellComponent : public VLComponent, public VLCellComponentInterface, public VLDiffable {
public:
    // ---- Component thread ----
    // Reads every attribute; "recycle" false counts the cell as not reusable in the page's record.
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // Inside a recycler only the size counts; elsewhere the size and x (a list stacks its rows itself).
    bool _isCalculatedFrameChanged(const platform::Rect& frame) override;
    // Stores (x, 0), or (0, 0) inside a recycler, with the new size; a negative or undefined height is 0.
    void _assignCalculatedFrame(const platform::Rect& frame) override;
    // A changed frame is reported to the delegate after the base's work.
    void _frameDidCalculated(bool changed) override;
    // The base removal, then the report.
    void _removeFromSupercomponent() override;
    // A move inside the delegate container is announced first and re-inserts the cell without a removal
    // report; a move to any other parent is the base's.
    void _moveToSupercomponent(const std::shared_ptr<VLComponent>& newSupercomponent, size_t index) override;

    // ---- Main thread ----
    // Only the keys present; "zIndex" is read at creation only.
    void updateAttributes(const platform::Value& attributes) override;
    // The host row keeps the cell's view.
    void removeFromSuperview() override;
    void didFinishDrawingLayer(bool finished) override;

    // VLDiffable: a cell is equal to itself only.
    bool vell_isEqualTo(const VLDiffable& other) const override;
    size_t vell_hash() const override;

    // ---- Properties (any thread) ----
    bool isRecycle() const { return isRecycle_; }
    void setIsRecycle(bool value) { isRecycle_ = value; }
    bool isLayoutComplete() const { return isLayoutComplete_; }
    void setIsLayoutComplete(bool value) { isLayoutComplete_ = value; }
    platform::TableViewRowAnimation insertAnimation() const { return insertAnimation_; }
    void setInsertAnimation(platform::TableViewRowAnimation value) { insertAnimation_ = value; }
    platform::TableViewRowAnimation deleteAnimation() const { return deleteAnimation_; }
    void setDeleteAnimation(platform::TableViewRowAnimation value) { deleteAnimation_ = value; }
    bool keepScrollPosition() const { return keepScrollPosition_; }
    void setKeepScrollPosition(bool value) { keepScrollPosition_ = value; }
    // Set at creation, before the cell reaches another thread.
    const std::optional<std::string>& zIndex() const { return zIndex_; }
    void setZIndex(std::optional<std::string> value) { zIndex_ = std::move(value); }
    bool ignoreScrollSnap() const { return ignoreScrollSnap_; }
    void setIgnoreScrollSnap(bool value) { ignoreScrollSnap_ = value; }
    std::shared_ptr<VLCellRenderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VLCellRenderDelegate> delegate);

private:
    // Whether the parent is a recycler (a type the core counts as "waterfall").
    bool isInRecycler() const;
    void readAttributes(const platform::Value& attributes, bool isUpdate);
    std::shared_ptr<VLCellComponent> self();

    std::atomic<bool> isRecycle_{true};
    std::atomic<bool> isLayoutComplete_{false};
    std::atomic<platform::TableViewRowAnimation> insertAnimation_{platform::TableViewRowAnimation::None};
    std::atomic<platform::TableViewRowAnimation> deleteAnimation_{platform::TableViewRowAnimation::None};
    std::atomic<bool> keepScrollPosition_{false};
    std::atomic<bool> ignoreScrollSnap_{false};
    std::optional<std::string> zIndex_;
    // Set on the component thread, read on both.
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VLCellRenderDelegate> delegate_;
};
