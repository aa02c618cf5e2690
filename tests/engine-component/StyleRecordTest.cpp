// The typed style record against the plain dictionary it stands in for: the same answers by name for every
// known key and for others, the same order, the same results of changes and refusals; the indexed reads
// of the component base; and components initialised from a record against the same styles in a plain
// dictionary.
#include "tests/engine-component/ComponentProbe.h"

#include "engine/component/base/VLStyleRecord.h"
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace comptest {
namespace {

using platform::ContainerError;
using platform::Value;

using Entries = std::vector<std::pair<std::string, Value>>;

// The names come out in enum order, so position i in the result is the name of VLStyleKey i. The
// tests below lean on that when they place known keys at chosen positions in an entry list.
std::vector<std::string> knownNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < VLStyleRecord::kKnownKeyCount; ++i) {
        names.emplace_back(VLStyleRecord::nameOf(static_cast<VLStyleKey>(i)));
    }
    return names;
}

// Names no known key has, some close to known ones.
const std::vector<std::string> kOtherNames = {
    "cursor", "color:active", "borderFoo", "Width", "width ", "", "background-color", "vellDarkSchemeBorderX",
};

// What storing the entries one by one into the plain dictionary gives.
Value plainOf(const Entries& entries) {
    // The expected side of the comparisons is built here by repeated setObject calls, so it holds
    // whatever storing in order produces. It stays mutable, which lets the tests apply later
    // changes to it next to the record.
    Value dictionary = Value::dictionary();
    for (const auto& [key, value] : entries) {
        // A nil entry is passed over, so it neither adds its key nor clears a value stored
        // earlier. {width 1, height nil, left 2} gives two keys, and a record made from the same
        // list has to match that.
        if (!value.isNil()) {
            dictionary.asDictionary()->setObject(value, key);
        }
    }
    return dictionary;
}

// Every read of the dictionary interface, by every name the test knows of.
void expectSameReads(const Value& record, const Value& plain, const std::string& label) {
    const auto r = record.asDictionary();
    const auto p = plain.asDictionary();
    // A fatal failure here or at the size check below leaves this helper alone; the calling test
    // carries on with its next case.
    ASSERT_TRUE(r && p) << label;
    EXPECT_EQ(r->count(), p->count()) << label;
    EXPECT_EQ(r->allKeys(), p->allKeys()) << label;
    EXPECT_EQ(r->allValues(), p->allValues()) << label;
    const auto re = r->allEntries();
    const auto pe = p->allEntries();
    // The loop below indexes both lists with the same i, so their lengths have to agree before it
    // starts.
    ASSERT_EQ(re.size(), pe.size()) << label;
    for (size_t i = 0; i < re.size(); ++i) {
        EXPECT_EQ(re[i].first, pe[i].first) << label << " entry " << i;
        // Both sides were filled from the same entries, so the stored value itself is expected
        // back and not merely one that compares equal.
        EXPECT_TRUE(re[i].second.isIdentical(pe[i].second)) << label << " entry " << i;
    }
    std::vector<std::string> names = knownNames();
    names.insert(names.end(), kOtherNames.begin(), kOtherNames.end());
    // Names that are absent from the dictionary are read as well, so a lookup that misses has to
    // give the same kind on both sides. kOtherNames brings in near misses such as "Width" and
    // "width ", which must not be taken for "width".
    for (const auto& name : names) {
        const Value fromRecord = record[name];
        const Value fromPlain = plain[name];
        EXPECT_EQ(fromRecord.kind(), fromPlain.kind()) << label << " " << name;
        EXPECT_TRUE(fromRecord.isIdentical(fromPlain)) << label << " " << name;
    }
    EXPECT_EQ(record.description(), plain.description()) << label;
    // The plain side is mutable while the record may be either, so this equality has to hold
    // whatever the mutability of the two.
    EXPECT_TRUE(record == plain) << label;
    EXPECT_EQ(record.copy(), plain.copy()) << label;
    EXPECT_EQ(record.mutableCopy().asDictionary()->allKeys(), plain.mutableCopy().asDictionary()->allKeys()) << label;
    // A walk that stops half-way sees the same first half.
    auto walk = [](const std::shared_ptr<platform::Dictionary>& dictionary) {
        std::vector<std::string> seen;
        // With five entries half is 2 and the walk stops after the second key. With one entry half
        // is 0, yet that key is still recorded because stop is decided after the push. With no
        // entries the callback does not run and the list stays empty.
        const size_t half = dictionary->count() / 2;
        dictionary->enumerateKeysAndObjects([&](const std::string& key, const Value&, bool& stop) {
            seen.push_back(key);
            // The flag is written on each call, false as well as true, so the walk's length
            // depends on the count of keys seen and not on what the flag held before.
            stop = seen.size() >= half;
        });
        return seen;
    };
    EXPECT_EQ(walk(r), walk(p)) << label;
}

// Every known key with values of each kind in turn, other keys among them, and repeated keys whose later
// value replaces the earlier one in its place.
Entries mixedEntries() {
    // Seven kinds are dealt out by index modulo 7: known key 0 gets "12px", key 4 the null value,
    // and key 7 starts over with "12px". Null is a stored value here, unlike the nil entry at the
    // end of the list.
    const std::vector<Value> kinds = {Value("12px"),
                                      Value(3),
                                      Value(2.5),
                                      Value(true),
                                      Value::null(),
                                      Value::array({1, "a"}),
                                      Value::dictionary({{"k", "v"}})};
    Entries entries;
    const auto names = knownNames();
    for (size_t i = 0; i < names.size(); ++i) {
        entries.emplace_back(names[i], kinds[i % kinds.size()]);
        // One other key follows every ninth known key, so the two sorts are interleaved and not
        // grouped. Index 0 brings "cursor" and index 9 "color:active"; the eight names would start
        // over at index 72, where a repeat replaces the earlier value.
        if (i % 9 == 0) {
            entries.emplace_back(kOtherNames[(i / 9) % kOtherNames.size()], Value(static_cast<int>(i)));
        }
    }
    // Both keys are already in the list by now: "width" as a known key, "cursor" with the number 0
    // from the first round. One repeat of each sort is therefore certain, and each has to keep its
    // first place in the order.
    entries.emplace_back("width", Value("replaced"));
    entries.emplace_back("cursor", Value("replaced too"));
    // A nil at the end must leave the dictionary as it was, including a value stored earlier under
    // the same name.
    entries.emplace_back("left", Value());
    return entries;
}

// Each entry list is made into a record twice, once per mutability, and compared with plainOf of
// the same list through the full set of reads. The label carries both the case and the mutability,
// so a failure points at one combination.
TEST(StyleRecordTest, AnswersWhatThePlainDictionaryAnswersForEveryKnownKeyAndOthers) {
    struct Case {
        const char* name;
        Entries entries;
    } cases[] = {
        {"empty", {}},
        {"known keys only", {{"width", "100"}, {"backgroundColor", "#fff"}, {"borderTopWidth", 2.0}}},
        {"other keys only", {{"cursor", "pointer"}, {"color:active", "#f00"}}},
        {"every key, each kind, repeats", mixedEntries()},
    };
    for (const auto& c : cases) {
        for (bool isMutable : {false, true}) {
            const Value record = VLStyleRecord::make(c.entries, isMutable);
            const std::string label = std::string(c.name) + (isMutable ? " (mutable)" : " (immutable)");
            EXPECT_EQ(record.asDictionary()->isMutable(), isMutable) << label;
            expectSameReads(record, plainOf(c.entries), label);
            // A record's immutable snapshot is the record itself, as for the plain immutable dictionary.
            if (!isMutable) {
                // Identity is asked for and not just equality, so copying an immutable record must
                // not build a second one. Mutable records are left out, since a snapshot of one
                // has to stand apart from later changes.
                EXPECT_TRUE(record.copy().isIdentical(record)) << label;
            }
        }
    }
}

// The same list of changes is played on a record and on a plain dictionary, comparing the returned
// error and then the whole readable state after each step. It is then played on an immutable
// record, and last a change is tried from inside a walk.
TEST(StyleRecordTest, ChangesGiveThePlainDictionarysResultsAndRefusals) {
    using Change = std::function<ContainerError(platform::Dictionary&)>;
    // The order matters, because each step works on what the steps before it left:
    // "backgroundColor" is removed and later added again, and "other3" exists only after the
    // twenty additions. A step inserted or moved changes what the later ones exercise. In the run
    // on mixedEntries every known name is present from the start, so a step labelled as an add can
    // turn out to be a replacement there.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"add a known key", [](auto& d) { return d.setObject(Value("1"), "height"); }},
        {"add another key", [](auto& d) { return d.setObject(Value("2"), "cursor2"); }},
        {"replace a known key", [](auto& d) { return d.setObject(Value(7), "width"); }},
        {"replace another key", [](auto& d) { return d.setObject(Value(8), "cursor"); }},
        {"a nil value", [](auto& d) { return d.setObject(Value(), "opacity"); }},
        {"remove a known key in the middle", [](auto& d) { return d.removeObjectForKey("backgroundColor"); }},
        {"remove another key", [](auto& d) { return d.removeObjectForKey("cursor"); }},
        {"remove an absent key", [](auto& d) { return d.removeObjectForKey("borderRadius"); }},
        {"subscript nil removes", [](auto& d) { return d.setObjectForKeyedSubscript(Value(), "width"); }},
        {"subscript stores", [](auto& d) { return d.setObjectForKeyedSubscript(Value("x"), "borderColor"); }},
        {"add a known key after removals", [](auto& d) { return d.setObject(Value("9"), "backgroundColor"); }},
        {"add twenty other keys",
         [](auto& d) {
             // One step yields one error, so the result of the last addition stands for the
             // twenty. The stored outcome of all of them is covered by the reads that follow the
             // step.
             ContainerError last = ContainerError::None;
             for (int i = 0; i < 20; ++i) {
                 last = d.setObject(Value(i), "other" + std::to_string(i));
             }
             return last;
         }},
        {"replace and remove among many",
         [](auto& d) {
             // The results of the first two calls are dropped, and their effect shows in the reads
             // afterwards. Only the removal of "height" supplies the error that is compared.
             d.setObject(Value("again"), "other3");
             d.removeObjectForKey("other0");
             return d.removeObjectForKey("height");
         }},
        {"remove everything", [](auto& d) { return d.removeAllObjects(); }},
        {"add after emptying", [](auto& d) { return d.setObject(Value("again"), "borderTopWidth"); }},
    };
    // A few keys (other keys found by a walk) and many (other keys indexed).
    const Entries start = {{"width", "100"}, {"cursor", "pointer"}, {"backgroundColor", "#fff"}, {"opacity", "0.5"}};
    // The record and the plain dictionary are created once per starting list, outside the inner
    // loop, so that changes build up across the steps.
    for (const Entries& first : {start, mixedEntries()}) {
        const Value record = VLStyleRecord::make(first, true);
        const Value plain = plainOf(first);
        for (const auto& [name, change] : changes) {
            const std::string label = std::to_string(first.size()) + " entries: " + name;
            // Each call acts on its own dictionary, so the order in which the two arguments are
            // evaluated has no effect on the outcome.
            EXPECT_EQ(change(*record.asDictionary()), change(*plain.asDictionary())) << label;
            expectSameReads(record, plain, label);
            // The border answer has to follow the changes: it must hold once "borderColor" is
            // stored, drop when everything is removed, and come back with "borderTopWidth" in the
            // last step. The plain side answers through the reader, which makes it the reference.
            EXPECT_EQ(VLStyleRecord::of(record)->hasBorderKey(), VLStyleReader(plain).hasBorderKey()) << label;
        }
    }
    const Value record = VLStyleRecord::make(start, true);

    // An immutable record refuses every change; a walking one refuses changes from inside the walk.
    const Value frozen = VLStyleRecord::make(start, false);
    for (const auto& [name, change] : changes) {
        // Immutable is expected even where a mutable dictionary would have nothing to do, as with
        // removing the absent "borderRadius". The refusal therefore has to come before any look at
        // the key or the value.
        EXPECT_EQ(change(*frozen.asDictionary()), ContainerError::Immutable) << name;
    }
    expectSameReads(frozen, plainOf(start), "after refused changes");
    // Starting from None means the check below also fails if the walk never reaches its callback.
    ContainerError insideWalk = ContainerError::None;
    record.asDictionary()->enumerateKeysAndObjects([&](const std::string&, const Value&, bool& stop) {
        insideWalk = record.asDictionary()->setObject(Value(1), "left");
        stop = true;
    });
    EXPECT_EQ(insideWalk, ContainerError::Enumerating);
}

// Three ways to reach a value are held against each other for every known key: find on the record,
// the reader over the record, and the reader over the plain dictionary. The reads by name on the
// plain dictionary serve as the reference.
TEST(StyleRecordTest, IndexedReadsAnswerWhatTheNameAnswers) {
    const Entries entries = mixedEntries();
    const Value record = VLStyleRecord::make(entries, false);
    const Value plain = plainOf(entries);
    const VLStyleRecord* typed = VLStyleRecord::of(record);
    ASSERT_NE(typed, nullptr);
    // of answers null for a plain dictionary, which is how a caller tells a record from one; its
    // result has to be checked before use.
    EXPECT_EQ(VLStyleRecord::of(plain), nullptr);
    const VLStyleReader fromRecord(record);
    const VLStyleReader fromPlain(plain);
    for (size_t i = 0; i < VLStyleRecord::kKnownKeyCount; ++i) {
        const auto key = static_cast<VLStyleKey>(i);
        const std::string name(VLStyleRecord::nameOf(key));
        // Going from key to name and back must land on the same key, so no two known keys may
        // share a name.
        EXPECT_EQ(VLStyleRecord::keyNamed(name), key) << name;
        const Value byName = plain[name];
        const Value* found = typed->find(key);
        // find reports absence by a null pointer where a read by name gives nil, and the two forms
        // have to agree before the pointer is followed.
        EXPECT_EQ(found != nullptr, !byName.isNil()) << name;
        if (found != nullptr) {
            EXPECT_TRUE(found->isIdentical(byName)) << name;
        }
        EXPECT_TRUE(fromRecord[key].isIdentical(byName)) << name;
        EXPECT_TRUE(fromPlain[key].isIdentical(byName)) << name;
        EXPECT_EQ(fromRecord.has(key), fromPlain.has(key)) << name;
    }
    for (const auto& other : kOtherNames) {
        EXPECT_FALSE(VLStyleRecord::keyNamed(other).has_value()) << other;
    }

    // The border question, for each family member alone and for keys outside it.
    for (size_t i = 0; i < VLStyleRecord::kKnownKeyCount; ++i) {
        const std::string name(VLStyleRecord::nameOf(static_cast<VLStyleKey>(i)));
        // "width" stands beside the key under test so that the record is never made up of that key
        // alone. When the name is itself "width", the second entry replaces the first and one
        // entry remains.
        const Entries alone = {{"width", "1"}, {name, "2"}};
        EXPECT_EQ(VLStyleReader(VLStyleRecord::make(alone, false)).hasBorderKey(),
                  VLStyleReader(plainOf(alone)).hasBorderKey())
            << name;
    }
    // A reader over something that is not a dictionary answers as if it were empty: no border key
    // for nil, and a nil read for a text value.
    EXPECT_FALSE(VLStyleReader(Value()).hasBorderKey());
    EXPECT_TRUE(VLStyleReader(Value("text"))[VLStyleKey::width].isNil());
}

// Lists without nil values or repeats could be kept just as given, while the others need merging
// or skipping first. {width 1, height 2, width 3} has to read as width 3 followed by height 2.
// Both sorts must be indistinguishable from storing the entries one by one.
TEST(StyleRecordTest, EntriesTakenAsTheyStandAnswerAsEntriesStoredOneByOne) {
    // A known key is put at each end with the other keys between them, so "borderTopColor" sits at
    // position count + 1. With 16 others that is position 17, counted from 0, and its place must
    // not be confused with its rank among the known keys.
    auto others = [](size_t count) {
        Entries entries = {{"width", "1"}};
        for (size_t i = 0; i < count; ++i) {
            entries.emplace_back("x" + std::to_string(i), Value(static_cast<int>(i)));
        }
        entries.emplace_back("borderTopColor", "red");
        return entries;
    };
    const struct Case {
        const char* name;
        Entries entries;
    } cases[] = {
        {"distinct known keys", {{"width", "1"}, {"height", "2"}, {"flexDirection", "row"}, {"borderColor", "red"}}},
        {"distinct with other keys", {{"cursor", "x"}, {"width", "1"}, {"color:active", "red"}}},
        {"a nil value", {{"width", "1"}, {"height", Value()}, {"left", "2"}}},
        {"a known key twice", {{"width", "1"}, {"height", "2"}, {"width", "3"}}},
        {"another key twice", {{"cursor", "a"}, {"width", "1"}, {"cursor", "b"}}},
        {"sixteen other keys", others(16)},
        {"seventeen other keys", others(17)},
        {"none", {}},
    };
    for (const Case& c : cases) {
        for (const bool isMutable : {false, true}) {
            Value record = VLStyleRecord::make(c.entries, isMutable);
            Value plain = plainOf(c.entries);
            expectSameReads(record, plain, c.name);
            const VLStyleRecord* typed = VLStyleRecord::of(record);
            ASSERT_NE(typed, nullptr);
            // The expected border answer is gathered from find over the enum, so hasBorderKey is
            // checked against the record's actual content. The test relies on the border keys
            // forming one unbroken run of the enum, with both end markers included.
            bool border = false;
            for (size_t i = 0; i < VLStyleRecord::kKnownKeyCount; ++i) {
                const auto key = static_cast<VLStyleKey>(i);
                const Value byName = plain[std::string(VLStyleRecord::nameOf(key))];
                const Value* found = typed->find(key);
                ASSERT_EQ(found != nullptr, !byName.isNil()) << c.name << " " << i;
                if (found != nullptr) {
                    EXPECT_TRUE(found->isIdentical(byName)) << c.name << " " << i;
                    border = border || (key >= VLStyleKey::kFirstBorderKey && key <= VLStyleKey::kLastBorderKey);
                }
            }
            EXPECT_EQ(typed->hasBorderKey(), border) << c.name;
            // The expected answer is true as soon as one key of the plain dictionary has no known
            // counterpart. With no entries the count check gives false before the search runs.
            EXPECT_EQ(
                typed->hasOtherKeys(), plain.count() > 0 &&
                                           [&] {
                                               for (const auto& key : plain.asDictionary()->allKeys()) {
                                                   if (!VLStyleRecord::keyNamed(key)) {
                                                       return true;
                                                   }
                                               }
                                               return false;
                                           }())
                << c.name;
            if (isMutable) {
                // Later changes find the places the record was made with.
                for (const char* key : {"cursor", "x3", "width", "height"}) {
                    // The same names replace in some cases and append in others: "x3" exists when
                    // there are sixteen others but is new to the short lists. Adding "cursor" to
                    // sixteen others makes seventeen, and removing "x0" below brings them back to
                    // sixteen, so the record crosses that size in both directions.
                    record.asDictionary()->setObject(Value("changed"), key);
                    plain.asDictionary()->setObject(Value("changed"), key);
                }
                record.asDictionary()->removeObjectForKey("x0");
                plain.asDictionary()->removeObjectForKey("x0");
                expectSameReads(record, plain, std::string(c.name) + " after changes");
            }
        }
    }
}

TEST(StyleRecordTest, AnImmutableRecordIsWalkedOnSeveralThreadsAtOnceAndAMutableOneRefusesChangesInAWalk) {
    const Value record = VLStyleRecord::make({{"width", "1"}, {"cursor", "x"}, {"height", "2"}}, false);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, and the vector keeps its size while they run, so the
    // counters need no lock.
    std::vector<size_t> seen(3, 0);
    std::atomic<bool> go{false};
    for (size_t t = 0; t < seen.size(); ++t) {
        // t is captured by value because the loop goes on changing it while earlier threads are
        // already running; by reference they could count in the wrong element.
        threads.emplace_back([&, t] {
            // Taken once: the walks share nothing else between the threads.
            const auto dictionary = record.asDictionary();
            // The threads spin here until all three have been started, which makes it likely that
            // their walks really overlap.
            while (!go.load()) {
            }
            for (int i = 0; i < 500; ++i) {
                dictionary->enumerateKeysAndObjects([&](const std::string&, const Value&, bool&) { ++seen[t]; });
            }
        });
    }
    go.store(true);
    for (auto& thread : threads) {
        // Joining comes before seen is read, so the counts are final and visible to this thread.
        thread.join();
    }
    // 500 walks over three entries make 1500 calls per thread. A walk that was refused or cut
    // short because another was under way would lower the count.
    EXPECT_EQ(seen, std::vector<size_t>(3, 1500));
    record.asDictionary()->enumerateKeysAndObjects([&](const std::string&, const Value&, bool& stop) {
        // An immutable record gives the same reason inside a walk as outside it: Immutable, not
        // Enumerating.
        EXPECT_EQ(record.asDictionary()->setObject(Value("3"), "left"), ContainerError::Immutable);
        stop = true;
    });
    const Value open = VLStyleRecord::make({{"width", "1"}}, true);
    open.asDictionary()->enumerateKeysAndObjects([&](const std::string&, const Value&, bool&) {
        EXPECT_EQ(open.asDictionary()->setObject(Value("3"), "left"), ContainerError::Enumerating);
    });
    // The refusal lasts no longer than the walk, so the same change is accepted once the walk has
    // returned.
    EXPECT_EQ(open.asDictionary()->setObject(Value("3"), "left"), ContainerError::None);
}

// The known keys are checked through find after each stage: as made, after removals, after
// additions and after emptying. Places that were not updated along with the entries would show up
// as a wrong or missing value.
TEST(StyleRecordTest, LargeRecordsFindTheirKnownKeysAsTheNamesDoThroughChanges) {
    // Known keys placed before, around and well past the 255th entry, in records of several sizes.
    for (const size_t others : {size_t{0}, size_t{200}, size_t{254}, size_t{255}, size_t{600}}) {
        Entries entries;
        const auto names = knownNames();
        // One known key goes to position 0 and the rest follow the others, so known key i sits at
        // position others + i. With 254 others key 1 lands on position 255, with 255 on 256, and
        // with 600 the rest lie far beyond.
        entries.emplace_back(names[0], Value("first"));
        for (size_t i = 0; i < others; ++i) {
            entries.emplace_back("other" + std::to_string(i), Value(static_cast<int>(i)));
        }
        for (size_t i = 1; i < names.size(); ++i) {
            // The values start at 1001 and the other keys' values end at 599, so a read from a
            // wrong place cannot return a matching number by chance.
            entries.emplace_back(names[i], Value(static_cast<int>(1000 + i)));
        }
        const std::string label = std::to_string(others) + " other keys";
        Value record = VLStyleRecord::make(entries, true);
        Value plain = plainOf(entries);
        auto expectIndexedReads = [&](const std::string& step) {
            // The typed pointer is fetched anew for each stage rather than kept across the changes
            // made between them.
            const VLStyleRecord* typed = VLStyleRecord::of(record);
            ASSERT_NE(typed, nullptr);
            // The copy is built from the record's present state, so it shows whether the places of
            // the known keys survive copying, also after entries have been removed or added.
            const VLStyleRecord frozenCopy(*typed, false);
            for (size_t i = 0; i < VLStyleRecord::kKnownKeyCount; ++i) {
                const auto key = static_cast<VLStyleKey>(i);
                const Value byName = plain[std::string(VLStyleRecord::nameOf(key))];
                for (const VLStyleRecord* reader : {typed, &frozenCopy}) {
                    const Value* found = reader->find(key);
                    ASSERT_EQ(found != nullptr, !byName.isNil()) << label << step << " " << i;
                    if (found != nullptr) {
                        EXPECT_TRUE(found->isIdentical(byName)) << label << step << " " << i;
                    }
                }
            }
            expectSameReads(record, plain, label + step);
        };
        expectIndexedReads("");
        // Removing an early entry moves every later place down by one, across the narrow limit too.
        for (const char* name : {"other3", "direction", "flex"}) {
            // With 255 others, dropping "other3" alone moves known key 1 from position 256 to 255.
            // With no others that name is absent, and the removal must leave both sides alike.
            record.asDictionary()->removeObjectForKey(name);
            plain.asDictionary()->removeObjectForKey(name);
        }
        expectIndexedReads(" after removals");
        // A known key added at the end, a replaced one, then everything removed and one key added again.
        for (const auto& [name, value] : Entries{{"direction", Value("rtl")}, {"width", Value("9")}}) {
            record.asDictionary()->setObject(value, name);
            plain.asDictionary()->setObject(value, name);
        }
        expectIndexedReads(" after additions");
        // Emptying must also forget where the known keys were. With "height" as the sole entry
        // afterwards, find has to return null for the rest instead of pointing at an old place.
        record.asDictionary()->removeAllObjects();
        plain.asDictionary()->removeAllObjects();
        record.asDictionary()->setObject(Value("1"), "height");
        plain.asDictionary()->setObject(Value("1"), "height");
        expectIndexedReads(" after emptying");
    }
}

// What a component keeps and shows from its styles, for comparing two components.
struct Kept {
    Value styles;
    Value pseudo;
    std::vector<std::string> styleKeys;
    double opacity;
    int64_t visibility;
    bool clips;
    int64_t position;
    // An unset colour stays distinct from any real one, so a component that took no colour does
    // not compare equal to one that took black or a transparent colour.
    std::optional<platform::Color> background, dark, light;
    double borderTop;
    double radii[4];
    // For the shadow and the transition the comparison covers whether the component has one, since
    // the accessors hand out pointers and the two components are separate objects.
    bool shadow;
    bool transition;
    std::optional<std::string> ariaLabel, roles, clipRadius;
    bool customEvent, cancelsTouches, userInteraction, eventPenetration, invert;
};

Kept keptBy(const VLComponent& component) {
    // The plain numbers and flags have no initial value, so each must be filled in below before
    // the struct is compared. A new field needs a line here and another in expectSameKept.
    Kept kept;
    kept.styles = component.styles();
    kept.pseudo = component.pseudoClassStyles();
    // styles() has to be a dictionary even for a component given no styles, because the pointer is
    // followed without a check. The key list is kept apart so that the order is compared
    // explicitly.
    kept.styleKeys = kept.styles.asDictionary()->allKeys();
    kept.opacity = component.opacity();
    kept.visibility = component.visibility();
    kept.clips = component.clipToBounds();
    kept.position = component.positionType();
    kept.background = component.styleBackgroundColor();
    kept.dark = component.darkSchemeBackgroundColor();
    kept.light = component.lightSchemeBackgroundColor();
    kept.borderTop = component.borderTopWidth();
    for (size_t i = 0; i < 4; ++i) {
        kept.radii[i] = component.borderRadius(i);
    }
    kept.shadow = component.boxShadow() != nullptr;
    kept.transition = component.transition() != nullptr;
    kept.ariaLabel = component.ariaLabel();
    kept.roles = component.roles();
    kept.clipRadius = component.clipRadius();
    kept.customEvent = component.customEvent();
    kept.cancelsTouches = component.cancelsTouchesInView();
    kept.userInteraction = component.userInteractionEnabled();
    kept.eventPenetration = component.eventPenetrationEnabled();
    kept.invert = component.invertForDarkScheme();
    return kept;
}

void expectSameKept(const Kept& a, const Kept& b, const std::string& label) {
    EXPECT_EQ(a.styles, b.styles) << label;
    EXPECT_EQ(a.styles.description(), b.styles.description()) << label;
    EXPECT_EQ(a.styleKeys, b.styleKeys) << label;
    EXPECT_EQ(a.pseudo, b.pseudo) << label;
    EXPECT_EQ(a.opacity, b.opacity) << label;
    EXPECT_EQ(a.visibility, b.visibility) << label;
    EXPECT_EQ(a.clips, b.clips) << label;
    EXPECT_EQ(a.position, b.position) << label;
    EXPECT_EQ(a.background, b.background) << label;
    EXPECT_EQ(a.dark, b.dark) << label;
    EXPECT_EQ(a.light, b.light) << label;
    EXPECT_EQ(a.borderTop, b.borderTop) << label;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.radii[i], b.radii[i]) << label << " corner " << i;
    }
    EXPECT_EQ(a.shadow, b.shadow) << label;
    EXPECT_EQ(a.transition, b.transition) << label;
    EXPECT_EQ(a.ariaLabel, b.ariaLabel) << label;
    EXPECT_EQ(a.roles, b.roles) << label;
    EXPECT_EQ(a.clipRadius, b.clipRadius) << label;
    EXPECT_EQ(a.customEvent, b.customEvent) << label;
    EXPECT_EQ(a.cancelsTouches, b.cancelsTouches) << label;
    EXPECT_EQ(a.userInteraction, b.userInteraction) << label;
    EXPECT_EQ(a.eventPenetration, b.eventPenetration) << label;
    EXPECT_EQ(a.invert, b.invert) << label;
}

// Attributes and events as plain mutable containers, the form components received them in before.
Value plainAttributes(const Entries& entries) {
    // As in plainOf, nil entries are dropped and the result is mutable, while the record side of
    // the test below receives its attributes as an immutable dictionary.
    return plainOf(entries);
}

// Two components of the same type are initialised from the same entries, one with a typed record
// and one with plain containers, and what they expose afterwards is compared. The cases are
// grouped by the part of the component that reads the keys, and one page serves them all.
TEST_F(ComponentBaseTest, ComponentsFromARecordKeepWhatComponentsFromThePlainDictionaryKeep) {
    struct Case {
        const char* name;
        std::string type;
        Entries styles;
        Entries attributes;
    } cases[] = {
        {"no styles", "div", {}, {}},
        {"view keys",
         "div",
         {{"backgroundColor", "#ff0000"},
          {"vellDarkSchemeBackgroundColor", "#000000"},
          {"vellLightSchemeBackgroundColor", "#ffffff"},
          {"opacity", "0.5"},
          {"overflow", "hidden"},
          {"visibility", "hidden"},
          {"position", "absolute"},
          {"backgroundImage", "linear-gradient(to right,#a80077,#66ff00)"}},
         {}},
        {"every border group",
         "div",
         {{"borderStyle", "dashed"},
          {"borderLeftStyle", "dotted"},
          {"borderColor", "#00ff00"},
          {"borderTopColor", "#0000ff"},
          {"vellDarkSchemeBorderColor", "#111111"},
          {"vellLightSchemeBorderBottomColor", "#eeeeee"},
          {"borderWidth", "3"},
          {"borderTopWidth", 4.0},
          {"borderRadius", "10"},
          {"borderBottomRightRadius", "2"}},
         {}},
        {"shadows and a transition",
         "div",
         {{"boxShadow", "2px 2px 4px #000000"},
          {"vellDarkSchemeBoxShadow", "1px 1px 1px #ffffff"},
          {"transitionProperty", "opacity"},
          {"transitionDuration", "100"}},
         {}},
        {"a pseudo-class key and other keys",
         "div",
         {{"color", "#000"}, {"color:active", "#f00"}, {"fontSize", "14"}, {"borderFoo", "1"}},
         {}},
        {"an indicator", "indicator", {{"right", "4"}}, {}},
        {"the attributes every component reads",
         "div",
         {{"width", "10"}},
         {{"role", "button"},
          {"ariaLabel", "label"},
          {"ariaHidden", "true"},
          {"accessible", "false"},
          {"accessibilityHint", "hint"},
          {"groupAccessibilityChildren", "true"},
          {"testId", "t"},
          {"clipRadius", "4"},
          {"customEvent", "true"},
          {"cancelsTouchesInView", "false"},
          {"userInteractionEnabled", "false"},
          {"eventPenetrationEnabled", "true"},
          {"invertForDarkScheme", "true"},
          {"unread", "x"}}},
    };
    Page page = makeViewPage();
    for (const auto& c : cases) {
        for (bool frozen : {false, true}) {
            const std::string label = std::string(c.name) + (frozen ? " (immutable record)" : " (mutable record)");
            // New components are made for each pass, so nothing taken from an earlier case or from
            // the other mutability can carry over.
            auto fromRecord = std::make_shared<VLComponent>();
            auto fromPlain = std::make_shared<VLComponent>();
            const Value events = Value::array({"click"});
            // Initialisation goes through onComponentThread. The block captures locals by
            // reference and the checks below read both components straight away, so it must have
            // finished when the call returns.
            onComponentThread([&] {
                // make takes isMutable, hence the negation. The refs "a" and "b" differ so that
                // both components can belong to the same page instance, and the ref is not among
                // the values compared.
                fromRecord->initWithRef("a", c.type, VLStyleRecord::make(c.styles, !frozen),
                                        platform::Value(platform::makeDictionary(c.attributes, false)), events.copy(),
                                        page.instance);
                fromPlain->initWithRef("b", c.type, plainOf(c.styles), plainAttributes(c.attributes), events,
                                       page.instance);
            });
            expectSameKept(keptBy(*fromRecord), keptBy(*fromPlain), label);
            // Attributes and events are compared whole, so an attribute such as "unread" has to be
            // retained too, and the immutable inputs on one side must equal the mutable ones on
            // the other.
            EXPECT_EQ(fromRecord->attributes(), fromPlain->attributes()) << label;
            EXPECT_EQ(fromRecord->events(), fromPlain->events()) << label;
        }
    }
}

} // namespace
} // namespace comptest
