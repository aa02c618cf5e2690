#pragma once
// The edit-distance core of VLDiffUtil: the minimal edit script between an old list of n rows and a new
// list of m rows, as the distance matrix D of (n + 1) × (m + 1) and its backtrack from (n, m) define it.
// D[i][j] is the distance between the first i old rows and the first j new rows (D[i][0] = i,
// D[0][j] = j; an equal pair takes the distance of the pair before it, any other cell one more than the
// smallest of its left, upper and diagonal neighbours). The backtrack takes at each step the first of:
// j = 0: delete; i = 0: insert; D[i][j] = D[i][j-1] + 1: insert; D[i][j] = D[i-1][j] + 1: delete;
// D[i][j] = D[i-1][j-1] + 1: update; otherwise the pair is equal and passed over.
//
// Two ways to the same script. The matrix holds every cell (time and memory n × m). The furthest-reach
// table holds, for each cost e up to d = D[n][m] and each diagonal k = j - i with |k| <= e, the furthest
// row whose distance is at most e: distances never fall along a diagonal and neighbours differ by at most
// one, so every comparison of the backtrack is a look-up in that table, and the backtrack never leaves
// the diagonals |k| <= d (time about n + d², memory about d²). A diagonal beyond the table reads as "more".
// An upper bound of d found first (from the rows that occur once in each list) lets the table keep only
// the diagonals a path within that bound can use, about half of them.
//
// Rows are given as class numbers (equal numbers: equal rows), or, for the matrix, as a comparator.
// Every method keeps within a memory budget in bytes and says when it could not.

#include "engine/components/recycler/VLDiffUpdateIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// What the backtrack does at one cell (the numbers of the system's matrix operation).
enum class VLDiffOperation {
    Nothing = 0, // an equal pair, passed over
    Update = 1,  // the old row is replaced by the new one
    Delete = 2,  // the old row goes
    Insert = 3,  // the new row comes
};

class VLDiffDistance {
public:
    enum class Method {
        Automatic,     // the table, or the matrix when that needs less memory
        Matrix,        // every cell
        FurthestReach, // the furthest row per cost and diagonal
    };

    // An edit script in backtrack order: every list from the ends of the lists towards their starts.
    struct Script {
        std::vector<uint64_t> inserts; // new positions, descending
        std::vector<uint64_t> deletes; // old positions, descending
        std::vector<VLDiffUpdateIndex> updates;
        bool complete = true; // false: the budget did not allow the exact script, and the lists are empty
    };

    // The distance matrix, one row per old position.
    class Matrix {
    public:
        Matrix(size_t oldCount, size_t newCount);
        int32_t at(size_t oldIndex, size_t newIndex) const { return cells_[oldIndex * columns_ + newIndex]; }
        int32_t& at(size_t oldIndex, size_t newIndex) { return cells_[oldIndex * columns_ + newIndex]; }

    private:
        size_t columns_;
        std::vector<int32_t> cells_;
    };

    static Script solve(std::span<const uint32_t> oldRows, std::span<const uint32_t> newRows, size_t budgetBytes,
                        Method method = Method::Automatic);
    // The matrix over a comparator, asked (old position, new position) once per pair.
    static Script solveMatrix(size_t oldCount, size_t newCount,
                              const std::function<bool(size_t oldIndex, size_t newIndex)>& equal, size_t budgetBytes);

    // The bytes the matrix of two lists takes (saturating).
    static size_t matrixBytes(size_t oldCount, size_t newCount);
    // The backtrack's decision at the cell (oldIndex, newIndex) of a filled matrix, by the rules above.
    static VLDiffOperation operationInMatrix(const Matrix& matrix, size_t newIndex, size_t oldIndex);
};
