/*
 * Carries the outcome of a diff as six sets of positions plus a flag for a difference too large to
 * list. The sets are fixed at construction, and only tooLargeResult raises the flag, on a result
 * whose sets are all empty. Users therefore need to look at the flag before reading empty sets as
 * no difference.
 */
#include "engine/components/recycler/VLRecyclerDiffResult.h"

#include <cstdio>

namespace {

std::string sectionsText(const platform::IndexSet& sections) {
    std::string text = "(";
    for (size_t section : sections.indexes()) {
        // The opening bracket makes the size 1, so the first number gets no separator: sections 1
        // and 3 give "(1, 3)", an empty set "()".
        text += (text.size() > 1 ? ", " : "") + std::to_string(section);
    }
    return text + ")";
}

// Paths come out in the set's sorted order, whatever order they were found in; section 1, item 0
// reads "1-0".
std::string pathsText(const VLRecyclerDiffResult::IndexPaths& paths) {
    std::string text = "(";
    for (const platform::IndexPath& path : paths) {
        text += (text.size() > 1 ? ", " : "") + std::to_string(path.section()) + "-" + std::to_string(path.item());
    }
    return text + ")";
}

} // namespace

VLRecyclerDiffResult::VLRecyclerDiffResult(platform::IndexSet insertSections, platform::IndexSet deleteSections,
                                           platform::IndexSet reloadSections, IndexPaths insertIndexPaths,
                                           IndexPaths deleteIndexPaths, IndexPaths reloadIndexPaths)
    : insertSections_(std::move(insertSections)), deleteSections_(std::move(deleteSections)),
      reloadSections_(std::move(reloadSections)), insertIndexPaths_(std::move(insertIndexPaths)),
      deleteIndexPaths_(std::move(deleteIndexPaths)), reloadIndexPaths_(std::move(reloadIndexPaths)) {}

// The flag is set after construction because the public constructor has no parameter for it and
// leaves it false.
std::shared_ptr<VLRecyclerDiffResult> VLRecyclerDiffResult::tooLargeResult() {
    auto result = std::make_shared<VLRecyclerDiffResult>(
        platform::IndexSet(), platform::IndexSet(), platform::IndexSet(), IndexPaths(), IndexPaths(), IndexPaths());
    result->tooLarge_ = true;
    return result;
}

bool VLRecyclerDiffResult::hasChanges() const {
    // The flag has to count by itself, as the six sets of a too large result are empty and would
    // otherwise report no changes.
    return tooLarge_ || insertSections_.count() > 0 || deleteSections_.count() > 0 || reloadSections_.count() > 0 ||
           !insertIndexPaths_.empty() || !deleteIndexPaths_.empty() || !reloadIndexPaths_.empty();
}

std::string VLRecyclerDiffResult::description() const {
    char address[32];
    // Prints the object's address, which tells apart two results with equal contents in a log;
    // snprintf keeps within the buffer.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text =
        std::string("<VLRecyclerDiffResult: ") + address + "; insert sections: " + sectionsText(insertSections_) +
        "; delete sections: " + sectionsText(deleteSections_) + "; reload sections: " + sectionsText(reloadSections_) +
        "; insert index paths: " + pathsText(insertIndexPaths_) +
        "; delete index paths: " + pathsText(deleteIndexPaths_) +
        "; reload index paths: " + pathsText(reloadIndexPaths_);
    if (tooLarge_) {
        text += "; too large";
    }
    return text;
}
