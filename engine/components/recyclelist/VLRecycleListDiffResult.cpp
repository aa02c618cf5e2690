/*
 * Holds the three path lists of one batch, tells whether there is anything to apply, and renders
 * them as text. The lists are moved in and have no setters, so a result stays as it was built.
 */
#include "engine/components/recyclelist/VLRecycleListDiffResult.h"

#include <cstdio>

namespace {

// Writes each path as section-item: items 2 and 5 of section 0 give "(0-2, 0-5)", and an empty
// list gives "()".
std::string describe(const std::vector<platform::IndexPath>& paths) {
    std::string text = "(";
    for (size_t i = 0; i < paths.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(paths[i].section()) + "-" + std::to_string(paths[i].item());
    }
    return text + ")";
}

} // namespace

VLRecycleListDiffResult::VLRecycleListDiffResult(std::vector<platform::IndexPath> insertIndexPaths,
                                                 std::vector<platform::IndexPath> deleteIndexPaths,
                                                 std::vector<platform::IndexPath> reloadIndexPaths)
    : insertIndexPaths_(std::move(insertIndexPaths)), deleteIndexPaths_(std::move(deleteIndexPaths)),
      reloadIndexPaths_(std::move(reloadIndexPaths)) {}

bool VLRecycleListDiffResult::hasChanges() const {
    return !insertIndexPaths_.empty() || !deleteIndexPaths_.empty() || !reloadIndexPaths_.empty();
}

std::string VLRecycleListDiffResult::description() const {
    char address[32];
    // The object's address tells apart two results that hold the same paths.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<VLRecycleListDiffResult: ") + address +
           "; insert index paths: " + describe(insertIndexPaths_) +
           "; delete index paths: " + describe(deleteIndexPaths_) +
           "; reload index paths: " + describe(reloadIndexPaths_);
}
