#pragma once
// What a section header reports to its container (a list or a recycler), which holds it as its weak
// delegate: its computed frame changed, or it was removed from its parent. Both come on the component
// thread.

#include <memory>

class VLHeaderComponent;

class VLHeaderRenderDelegate {
public:
    virtual ~VLHeaderRenderDelegate() = default;

    virtual void headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) = 0;
    virtual void headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) = 0;
};
