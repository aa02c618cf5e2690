#pragma once
// One batch of changes to a list of sections of items (a table's rows, a collection view's items), and
// its check against the item counts before the batch and the data source's counts after it. Deletes,
// reloads and move sources name positions before the batch; inserts and move destinations name
// positions after it. A batch that agrees with the counts gives a plan: where every old section and item
// goes, so that its owner builds its new model from it and keeps its shown views at their new places.
//
// Refused: a count that does not add up (sections: old − deleted + inserted; each kept section: old −
// deleted + inserted ± moved items), a position out of range, one old position deleted, reloaded or moved
// twice, one new position inserted or moved into twice, and an item change inside a section that the
// batch inserts, deletes or reloads.

#include "platform/foundation/IndexPath.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class BatchUpdate {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The words of the owner's refusal messages ("row", "rows", "table").
    struct Nouns {
        std::string item;
        std::string items;
        std::string owner;
    };

    // Where an item of a kept section comes from: an old position (kept or moved in), or none (inserted).
    // A reloaded item keeps its old position and is new all the same.
    struct Source {
        size_t section = kNone;
        size_t item = kNone;
        bool reloaded = false;
        bool isInserted() const { return section == kNone; }
    };

    // What a batch that agrees with the counts does. Sections are new positions unless named old.
    class Plan {
    public:
        size_t sectionsAfter() const { return itemsAfter_.size(); }
        const std::vector<size_t>& itemCountsAfter() const { return itemsAfter_; }
        // The old section a new one continues (a reloaded one included); kNone for an inserted one.
        size_t oldSection(size_t section) const;
        // Where an old section goes; kNone for a deleted one.
        size_t newSection(size_t oldSection) const;
        // Inserted or reloaded: everything in it is new.
        bool isFresh(size_t section) const;
        // Kept with all its items where they were, none inserted, moved, deleted or reloaded.
        bool isUntouched(size_t section) const;
        // Where an old item goes; none when it is deleted or reloaded, or its section is.
        std::optional<IndexPath> newIndexPath(const IndexPath& oldPath) const;
        // For a section that is not fresh: the source of each of its items after the batch, in order.
        std::vector<Source> sources(size_t section) const;

    private:
        friend class BatchUpdate;

        std::vector<size_t> itemsAfter_;
        std::vector<size_t> sectionSource_; // per new section
        std::vector<size_t> sectionTarget_; // per old section
        std::vector<char> sectionReloaded_; // per old section
        // Per old section: the items that leave it (deleted or moved out) and those reloaded in place.
        std::map<size_t, std::vector<size_t>> leaving_;
        std::map<size_t, std::set<size_t>> reloaded_;
        // Per new section: the items that come into it, each with its old path (an empty one when inserted).
        std::map<size_t, std::map<size_t, IndexPath>> coming_;
        std::map<IndexPath, IndexPath> moved_;
    };

    std::vector<size_t> insertedSections, deletedSections, reloadedSections;
    std::vector<std::pair<size_t, size_t>> movedSections;
    std::vector<IndexPath> insertedItems, deletedItems, reloadedItems;
    std::vector<std::pair<IndexPath, IndexPath>> movedItems;

    bool empty() const;

    // Checks the batch against the counts before it (one per section) and the data source's counts after
    // it (`itemsAfter` is asked once per new section, in order, until a count disagrees). Answers the
    // refusal ("Invalid update: …"), or none with `plan` filled in.
    std::optional<std::string> check(Plan& plan, const std::vector<size_t>& itemsBefore, size_t sectionsAfter,
                                     const std::function<size_t(size_t section)>& itemsAfter, const Nouns& nouns) const;
};

} // namespace platform
