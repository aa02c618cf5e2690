#pragma once
// What a section header tells its container, which it holds weakly: its computed size changed, or it was
// removed from its parent. Both come on the component thread.

#include <memory>

class VLHeaderComponent;

class VLHeaderRenderDelegate {
public:
    virtual ~VLHeaderRenderDelegate() = default;

    virtual void headerDidLayout(const std::shared_ptr<VLHeaderComponent>& header) = 0;
    virtual void headerDidRemove(const std::shared_ptr<VLHeaderComponent>& header) = 0;
};
