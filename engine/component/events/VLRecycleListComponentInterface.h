#pragma once
// What the event code and template binding ask of a recycle list: the list's view finds the item under a
// point, and the list's data manager names the virtual component a template cell shows at an index path
// and keeps the script side's data of each virtual component. The recycle list adopts it; events fired
// inside it carry that virtual component's id.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/Value.h"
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
    // The data recorded for the virtual component of that template at the index path, or none.
    virtual platform::Value virtualComponentDataWithIndexPath(const platform::IndexPath& indexPath,
                                                              const std::string& templateId) = 0;
    // Records (replaces) the data of a virtual component by its id; the data holds its "indexPath".
    virtual void updateVirtualComponentData(const std::string& componentId, const platform::Value& data) = 0;
};

class VLRecycleListComponentInterface {
public:
    virtual ~VLRecycleListComponentInterface() = default;
    virtual std::shared_ptr<VLRecycleListDataManagerInterface> dataManager() = 0;
    // The list view's item at a point of the list view's space, or none (main thread).
    virtual std::optional<platform::IndexPath> indexPathForItemAtPoint(platform::Point point) = 0;
};
