#pragma once
// "header": the header of a list section (it opens a new section) or of a recycler section. It reports
// to its container (its weak delegate) when its computed size changes and when it is removed; where the
// layout placed it does not matter, the container places its view.
//
// Threads: creation, layout and removal on the component thread, attribute updates on the main thread;
// the container reads keepScrollPosition on both.

#include "engine/component/base/VLComponent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class VLHeaderRenderDelegate;

class VLHeaderComponent : public VLComponent {
public:
    // ---- Component thread ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    // Only the size counts.
    bool _isCalculatedFrameChanged(const platform::Rect& frame) override;
    // Stores (0, 0) with the new size; a negative or undefined length is 0.
    void _assignCalculatedFrame(const platform::Rect& frame) override;
    void _frameDidCalculated(bool changed) override;
    // The base removal, then the report.
    void _removeFromSupercomponent() override;

    // ---- Main thread ----
    // "keepScrollPosition" when present.
    void updateAttributes(const platform::Value& attributes) override;

    // ---- Properties (any thread) ----
    bool keepScrollPosition() const { return keepScrollPosition_; }
    void setKeepScrollPosition(bool value) { keepScrollPosition_ = value; }
    // Position sticky; the recycler pins such headers, the list pins every header through its table.
    bool isSticky() const { return positionType() == kPositionSticky; }
    std::shared_ptr<VLHeaderRenderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VLHeaderRenderDelegate> delegate);

private:
    std::shared_ptr<VLHeaderComponent> self();

    std::atomic<bool> keepScrollPosition_{false};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VLHeaderRenderDelegate> delegate_;
};
