// The diff: the edit scripts of small lists, how plain values compare, agreement with the distance matrix
// and its backtrack (kept below as the reference) over every short list of three values, mixed numbers,
// texts and null, and seeded lists with repeats; long lists a few edits apart; the memory guard; objects.

#include "engine/components/recycler/VLDiffDistance.h"
#include "engine/components/recycler/VLDiffUtil.h"
#include "engine/components/recycler/VLDiffValue.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

using platform::Value;

namespace {

using Updates = std::vector<std::pair<uint64_t, uint64_t>>;

// A script as plain lists, for comparison and messages.
struct Answer {
    // Positions in the new list, ascending.
    std::vector<size_t> inserts;
    // Positions in the old list, ascending. They refer to the list before the edits, not to one
    // already partly changed.
    std::vector<size_t> deletes;
    Updates updates; // (old, new), in backtrack order
    // Compares the three lists member by member, order included; != follows from it.
    bool operator==(const Answer&) const = default;
};

// Lets gtest and the failure message further down print a script in readable form instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << "inserts {";
    for (size_t index : answer.inserts) {
        out << ' ' << index;
    }
    out << " } deletes {";
    for (size_t index : answer.deletes) {
        out << ' ' << index;
    }
    out << " } updates {";
    for (const auto& [from, to] : answer.updates) {
        out << " (" << from << ", " << to << ")";
    }
    return out << " }";
}

// The public result already gives its insert and delete positions in ascending order, so they are
// copied as they are.
Answer answerOf(const VLDiffResult& result) {
    Answer answer{result.inserts().indexes(), result.deletes().indexes(), {}};
    for (const VLDiffUpdateIndex& update : result.updates()) {
        answer.updates.emplace_back(update.oldIndex(), update.newIndex());
    }
    return answer;
}

Answer answerOf(const VLDiffDistance::Script& script) {
    Answer answer;
    // The solver lists its positions in backtrack order, from the end of the lists to the start.
    // Reading them in reverse gives the ascending order of Answer; the updates keep their order
    // because Answer holds them that way too.
    answer.inserts.assign(script.inserts.rbegin(), script.inserts.rend());
    answer.deletes.assign(script.deletes.rbegin(), script.deletes.rend());
    for (const VLDiffUpdateIndex& update : script.updates) {
        answer.updates.emplace_back(update.oldIndex(), update.newIndex());
    }
    return answer;
}

// The reference: the whole matrix of distances, filled row by row with the old row asked about the new
// one, and the backtrack from its far corner by the six rules in their order.
template <typename Equal> Answer reference(size_t n, size_t m, const Equal& equal) {
    // One row and one column more than the lists have, for the empty beginnings of each. The size
    // grows with the product of the lengths, so this reference suits lists of a few thousand rows
    // at most.
    std::vector<int32_t> cells((n + 1) * (m + 1));
    // d(i, j) is the least number of edits that turn the first i old rows into the first j new
    // ones.
    auto d = [&](size_t i, size_t j) -> int32_t& { return cells[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; ++i) {
        // With no new rows left, reaching the empty list takes i deletes.
        d(i, 0) = static_cast<int32_t>(i);
    }
    for (size_t j = 0; j <= m; ++j) {
        // From an empty old list, j inserts are needed.
        d(0, j) = static_cast<int32_t>(j);
    }
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            // An equal pair costs nothing beyond the diagonal cell. Otherwise it is one edit more
            // than the cheapest neighbour: left is an insert, up a delete, the diagonal an update.
            d(i, j) = equal(i - 1, j - 1) ? d(i - 1, j - 1) : 1 + std::min({d(i, j - 1), d(i - 1, j), d(i - 1, j - 1)});
        }
    }
    Answer answer;
    size_t i = n;
    size_t j = m;
    // Several scripts can have the same length, and the order of these tests picks one: insert,
    // then delete, then update, then a kept row. For "ab" to "ba" the far corner is 2 and its left
    // neighbour 1, so new row 1 is inserted; the next step keeps the "b", and old row 0 is
    // deleted. Changing the order changes the expected answers.
    while (i > 0 || j > 0) {
        if (j == 0) {
            answer.deletes.push_back(--i);
        } else if (i == 0) {
            answer.inserts.push_back(--j);
        } else if (d(i, j) == d(i, j - 1) + 1) {
            answer.inserts.push_back(--j);
        } else if (d(i, j) == d(i - 1, j) + 1) {
            answer.deletes.push_back(--i);
        } else if (d(i, j) == d(i - 1, j - 1) + 1) {
            answer.updates.emplace_back(i - 1, j - 1);
            --i;
            --j;
        } else {
            // None of the edits explains the distance, so the two rows are equal and both stay.
            --i;
            --j;
        }
    }
    // The backtrack runs from the end, so inserts and deletes are turned round. The updates are
    // not, in line with the answers they are compared with.
    std::reverse(answer.inserts.begin(), answer.inserts.end());
    std::reverse(answer.deletes.begin(), answer.deletes.end());
    return answer;
}

Answer referenceOf(const std::vector<Value>& newRows, const std::vector<Value>& oldRows) {
    // The argument order follows VLDiffUtil, new list first, while the matrix has old rows down
    // and new rows across, hence the exchange.
    return reference(oldRows.size(), newRows.size(),
                     [&](size_t i, size_t j) { return VLDiffValue::isEqualTo(oldRows[i], newRows[j]); });
}

// "abc" as the texts "a", "b", "c".
std::vector<Value> letters(const std::string& text) {
    std::vector<Value> rows;
    for (char letter : text) {
        rows.emplace_back(std::string(1, letter));
    }
    return rows;
}

// The bytes end at the first zero byte of the literal. As a row, such a value equals nothing, not
// even itself.
Value data(const char* bytes) {
    return Value::data(std::string_view(bytes));
}

TEST(DiffTest, SmallListsGiveTheMinimalScriptWithInsertsBeforeDeletesBeforeUpdates) {
    struct Case {
        const char* from;
        const char* to;
        Answer answer;
    };
    // Each answer reads inserts, deletes, updates. In "abc" to "cab" the "c" is not moved but
    // inserted at new 0 and deleted at old 2. "aa" to "a" deletes position 1 and keeps the first,
    // which pins down the choice among equal rows. "abc" to "xyz" lists its updates from the last
    // row to the first.
    const Case cases[] = {
        {"abc", "abc", {}},
        {"", "ab", {{0, 1}, {}, {}}},
        {"ab", "", {{}, {0, 1}, {}}},
        {"abc", "axc", {{}, {}, {{1, 1}}}},
        {"abc", "ac", {{}, {1}, {}}},
        {"abc", "abxc", {{2}, {}, {}}},
        {"ab", "ba", {{1}, {0}, {}}},
        {"abc", "cab", {{0}, {2}, {}}},
        {"abcd", "bcda", {{3}, {0}, {}}},
        {"aa", "a", {{}, {1}, {}}},
        {"a", "aa", {{1}, {}, {}}},
        {"abc", "xyz", {{}, {}, {{2, 2}, {1, 1}, {0, 0}}}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        auto result = VLDiffUtil::diffWithMinimumDistance(letters(c.to), letters(c.from));
        ASSERT_TRUE(result);
        EXPECT_EQ(answerOf(*result), c.answer);
        // The empty answer and hasChanges must agree, for two empty lists as well.
        EXPECT_EQ(result->hasChanges(), !(c.answer == Answer{}));
        EXPECT_FALSE(result->tooLarge());
    }
    auto result = VLDiffUtil::diffWithMinimumDistance(letters("ba"), letters("ab"));
    char address[32];
    // The description contains the address of the result itself, so the expected text has to be
    // built at run time.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(result.get()));
    EXPECT_EQ(result->description(), std::string("<VLDiffResult: ") + address + "; 1 inserts; 1 deletes; 0 updates");
}

TEST(DiffTest, PlainValuesCompareByTheirOwnRulesAndAHeldNonAdopterEqualsNothing) {
    // Data, dates and handles don't take part in the comparison. One of them anywhere inside a
    // container makes the whole container unequal, even to the very same instance.
    const Value withData = Value::array({1, data("x")});
    const Value withDate = Value::dictionary({{"when", Value::date(0)}});
    const Value handle = Value::handle(std::make_shared<int>(1), "Box");
    struct Case {
        const char* name;
        Value receiver;
        Value other;
        bool equal;
    };
    // The numbers are compared by value across types, so 1, 1.0 and true are equal, but a number
    // never equals its text in this table. Null equals null and neither 0 nor the empty text.
    const Case cases[] = {
        {"a number and its text", 1, "1", false},
        {"an integer and a double", 1, 1.0, true},
        {"true and 1", true, 1, true},
        {"false and 0.0", false, 0.0, true},
        {"2 and 2.5", 2, 2.5, false},
        {"texts", "1", "1", true},
        {"texts differ", "a", "A", false},
        {"keys in another order", Value::dictionary({{"a", 1}, {"b", "x"}}), Value::dictionary({{"b", "x"}, {"a", 1}}),
         true},
        {"one more key", Value::dictionary({{"a", 1}}), Value::dictionary({{"a", 1}, {"b", 2}}), false},
        {"another key", Value::dictionary({{"a", 1}}), Value::dictionary({{"b", 1}}), false},
        {"another value", Value::dictionary({{"a", 1}}), Value::dictionary({{"a", 2}}), false},
        {"nested lists", Value::array({Value::array({1, 2}), Value::array({"3", Value::null()})}),
         Value::array({Value::array({1.0, 2}), Value::array({"3", Value::null()})}), true},
        {"nested lists differ deep down", Value::array({Value::array({1, 2}), Value::array({3})}),
         Value::array({Value::array({1, 2}), Value::array({4})}), false},
        {"a list in another order", Value::array({1, 2}), Value::array({2, 1}), false},
        {"a list and a dictionary", Value::array(), Value::dictionary(), false},
        {"nested dictionaries",
         Value::dictionary({{"a", Value::array({1, Value::dictionary({{"b", Value::null()}})})}}),
         Value::dictionary({{"a", Value::array({1, Value::dictionary({{"b", Value::null()}})})}}), true},
        {"a list holding data, against itself", withData, withData, false},
        {"a list holding data, against a copy", withData, Value::array({1, data("x")}), false},
        {"a list holding data deeper down", Value::array({Value::array({data("x")})}),
         Value::array({Value::array({data("x")})}), false},
        {"a dictionary holding a date, against itself", withDate, withDate, false},
        {"data as a row, against itself", data("x"), data("x"), false},
        {"a handle as a row, against itself", handle, handle, false},
        {"null", Value::null(), Value::null(), true},
        {"null and 0", Value::null(), 0, false},
        {"null and the empty text", Value::null(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked both ways, because the answer must not depend on which side is the receiver.
        EXPECT_EQ(VLDiffValue::isEqualTo(c.receiver, c.other), c.equal);
        EXPECT_EQ(VLDiffValue::isEqualTo(c.other, c.receiver), c.equal);
        // The diff groups rows by hash first: equal rows must still meet, unequal ones stay apart.
        auto result = VLDiffUtil::diffWithMinimumDistance({c.other}, {c.receiver});
        // Two lists of one row each: equal rows give an empty script. For unequal ones a single
        // update is shorter than an insert with a delete, so the answer is (0, 0).
        EXPECT_EQ(answerOf(*result), (c.equal ? Answer{} : Answer{{}, {}, {{0, 0}}}));
        // Each row now occurs on both sides in crossed order, so equal rows have to be matched
        // among repeats and not just at the same position.
        auto repeated = VLDiffUtil::diffWithMinimumDistance({c.other, c.receiver}, {c.receiver, c.other});
        EXPECT_EQ(answerOf(*repeated), referenceOf({c.other, c.receiver}, {c.receiver, c.other}));
    }
}

// Equality as it reads member by member through copies (objectAtIndex, objectForKey): the rule that the
// comparison of rows in place must answer alike.
bool copiedMembersEqual(const Value& receiver, const Value& other) {
    if (receiver.isArray() && other.isArray()) {
        auto mine = receiver.asArray();
        auto theirs = other.asArray();
        if (mine->count() != theirs->count()) {
            return false;
        }
        for (size_t i = 0; i < theirs->count(); ++i) {
            const Value own = mine->objectAtIndex(i);
            const Value their = theirs->objectAtIndex(i);
            // The sides change places at every level, so a nested pair is asked from the other
            // side than its parents. Both members must also adopt the comparison; otherwise the
            // lists are unequal.
            if (!VLDiffValue::adopts(own) || !VLDiffValue::adopts(their) || !copiedMembersEqual(their, own)) {
                return false;
            }
        }
        return true;
    }
    if (receiver.isDictionary() && other.isDictionary()) {
        auto mine = receiver.asDictionary();
        auto theirs = other.asDictionary();
        // With equal counts, finding each key of one side in the other is enough: no key can then
        // be left over.
        if (mine->count() != theirs->count()) {
            return false;
        }
        for (const auto& [key, their] : theirs->allEntries()) {
            const Value own = mine->objectForKey(key);
            // Nil means that the key is missing on this side.
            if (own.isNil() || !VLDiffValue::adopts(own) || !VLDiffValue::adopts(their) ||
                !copiedMembersEqual(their, own)) {
                return false;
            }
        }
        return true;
    }
    // Here at most one side is a list and at most one a dictionary, so if either is a container
    // the pair is of different kinds.
    if (receiver.isContainer() || other.isContainer()) {
        return false;
    }
    // Plain values go to the function under test. This rule is therefore an independent check of
    // how containers are walked, not of how numbers and texts compare.
    return VLDiffValue::isEqualTo(receiver, other);
}

TEST(DiffTest, RowsComparedInPlaceAnswerAsMemberCopiesDo) {
    // A row with short and long texts, a number and a nested list. The id also decides the last
    // tag, so rows 1 and 2 differ on two levels.
    auto row = [](int id, const char* title) {
        return Value::dictionary({{"type", "a"},
                                  {"id", id},
                                  {"title", title},
                                  {"note", "a note longer than the short-text buffer"},
                                  {"tags", Value::array({"new", "sale", id % 2 == 0 ? "even" : "odd"})}});
    };
    // The same entries as row 1, set in the opposite order, which must not matter.
    Value reordered = Value::dictionary();
    for (const char* key : {"tags", "note", "title", "id", "type"}) {
        reordered.asDictionary()->setObject(row(1, "One")[key], key);
    }
    // Both directions give the same keys and numbers, so sized(17, false) and sized(17, true) must
    // be equal whatever order the entries are stored in.
    auto sized = [](int count, bool reversed) {
        Value dictionary = Value::dictionary();
        for (int i = 0; i < count; ++i) {
            const int k = reversed ? count - 1 - i : i;
            dictionary.asDictionary()->setObject(k, "k" + std::to_string(k));
        }
        return dictionary;
    };
    // One instance used as a row and twice inside a list, so that comparing a value with itself is
    // covered too.
    const Value shared = row(3, "Three");
    const Value values[] = {
        row(1, "One"),
        row(1, "One"),
        reordered,
        row(1, "One").deepImmutableCopy(),
        row(1, "Uno"),
        row(2, "One"),
        shared,
        Value::dictionary({{"type", "a"}, {"id", 1}, {"title", "One"}, {"note", "x"}, {"other", 1}}),
        Value::dictionary({{"id", 1}}),
        Value::dictionary({{"id", 1.0}}),
        Value::dictionary({{"di", 1}}),
        Value::dictionary({{"id", Value::null()}}),
        Value::dictionary(),
        // Both sides of the number of entries held in place.
        sized(16, false),
        sized(16, true),
        sized(17, false),
        sized(17, true),
        sized(40, false),
        sized(40, true),
        Value::array({shared, shared}),
        Value::array({Value::dictionary({{"a", Value::array()}}), Value::dictionary({{"a", Value::dictionary()}})}),
        Value::dictionary({{"when", Value::date(0)}}),
        Value::dictionary({{"id", 1}, {"deep", Value::array({Value::handle(std::make_shared<int>(1))})}}),
        Value::dictionary({{"id", 1}, {"inner", Value::dictionary({{"d", data("x")}})}}),
        "One",
        1,
        Value::null(),
    };
    size_t equalPairs = 0;
    for (const Value& receiver : values) {
        for (const Value& other : values) {
            const bool expected = copiedMembersEqual(receiver, other);
            EXPECT_EQ(VLDiffValue::isEqualTo(receiver, other), expected) << receiver.description() << "\nagainst\n"
                                                                         << other.description();
            // Counted so that the check after the loops can tell a useful table from one in which
            // hardly anything is equal.
            equalPairs += expected ? 1 : 0;
        }
    }
    // The values give at most one equal pair each against themselves, so a higher count has to
    // include pairs of different entries.
    EXPECT_GT(equalPairs, std::size(values)) << "the table holds equal pairs beyond each value against itself";
    // A comparison leaves both sides open to changes.
    Value mine = row(4, "Four");
    Value theirs = row(4, "Four");
    EXPECT_TRUE(VLDiffValue::isEqualTo(mine, theirs));
    // An error code of None shows that the container still accepts changes. The final comparison
    // then shows that nothing remembered from the first one hides them.
    EXPECT_EQ(mine.asDictionary()->setObject(5, "id"), platform::ContainerError::None);
    EXPECT_EQ(theirs.asDictionary()->removeObjectForKey("note"), platform::ContainerError::None);
    EXPECT_FALSE(VLDiffValue::isEqualTo(mine, theirs));
}

// Every list of up to `length` rows drawn from `count` values, as value numbers.
std::vector<std::vector<uint32_t>> everyList(uint32_t count, size_t length) {
    // Starts from the empty list. Each round extends the lists of the longest length so far by
    // every value, so lengths come out in ascending order: 1, 3, 9 and so on for three values. A
    // length above 0 needs a count of at least 1, or no list would ever grow.
    std::vector<std::vector<uint32_t>> lists{{}};
    for (size_t begin = 0; lists.back().size() < length;) {
        const size_t end = lists.size();
        for (size_t k = begin; k < end; ++k) {
            for (uint32_t value = 0; value < count; ++value) {
                // A copy and not a reference, because push_back may move the storage of `lists`.
                std::vector<uint32_t> longer = lists[k];
                longer.push_back(value);
                lists.push_back(std::move(longer));
            }
        }
        begin = end;
    }
    return lists;
}

// Whether the values of a pair of lists first appear (old list first) in the order 0, 1, 2: every other
// pair is one of these with its values renamed, which changes nothing for a diff that only compares them.
bool inFirstSeenOrder(const std::vector<uint32_t>& from, const std::vector<uint32_t>& to) {
    // The number of different values met so far, which is also the next new value allowed. Old {0,
    // 1} with new {1, 2} passes; old {1} fails at once, because 0 has not appeared.
    uint32_t seen = 0;
    for (const auto* list : {&from, &to}) {
        for (uint32_t value : *list) {
            if (value > seen) {
                return false;
            }
            seen += value == seen ? 1 : 0;
        }
    }
    return true;
}

TEST(DiffTest, BothFormsAgreeWithTheMatrixOnEveryPairOfShortListsOverThreeValues) {
    const auto lists = everyList(3, 6);
    // 1 + 3 + 9 + 27 + 81 + 243 + 729 lists of zero to six rows.
    ASSERT_EQ(lists.size(), 1093u);
    size_t pairs = 0;
    for (const auto& from : lists) {
        for (const auto& to : lists) {
            if (!inFirstSeenOrder(from, to)) {
                continue;
            }
            const Answer expected =
                reference(from.size(), to.size(), [&](size_t i, size_t j) { return from[i] == to[j]; });
            // Both methods must give the same script and not merely one of the same length, so a
            // caller can't notice which of them ran.
            for (auto method : {VLDiffDistance::Method::FurthestReach, VLDiffDistance::Method::Matrix}) {
                const VLDiffDistance::Script script = VLDiffDistance::solve(from, to, size_t{1} << 20, method);
                ASSERT_TRUE(script.complete);
                // Compared by hand and left at the first mismatch: with this many pairs, one
                // mistake would otherwise fill the log.
                if (answerOf(script) != expected) {
                    ADD_FAILURE() << "method " << static_cast<int>(method) << ", " << from.size() << " rows to "
                                  << to.size() << ": " << answerOf(script) << ", expected " << expected;
                    return;
                }
            }
            ++pairs;
        }
    }
    // Of the 1093² pairs, those with their values in first-seen order: one per renaming class.
    EXPECT_GT(pairs, 1093u * 1093u / 6);
    // And through the values themselves, for the lists of up to four rows.
    const auto values = letters("abc");
    auto rows = [&](const std::vector<uint32_t>& list) {
        std::vector<Value> out;
        for (uint32_t value : list) {
            out.push_back(values[value]);
        }
        return out;
    };
    // 121 lists on each side. They aren't filtered, since the values now go through hashing, where
    // renaming them could matter.
    for (const auto& from : everyList(3, 4)) {
        for (const auto& to : everyList(3, 4)) {
            const auto oldRows = rows(from);
            const auto newRows = rows(to);
            ASSERT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(newRows, oldRows)), referenceOf(newRows, oldRows));
        }
    }
}

TEST(DiffTest, NumbersTextsAndNullAgreeWithTheMatrix) {
    // The first three are equal to one another although their types differ, while "1" and null
    // stand apart. Five values thus make three groups, and rows of different types have to be
    // matched as equal. Lists of up to three rows give 156 on each side.
    const std::vector<Value> values = {1, 1.0, true, "1", Value::null()};
    for (const auto& from : everyList(5, 3)) {
        for (const auto& to : everyList(5, 3)) {
            std::vector<Value> oldRows, newRows;
            for (uint32_t value : from) {
                oldRows.push_back(values[value]);
            }
            for (uint32_t value : to) {
                newRows.push_back(values[value]);
            }
            ASSERT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(newRows, oldRows)), referenceOf(newRows, oldRows));
        }
    }
}

// A deterministic generator (the standard distributions differ between libraries).
class Seeded {
public:
    explicit Seeded(uint32_t seed) : engine_(seed) {}
    // The engine's sequence is fixed by the C++ standard, so the remainder gives the same rows on
    // every platform. A bound of 0 gives 0 instead of dividing by zero.
    size_t below(size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

private:
    std::mt19937 engine_;
};

TEST(DiffTest, SeededListsWithChurnAndRepeatsAgreeWithTheMatrix) {
    struct Case {
        size_t rows;
        unsigned churnPercent;
        size_t alphabet; // 0: every row its own text
    };
    // Without an alphabet the texts are unique and matches are unambiguous; with two to five texts
    // repeats are everywhere and the tie rules decide. The small sizes cover lists with no edit or
    // a single one.
    const Case cases[] = {
        {0, 0, 0},     {1, 0, 0},     {1, 50, 0},    {2, 50, 2},    {10, 50, 3},  {100, 0, 0},
        {100, 10, 0},  {100, 50, 2},  {500, 5, 0},   {500, 25, 4},  {500, 50, 0}, {2000, 0, 0},
        {2000, 10, 0}, {2000, 50, 0}, {2000, 25, 5}, {2000, 50, 3},
    };
    // One generator runs through all cases, so the lists of a case depend on those before it:
    // adding or reordering cases changes the later ones.
    Seeded seeded(20240611);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.churnPercent) + " % churn, alphabet " +
                     std::to_string(c.alphabet));
        // Numbers the rows of a case without an alphabet. It runs on through the edits, so a
        // replacement or an insert brings a text not used before.
        size_t fresh = 0;
        auto row = [&]() -> Value {
            // Now and then a row that equals nothing, not even itself.
            if (seeded.below(50) == 0) {
                return Value::array({data("blob")});
            }
            return c.alphabet ? Value("v" + std::to_string(seeded.below(c.alphabet)))
                              : Value("r" + std::to_string(fresh++));
        };
        std::vector<Value> oldRows;
        for (size_t i = 0; i < c.rows; ++i) {
            oldRows.push_back(row());
        }
        std::vector<Value> newRows = oldRows;
        // Whole edits, rounded down: 1 row at 50 % gets none, 500 rows at 5 % get 25.
        const size_t edits = c.rows * c.churnPercent / 100;
        for (size_t k = 0; k < edits; ++k) {
            // 0 deletes, 1 replaces and 2 inserts. On an empty list the first two also insert, as
            // there is no row to pick.
            const size_t kind = seeded.below(3);
            if (kind == 0 && !newRows.empty()) {
                newRows.erase(newRows.begin() + static_cast<long>(seeded.below(newRows.size())));
            } else if (kind == 1 && !newRows.empty()) {
                newRows[seeded.below(newRows.size())] = row();
            } else {
                // One position more than there are rows, so that a row can also go after the last.
                newRows.insert(newRows.begin() + static_cast<long>(seeded.below(newRows.size() + 1)), row());
            }
        }
        const Answer expected = referenceOf(newRows, oldRows);
        EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(newRows, oldRows)), expected);
        // The way back gets its own reference, because the tie rules are not symmetric. "ab" to
        // "ba" inserts 1 and deletes 0, and so does "ba" to "ab", where a mirrored script would
        // insert 0 and delete 1.
        EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(oldRows, newRows)), referenceOf(oldRows, newRows));
        // Against an empty list either way.
        EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance({}, oldRows)), referenceOf({}, oldRows));
        EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(newRows, {})), referenceOf(newRows, {}));
    }
}

TEST(DiffTest, RowsThatKeepTheirHashesDiffAsFreshCopiesOfThemDo) {
    // Page rows, hashed by earlier diffs (as a list's rows are by the diff before), some of them then
    // changed in place: the diff must answer as it does over fresh copies, which keep nothing, and as
    // the matrix does.
    auto row = [](int id, const std::string& title) {
        return Value::dictionary({{"type", "a"},
                                  {"id", id},
                                  {"title", title},
                                  {"tags", Value::array({"new", "tag" + std::to_string(id % 3)})}});
    };
    using Rows = std::vector<Value>;
    struct Case {
        const char* name;
        std::function<Rows(const Rows&)> next;               // the new list, sharing the old rows it keeps
        std::function<void(const Rows&, const Rows&)> after; // changes in place once both are hashed
    };
    auto none = [](const Rows&, const Rows&) {};
    // In the first five cases the lists differ before they are hashed. In the last three, `after`
    // changes rows that earlier diffs have already seen, where a hash kept too long would give an
    // old answer.
    const Case cases[] = {
        {"inserts",
         [&](const Rows& old) {
             Rows rows = old;
             rows.insert(rows.begin() + 3, row(100, "New"));
             rows.insert(rows.end(), row(101, "Last"));
             return rows;
         },
         none},
        {"deletes",
         [](const Rows& old) {
             Rows rows = old;
             // The later rows go first, so that erasing the front row does not shift the positions
             // meant here.
             rows.erase(rows.begin() + 10, rows.begin() + 13);
             rows.erase(rows.begin());
             return rows;
         },
         none},
        {"moves",
         [](const Rows& old) {
             Rows rows = old;
             // Takes the row at 5 to position 29 and moves the rows from 6 to 29 down by one.
             std::rotate(rows.begin() + 5, rows.begin() + 6, rows.begin() + 30);
             return rows;
         },
         none},
        {"rows changed by new copies",
         [&](const Rows& old) {
             Rows rows = old;
             // Row 7 differs in its title and must be reported. Row 8 is a new copy with the same
             // content and must still count as kept.
             rows[7] = row(7, "Changed");
             rows[8] = old[8].deepMutableCopy();
             return rows;
         },
         none},
        {"duplicates",
         [](const Rows& old) {
             Rows rows = old;
             // Old row 2 is now in the list twice as one instance, row 4 is repeated as a separate
             // copy, and row 0 comes again at the end.
             rows.insert(rows.begin() + 2, old[2]);
             rows.insert(rows.begin() + 20, old[4].deepMutableCopy());
             rows.push_back(old[0]);
             return rows;
         },
         none},
        {"old rows changed in place after their copies were hashed",
         [](const Rows& old) {
             Rows rows;
             for (const Value& r : old) {
                 // Deep copies, so that the later changes to the old rows do not reach the new
                 // ones.
                 rows.push_back(r.deepMutableCopy());
             }
             return rows;
         },
         [](const Rows& old, const Rows&) {
             // Three depths of change: a member replaced, an element inside a nested list
             // replaced, and a member removed. The second leaves the row's own entries untouched,
             // so a hash kept for the row has to notice a change further down.
             old[3].asDictionary()->setObject("Changed", "title");
             old[9]["tags"].asArray()->replaceObjectAtIndex(1, "other");
             old[12].asDictionary()->removeObjectForKey("tags");
         }},
        {"new rows changed in place, a nested member back as it was",
         [](const Rows& old) {
             Rows rows;
             for (const Value& r : old) {
                 rows.push_back(r.deepMutableCopy());
             }
             return rows;
         },
         [](const Rows&, const Rows& rows) {
             // Row 5 ends up different. Row 6 gets the same addition and loses it again, so it
             // must be equal to its old row once more.
             rows[5]["tags"].asArray()->addObject("more");
             rows[6]["tags"].asArray()->addObject("more");
             rows[6]["tags"].asArray()->removeLastObject();
         }},
        {"shared rows given a member without a hash", [](const Rows& old) { return old; },
         [](const Rows& old, const Rows&) {
             // Both lists hold these very rows. With data or a date inside they equal nothing, not
             // even themselves, so rows that were kept before must now be reported.
             old[4]["tags"].asArray()->addObject(data("blob"));
             old[5].asDictionary()->setObject(Value::date(0), "when");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows oldRows;
        for (int i = 0; i < 40; ++i) {
            // Titles repeat from row 25 on, but the id keeps the 40 rows distinct.
            oldRows.push_back(row(i, "Title " + std::to_string(i % 25)));
        }
        const Rows newRows = c.next(oldRows);
        // Hashed as the diffs before this one hash them.
        VLDiffUtil::diffWithMinimumDistance(oldRows, {});
        VLDiffUtil::diffWithMinimumDistance(newRows, oldRows);
        // Has to come after the two diffs above: a change made earlier would already be part of
        // the first hashing and would test nothing.
        c.after(oldRows, newRows);
        auto fresh = [](const Rows& rows) {
            Rows copies;
            for (const Value& r : rows) {
                // A row shared by both lists becomes two separate copies here, so the comparison
                // can rely neither on identity nor on anything remembered.
                copies.push_back(r.deepMutableCopy());
            }
            return copies;
        };
        const Answer answer = answerOf(*VLDiffUtil::diffWithMinimumDistance(newRows, oldRows));
        EXPECT_EQ(answer, answerOf(*VLDiffUtil::diffWithMinimumDistance(fresh(newRows), fresh(oldRows))));
        EXPECT_EQ(answer, referenceOf(newRows, oldRows));
        EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(oldRows, newRows)), referenceOf(oldRows, newRows));
    }
}

TEST(DiffTest, LongListsAFewEditsApartAreAnsweredExactlyWithoutTheMatrix) {
    // 50,000 rows each (a matrix of 10 GB); 20 edits, each far from the others, so that the script is the
    // edits themselves.
    constexpr size_t kRows = 50000;
    std::vector<Value> oldRows;
    for (size_t i = 0; i < kRows; ++i) {
        oldRows.emplace_back("row " + std::to_string(i));
    }
    std::vector<Value> newRows;
    Answer expected;
    for (size_t i = 0; i < kRows; ++i) {
        // Blocks of 2,500 rows, numbered 0 to 19. The row at offset 1234 of each block is the one
        // that gets an edit.
        const size_t slot = i / 2500;
        if (i % 2500 != 1234) {
            newRows.push_back(oldRows[i]);
            continue;
        }
        // Blocks 0, 3 and so on to 18 give seven deletes, blocks 1 to 19 seven replacements and
        // blocks 2 to 17 six inserts: 20 edits.
        switch (slot % 3) {
        case 0: // deleted
            expected.deletes.push_back(i);
            break;
        case 1: // replaced
            // Read before the row is added, the size of the new list is the row's new position.
            // After the delete at 1234, old row 3734 is replaced at new 3733.
            expected.updates.emplace_back(i, newRows.size());
            newRows.emplace_back("replaced " + std::to_string(i));
            break;
        default: // a row inserted before it
            // The new row takes this position and the old row follows it. Old row 6234 has the
            // insert at 6233 and comes back to 6234 itself.
            expected.inserts.push_back(newRows.size());
            newRows.emplace_back("inserted " + std::to_string(i));
            newRows.push_back(oldRows[i]);
            break;
        }
    }
    // Collected from front to back, while the diff reports its updates from the end.
    std::reverse(expected.updates.begin(), expected.updates.end());
    ASSERT_EQ(expected.inserts.size() + expected.deletes.size() + expected.updates.size(), 20u);
    vltest::LogCapture log;
    auto result = VLDiffUtil::diffWithMinimumDistance(newRows, oldRows);
    EXPECT_FALSE(result->tooLarge());
    EXPECT_EQ(answerOf(*result), expected);
    // The memory warning is the sign of a diff given up, so a quiet log confirms that this one was
    // really solved.
    EXPECT_TRUE(log.lines().empty());
}

TEST(DiffTest, ADiffBeyondTheMemoryLimitIsAChangeWithoutPositionsAndAWarning) {
    // 10,000 rows replaced by 10,000 others: a distance of 10,000, beyond both forms within 64 MB.
    std::vector<Value> oldRows, newRows;
    for (size_t i = 0; i < 10000; ++i) {
        oldRows.emplace_back("old " + std::to_string(i));
        newRows.emplace_back("new " + std::to_string(i));
    }
    // One new row fewer, so that the two counts in the warning differ and an exchange of new and
    // old would show.
    newRows.pop_back();
    vltest::LogCapture log;
    auto result = VLDiffUtil::diffWithMinimumDistance(newRows, oldRows);
    EXPECT_TRUE(result->tooLarge());
    EXPECT_TRUE(result->hasChanges());
    // The result says that something changed but names no position, so a caller has to look at
    // tooLarge before relying on the lists.
    EXPECT_EQ(answerOf(*result), Answer{});
    EXPECT_TRUE(log.contains("9999 new and 10000 old rows")) << (log.lines().empty() ? "" : log.lines().front());
    EXPECT_NE(result->description().find("; too large"), std::string::npos);

    // A list against an empty one is answered whatever its size.
    log.clear();
    std::vector<Value> many(300000, Value("same"));
    auto cleared = VLDiffUtil::diffWithMinimumDistance({}, many);
    EXPECT_FALSE(cleared->tooLarge());
    // One range from position 0 with length 300,000, not 300,000 separate entries.
    EXPECT_EQ(cleared->deletes().ranges(), (std::vector<platform::Range>{{0, 300000}}));
    EXPECT_EQ(cleared->inserts().count(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

// Objects: one compares by identity (as cells do), another by a key and notes which side was asked.
class Row : public VLDiffable {
public:
    // `asked` belongs to the test and is shared by its rows. It must outlive them, since the rows
    // keep just the pointer.
    Row(int key, char side, std::vector<std::string>* asked) : key(key), side(side), asked_(asked) {}
    bool vell_isEqualTo(const VLDiffable& other) const override {
        auto row = dynamic_cast<const Row*>(&other);
        // Three characters: the side asked, a question mark and the side asked about, such as
        // "o?n" for an old row asked about a new one. An object of another class is noted as "-".
        asked_->push_back(std::string{side, '?', row ? row->side : '-'});
        return row && row->key == key;
    }
    size_t vell_hash() const override { return 7; } // every row meets every other
    const int key;
    const char side;

private:
    std::vector<std::string>* asked_;
};

class Cell : public VLDiffable {
public:
    bool vell_isEqualTo(const VLDiffable& other) const override { return &other == this; }
    // Built from the address, in step with the comparison: the same object gives the same hash, as
    // grouping by hash requires.
    size_t vell_hash() const override { return std::hash<const void*>{}(this); }
};

TEST(DiffTest, ObjectsAnswerForThemselvesAndTheOldRowIsAskedAboutTheNewOne) {
    auto a = std::make_shared<Cell>(), b = std::make_shared<Cell>(), c = std::make_shared<Cell>();
    // From a, b, c to b, c, a: two cells stay, and the first is told as deleted at 0 and inserted
    // at 2, because a move is not an edit of its own.
    auto cells = VLDiffUtil::diffWithMinimumDistance(std::vector{b, c, a}, std::vector{a, b, c});
    EXPECT_EQ(answerOf(*cells), (Answer{{2}, {0}, {}}));
    // A missing object equals nothing, not even another missing one.
    std::vector<const VLDiffable*> withGap = {a.get(), nullptr};
    // The object at 0 meets itself and stays; the gap at 1 is told as an update although it is
    // null on both sides.
    EXPECT_EQ(answerOf(*VLDiffUtil::diffWithMinimumDistance(withGap, withGap)), (Answer{{}, {}, {{1, 1}}}));

    std::vector<std::string> asked;
    std::vector<std::shared_ptr<Row>> oldRows, newRows;
    // Key 2 occurs twice among the old rows and key 4 twice among the new ones. With the same hash
    // for every row, nothing but vell_isEqualTo can tell them apart.
    for (int key : {1, 2, 3, 2}) {
        oldRows.push_back(std::make_shared<Row>(key, 'o', &asked));
    }
    for (int key : {2, 4, 1, 4}) {
        newRows.push_back(std::make_shared<Row>(key, 'n', &asked));
    }
    auto keyed = VLDiffUtil::diffWithMinimumDistance(newRows, oldRows);
    EXPECT_EQ(answerOf(*keyed),
              reference(4, 4, [&](size_t i, size_t j) { return oldRows[i]->key == newRows[j]->key; }));
    // Shows that rows were asked at all; without it the next check would also pass on an empty
    // list of notes.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "o?n"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "n?o"), asked.end()) << "a new row was asked about an old one";
}

} // namespace
