#pragma once
// Index paths inside row data: a recycle list puts each row's index path into the data maps it binds
// and records ("indexPath"), as a value holding the path itself.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>

inline platform::Value VLRecycleListIndexPathValue(const platform::IndexPath& indexPath) {
    return platform::Value::handle(std::make_shared<const platform::IndexPath>(indexPath), "NSIndexPath");
}

// The path a value holds, or none for any other value.
inline std::optional<platform::IndexPath> VLRecycleListIndexPathFromValue(const platform::Value& value) {
    if (auto path = value.asHandle<const platform::IndexPath>()) {
        return *path;
    }
    return std::nullopt;
}
