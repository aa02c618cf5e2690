#pragma once
// The row changes of one recycle-list batch as index paths (item, section 0): inserts at new positions,
// deletes and reloads at old ones.

#include "platform/foundation/IndexPath.h"

#include <string>
#include <vector>

class VLRecycleListDiffResult {
public:
    VLRecycleListDiffResult(std::vector<platform::IndexPath> insertIndexPaths,
                            std::vector<platform::IndexPath> deleteIndexPaths,
                            std::vector<platform::IndexPath> reloadIndexPaths);
    const std::vector<platform::IndexPath>& insertIndexPaths() const { return insertIndexPaths_; }
    const std::vector<platform::IndexPath>& deleteIndexPaths() const { return deleteIndexPaths_; }
    const std::vector<platform::IndexPath>& reloadIndexPaths() const { return reloadIndexPaths_; }
    bool hasChanges() const;
    // "<VLRecycleListDiffResult: 0x…; insert index paths: …; delete index paths: …; reload index paths: …".
    std::string description() const;

private:
    std::vector<platform::IndexPath> insertIndexPaths_;
    std::vector<platform::IndexPath> deleteIndexPaths_;
    std::vector<platform::IndexPath> reloadIndexPaths_;
};
