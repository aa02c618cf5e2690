/*
 * Derives longer and shorter index paths from copies, leaving the original as it was, and writes a
 * path as text.
 */
#include "platform/foundation/IndexPath.h"

namespace platform {

IndexPath IndexPath::byAddingIndex(size_t index) const {
    std::vector<size_t> indexes = indexes_;
    indexes.push_back(index);
    return IndexPath(std::move(indexes));
}

IndexPath IndexPath::byRemovingLastIndex() const {
    std::vector<size_t> indexes = indexes_;
    // Removing from an empty path gives an empty path; pop_back on an empty vector would be
    // undefined.
    if (!indexes.empty()) {
        indexes.pop_back();
    }
    return IndexPath(std::move(indexes));
}

std::string IndexPath::description() const {
    std::string path;
    for (size_t i = 0; i < indexes_.size(); ++i) {
        path += (i ? " - " : "") + std::to_string(indexes_[i]);
    }
    return "{length = " + std::to_string(indexes_.size()) + ", path = " + path + "}";
}

} // namespace platform
