#pragma once
// A sorted set of indexes kept as ranges (sections of a table, items to update). Indexes up to
// Range::kNotFound - 1 can be stored; kNotFound answers "none" for the first and last index.

#include "platform/foundation/Text.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

class IndexSet {
public:
    IndexSet() = default;
    IndexSet(std::initializer_list<size_t> indexes);
    static IndexSet withRange(Range range);

    void addIndex(size_t index) { addIndexes(Range{index, 1}); }
    void addIndexes(Range range);
    void addIndexes(const IndexSet& other);
    void removeIndex(size_t index) { removeIndexes(Range{index, 1}); }
    void removeIndexes(Range range);
    void removeAllIndexes() { ranges_.clear(); }
    // Moves every index at or above `index` by `delta`. A negative delta removes the indexes in the
    // |delta| slots just below `index`, which the shifted ones take over.
    void shiftIndexesStartingAtIndex(size_t index, long delta);

    bool containsIndex(size_t index) const;
    bool containsIndexes(Range range) const;
    size_t count() const;
    size_t firstIndex() const { return ranges_.empty() ? Range::kNotFound : ranges_.front().location; }
    size_t lastIndex() const { return ranges_.empty() ? Range::kNotFound : ranges_.back().end() - 1; }
    // The smallest index above / below `index`, or kNotFound.
    size_t indexGreaterThanIndex(size_t index) const;
    size_t indexLessThanIndex(size_t index) const;

    std::vector<size_t> indexes() const;
    const std::vector<Range>& ranges() const { return ranges_; }
    // Visits indexes in ascending order until the visitor sets `stop`.
    void enumerateIndexes(const std::function<void(size_t index, bool& stop)>& visitor, bool reverse = false) const;

    bool operator==(const IndexSet& other) const { return ranges_ == other.ranges_; }

private:
    std::vector<Range> ranges_; // sorted, not touching, none empty
};

} // namespace platform
