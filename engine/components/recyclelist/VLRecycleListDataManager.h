#pragma once
// The rows of one recycle list and the records of the virtual components its template binding stamps
// per row: records by id, and the ids recorded for each row. The rows belong to the main thread; the
// records are used on the component thread (binding, data updates) and the main thread (events, row
// removal), so one mutex guards them.

#include "engine/component/events/VLRecycleListComponentInterface.h"
#include "platform/foundation/IndexPath.h"
#include "platform/foundation/Value.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLRecycleListDataManager : public VLRecycleListDataManagerInterface {
public:
    VLRecycleListDataManager() = default;
    // Keeps the list when it is an array; otherwise logs "list data must be an array!" and keeps no rows.
    explicit VLRecycleListDataManager(const platform::Value& data);

    // Rows (main thread). The list is kept as given.
    void updateData(const platform::Value& data);
    platform::Value data() const;
    // None outside the list.
    platform::Value dataAtIndex(size_t index) const;
    size_t numberOfItems() const;

    // Records. An empty id stores nothing; a record holding "indexPath" is also filed under that row.
    void updateVirtualComponentData(const std::string& componentId, const platform::Value& data) override;
    // Empties every record of every row, whatever paths are given.
    void deleteVirtualComponentAtIndexPaths(const std::vector<platform::IndexPath>& indexPaths);
    platform::Value virtualComponentDataWithId(const std::string& componentId) const;
    // The first id filed for the row (in filing order) whose template id, the text after its last "*", is
    // exactly the one given.
    std::optional<std::string> virtualComponentIdWithIndexPath(const platform::IndexPath& indexPath,
                                                               const std::string& templateId) override;
    platform::Value virtualComponentDataWithIndexPath(const platform::IndexPath& indexPath,
                                                      const std::string& templateId) override;
    size_t numberOfVirtualComponent() const;

private:
    std::optional<std::string> idForRow(const platform::IndexPath& indexPath, const std::string& templateId) const;

    platform::Value data_;
    mutable std::mutex mutex_;
    std::map<std::string, platform::Value> virtualComponentData_;
    std::map<platform::IndexPath, std::vector<std::string>> renderStatus_;
};
