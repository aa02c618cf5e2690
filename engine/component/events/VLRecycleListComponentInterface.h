#pragma once
// What the event code asks of a recycle list: the list's view finds the item under a point, and the list's
// data manager names the virtual component a template cell shows at an index path. The recycle list
// adopts it; events fired inside it carry that virtual component's id.

#include "platform/foundation/IndexPath.h"
#include "platform/graphics/Point.h"

#include <memory>
#include <optional>
#include <string>

class VLRecycleListDataManagerInterface {
public:
    virtual ~VLRecycleListDataManagerInterface() = default;
    // The id of the virtual component the template shows at the index path, or none.
    virtual std::optional<std::string> virtualComponentIdWithIndexPath(const platform::IndexPath& indexPath,
                                                                       const std::string& templateId) = 0;
};

class VLRecycleListComponentInterface {
public:
    virtual ~VLRecycleListComponentInterface() = default;
    virtual std::shared_ptr<VLRecycleListDataManagerInterface> dataManager() = 0;
    // The list view's item at a point of the list view's space, or none (main thread).
    virtual std::optional<platform::IndexPath> indexPathForItemAtPoint(platform::Point point) = 0;
};
