#pragma once
// A place in a list's section model: (section, row), both signed, where a section header's own place has
// row -1. The list computes these on the component thread from its children; only rows (row 0 and
// above) become the table's index paths.

#include "platform/foundation/IndexPath.h"

#include <compare>
#include <cstdint>
#include <string>

struct VLListIndexPath {
    int64_t section = 0;
    int64_t row = 0;

    // The table's path of a row (row 0 and above).
    platform::IndexPath tableIndexPath() const {
        return platform::IndexPath{static_cast<size_t>(section), static_cast<size_t>(row)};
    }
    static VLListIndexPath fromTable(const platform::IndexPath& path) {
        return VLListIndexPath{static_cast<int64_t>(path.section()), static_cast<int64_t>(path.row())};
    }
    // Section first, then row.
    auto operator<=>(const VLListIndexPath& other) const = default;
    // "{length = 2, path = 1 - 0}", as the table's paths print.
    std::string description() const {
        return "{length = 2, path = " + std::to_string(section) + " - " + std::to_string(row) + "}";
    }
};
