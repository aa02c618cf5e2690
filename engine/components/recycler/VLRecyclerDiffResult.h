#pragma once
// The difference between the sections a recycler's collection view shows and the ones it should show,
// as the collection view's batch takes it: sections to insert (new numbering), delete and reload (old
// numbering), and items to insert (new numbering), delete and reload (old numbering). A result flagged
// tooLarge stands for a difference too large to be worked out within the diff's memory limit: it has
// changes but no positions, and its user reloads the collection view instead of a batch.

#include "platform/foundation/IndexPath.h"
#include "platform/foundation/IndexSet.h"

#include <memory>
#include <set>
#include <string>

class VLRecyclerDiffResult {
public:
    using IndexPaths = std::set<platform::IndexPath>;

    VLRecyclerDiffResult(platform::IndexSet insertSections, platform::IndexSet deleteSections,
                         platform::IndexSet reloadSections, IndexPaths insertIndexPaths, IndexPaths deleteIndexPaths,
                         IndexPaths reloadIndexPaths);
    static std::shared_ptr<VLRecyclerDiffResult> tooLargeResult();

    const platform::IndexSet& insertSections() const { return insertSections_; }
    const platform::IndexSet& deleteSections() const { return deleteSections_; }
    const platform::IndexSet& reloadSections() const { return reloadSections_; }
    const IndexPaths& insertIndexPaths() const { return insertIndexPaths_; }
    const IndexPaths& deleteIndexPaths() const { return deleteIndexPaths_; }
    const IndexPaths& reloadIndexPaths() const { return reloadIndexPaths_; }
    bool tooLarge() const { return tooLarge_; }
    // Any of the six is non-empty (a tooLarge result always has changes).
    bool hasChanges() const;

    // "<VLRecyclerDiffResult: 0x…; insert sections: (1); delete sections: (); reload sections: ();
    // insert index paths: (1-0, 1-1); delete index paths: (); reload index paths: ()", index paths as
    // section-item, and "; too large" after a flagged one.
    std::string description() const;

private:
    platform::IndexSet insertSections_;
    platform::IndexSet deleteSections_;
    platform::IndexSet reloadSections_;
    IndexPaths insertIndexPaths_;
    IndexPaths deleteIndexPaths_;
    IndexPaths reloadIndexPaths_;
    bool tooLarge_ = false;
};
