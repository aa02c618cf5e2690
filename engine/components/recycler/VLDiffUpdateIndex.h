#pragma once
// One replacement of an edit script: the row at `oldIndex` of the old list is replaced in place by the
// row at `newIndex` of the new list.

#include <cstdint>

class VLDiffUpdateIndex {
public:
    VLDiffUpdateIndex(uint64_t oldIndex, uint64_t newIndex) : oldIndex_(oldIndex), newIndex_(newIndex) {}

    uint64_t oldIndex() const { return oldIndex_; }
    uint64_t newIndex() const { return newIndex_; }

    bool operator==(const VLDiffUpdateIndex&) const = default;

private:
    uint64_t oldIndex_;
    uint64_t newIndex_;
};
