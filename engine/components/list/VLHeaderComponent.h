#pragma once
// "header": the header of a section of a list or a recycler. Like a cell it reports its layout and its
// removal to its container (the weak delegate) instead of placing its own view; only its size counts.
// A header whose position style is sticky stays at the top of the recycler while its section passes.
//
// Threads: creation, the layout hooks and removal on the component thread.

#include "engine/component/base/VLComponent.h"

#include <memory>
#include <mutex>

class VLHeaderRenderDelegate;

class VLHeaderComponent : public VLComponent {
public:
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;

    bool isSticky() const { return positionType() == kPositionSticky; }

    std::shared_ptr<VLHeaderRenderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VLHeaderRenderDelegate> delegate);

    bool _isCalculatedFrameChanged(const platform::Rect& frame) override;
    void _assignCalculatedFrame(const platform::Rect& frame) override;
    void _frameDidCalculated(bool changed) override;
    using VLComponent::_removeFromSupercomponent;
    void _removeFromSupercomponent() override;

private:
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VLHeaderRenderDelegate> delegate_;
};
