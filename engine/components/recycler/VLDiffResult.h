#pragma once
// The edit script of a diff: positions of the new list that have no counterpart in the old one
// (inserts), positions of the old list that have none in the new one (deletes), and old positions
// replaced in place by a new value (updates, in the order the backtrack meets them: from the ends of the
// lists towards their starts). A result flagged tooLarge stands for a change that was too large to be
// worked out within the diff's memory limit: it has changes but no positions, and its users reload.

#include "engine/components/recycler/VLDiffUpdateIndex.h"

#include "platform/foundation/IndexSet.h"

#include <memory>
#include <string>
#include <vector>

class VLDiffResult {
public:
    VLDiffResult(platform::IndexSet inserts, platform::IndexSet deletes, std::vector<VLDiffUpdateIndex> updates);
    static std::shared_ptr<VLDiffResult> tooLargeResult();

    const platform::IndexSet& inserts() const { return inserts_; }
    const platform::IndexSet& deletes() const { return deletes_; }
    const std::vector<VLDiffUpdateIndex>& updates() const { return updates_; }
    bool tooLarge() const { return tooLarge_; }
    bool hasChanges() const;

    // "<VLDiffResult: 0x…; 2 inserts; 1 deletes; 0 updates", and "; too large" after a flagged one.
    std::string description() const;

private:
    platform::IndexSet inserts_;
    platform::IndexSet deletes_;
    std::vector<VLDiffUpdateIndex> updates_;
    bool tooLarge_ = false;
};
