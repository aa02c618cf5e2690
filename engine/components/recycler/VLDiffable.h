#pragma once
// What a row must offer to be diffed by VLDiffUtil: an equality that the row itself answers (the row of
// the old list is asked about the row of the new one) and a hash that equal rows share, so that rows can
// be grouped before they are compared. Cells compare by identity; other adopters state their own rule.

#include <cstddef>

class VLDiffable {
public:
    virtual ~VLDiffable() = default;

    virtual bool vell_isEqualTo(const VLDiffable& other) const = 0;
    // Equal rows must answer the same number; unequal rows may.
    virtual size_t vell_hash() const = 0;
};
