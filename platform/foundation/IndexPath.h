#pragma once
// A path of indexes into nested lists: (section, row) for tables, (section, item) for collections.
// Paths compare index by index, a shorter path first when one is the start of the other.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

class IndexPath {
public:
    IndexPath() = default;
    IndexPath(std::initializer_list<size_t> indexes) : indexes_(indexes) {}
    explicit IndexPath(std::vector<size_t> indexes) : indexes_(std::move(indexes)) {}
    static IndexPath forRow(size_t row, size_t section) { return IndexPath{section, row}; }
    static IndexPath forItem(size_t item, size_t section) { return IndexPath{section, item}; }

    size_t length() const { return indexes_.size(); }
    // The index at a position; 0 past the end.
    size_t indexAtPosition(size_t position) const { return position < indexes_.size() ? indexes_[position] : 0; }
    size_t section() const { return indexAtPosition(0); }
    size_t row() const { return indexAtPosition(1); }
    size_t item() const { return indexAtPosition(1); }
    const std::vector<size_t>& indexes() const { return indexes_; }

    IndexPath byAddingIndex(size_t index) const;
    IndexPath byRemovingLastIndex() const;

    bool operator==(const IndexPath& other) const { return indexes_ == other.indexes_; }
    bool operator<(const IndexPath& other) const { return indexes_ < other.indexes_; }
    auto operator<=>(const IndexPath& other) const = default;

    // "{length = 2, path = 0 - 3}".
    std::string description() const;

private:
    std::vector<size_t> indexes_;
};

} // namespace platform

template <> struct std::hash<platform::IndexPath> {
    size_t operator()(const platform::IndexPath& path) const noexcept {
        size_t hash = path.length();
        for (size_t index : path.indexes()) {
            hash = hash * 1000003u ^ index;
        }
        return hash;
    }
};
