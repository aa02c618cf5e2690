// A render action: one change of a page's tree for the platform, created by a page operation,
// executed once and deleted before the posting call returns.
#pragma once

namespace VellCore {

class RenderAction {
public:
    virtual ~RenderAction() = default;
    // Fetches the platform side anew and makes exactly one call with the carried data.
    virtual void ExecuteAction() = 0;
};

} // namespace VellCore
