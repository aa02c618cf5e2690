/*
 * Stores the list's rows and, apart from them, the records of virtual components, which are kept
 * by id with a second index from row to ids. Filing a record fills both maps under one mutex, and
 * a lookup by row goes through the index to an id and from there to the record. The rows are read
 * and replaced without that mutex, so they must stay on one thread.
 */
#include "engine/components/recyclelist/VLRecycleListDataManager.h"

#include "engine/component/events/VLRecycleListIndexPath.h"
#include "engine/runtime/log/VLLog.h"

#include <algorithm>

using platform::Value;

VLRecycleListDataManager::VLRecycleListDataManager(const Value& data) {
    if (data.isArray()) {
        data_ = data;
    } else {
        VL_LOG_ERROR("list data must be an array!");
    }
}

void VLRecycleListDataManager::updateData(const Value& data) {
    data_ = data;
}

Value VLRecycleListDataManager::data() const {
    return data_;
}

// An index at or past the end, or data that is no array, gives a null value, so callers need no
// range check of their own.
Value VLRecycleListDataManager::dataAtIndex(size_t index) const {
    return index < data_.count() && data_.isArray() ? data_[index] : Value();
}

size_t VLRecycleListDataManager::numberOfItems() const {
    return data_.isArray() ? data_.count() : 0;
}

void VLRecycleListDataManager::updateVirtualComponentData(const std::string& componentId, const Value& data) {
    if (componentId.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    virtualComponentData_[componentId] = data;
    if (const auto path = VLRecycleListIndexPathFromValue(data["indexPath"])) {
        // Filing an id again replaces its record but keeps its single place in the row's list, so
        // the order searched by idForRow stays that of first filing.
        auto& ids = renderStatus_[*path];
        if (std::find(ids.begin(), ids.end(), componentId) == ids.end()) {
            ids.push_back(componentId);
        }
    }
}

// Both maps are emptied under one lock, so no lookup can find an id in the row index whose record
// is already gone.
void VLRecycleListDataManager::deleteVirtualComponentAtIndexPaths(const std::vector<platform::IndexPath>&) {
    std::lock_guard<std::mutex> lock(mutex_);
    virtualComponentData_.clear();
    renderStatus_.clear();
}

Value VLRecycleListDataManager::virtualComponentDataWithId(const std::string& componentId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = virtualComponentData_.find(componentId);
    return found == virtualComponentData_.end() ? Value() : found->second;
}

// Takes no lock itself: callers must hold mutex_, which is not recursive, so locking here again
// would deadlock them.
std::optional<std::string> VLRecycleListDataManager::idForRow(const platform::IndexPath& indexPath,
                                                              const std::string& templateId) const {
    if (templateId.empty()) {
        return std::nullopt;
    }
    auto row = renderStatus_.find(indexPath);
    if (row == renderStatus_.end()) {
        return std::nullopt;
    }
    for (const auto& id : row->second) {
        // Matching the whole template id keeps "t1" from finding an id of "t10".
        const size_t star = id.rfind('*');
        if (star != std::string::npos && id.compare(star + 1, std::string::npos, templateId) == 0) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<std::string>
VLRecycleListDataManager::virtualComponentIdWithIndexPath(const platform::IndexPath& indexPath,
                                                          const std::string& templateId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return idForRow(indexPath, templateId);
}

Value VLRecycleListDataManager::virtualComponentDataWithIndexPath(const platform::IndexPath& indexPath,
                                                                  const std::string& templateId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto id = idForRow(indexPath, templateId);
    if (!id) {
        return Value();
    }
    auto found = virtualComponentData_.find(*id);
    return found == virtualComponentData_.end() ? Value() : found->second;
}

size_t VLRecycleListDataManager::numberOfVirtualComponent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return virtualComponentData_.size();
}
