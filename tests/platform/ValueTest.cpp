/*
 * Checks the Value type and its array and dictionary containers: text form, equality, copying,
 * refused changes, walks, content hashes and number reading. A Value refers to its container by
 * sharing, so many tests change a container through one Value and look at it through another. The
 * dictionary and hash tests compare the real answer with one worked out independently, from a
 * plain list or from a fresh deep copy. A lock-protected array stands beside the built-in one to
 * show that the code built on the Array interface gives the same results for both. Some tests run
 * several threads over shared containers, released together by an atomic flag.
 */
#include "platform/foundation/Value.h"
#include "platform/foundation/Json.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct DescriptionCase {
    Value value;
    std::string expected;
};

TEST(ValueTest, DescriptionTextOfEveryKind) {
    // Nil prints as "(null)" and a stored null as "<null>". Text is quoted just inside containers,
    // and there when it is empty or has a space: "plain text" stands bare at the top, while "two
    // words" gets quotes in a list. A nested container is indented by four more spaces per level.
    // The date drops its fraction of .75 instead of rounding up.
    const DescriptionCase cases[] = {
        {Value(), "(null)"},
        {Value::null(), "<null>"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-42), "-42"},
        {Value(3.0), "3"},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3), "0.3333333333333333"},
        {Value("plain text"), "plain text"},
        {Value("中文"), "中文"},
        {Value::data(std::string_view("abc")), "{length = 3, bytes = 0x616263}"},
        {Value::date(1767225600.75), "2026-01-01 00:00:00 +0000"},
        {Value::array(), "(\n)"},
        {Value::dictionary(), "{\n}"},
        {Value::array({1, "word", "two words", Value::null()}),
         "(\n    1,\n    word,\n    \"two words\",\n    <null>\n)"},
        {Value::dictionary({{"b", 2}, {"a key", Value::array({"x"})}}),
         "{\n    b = 2;\n    \"a key\" = (\n        x\n    );\n}"},
        {Value::array({""}), "(\n    \"\"\n)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.description(), c.expected) << Value::kindName(c.value.kind());
    }
}

struct EqualityCase {
    Value a;
    Value b;
    bool equal;
};

TEST(ValueTest, TypedEquality) {
    // One pointer used for two handles, to set against two pointers to equal integers: handles are
    // equal by the object they hold, not by what that object contains.
    auto shared = std::make_shared<int>(1);
    // Numbers and booleans compare by numeric value across kinds, but never with text, data or
    // dates that look alike. Order counts in an array and not in a dictionary. The rule reaches
    // members too: {"a": 1} differs from {"a": "1"}.
    const EqualityCase cases[] = {
        {Value(1), Value(1.0), true},
        {Value(true), Value(1), true},
        {Value(1), Value("1"), false},
        {Value("a"), Value("a"), true},
        {Value(), Value::null(), false},
        {Value::null(), Value::null(), true},
        {Value::data(std::string_view("ab")), Value::data(std::string_view("ab")), true},
        {Value::data(std::string_view("ab")), Value("ab"), false},
        {Value::date(5), Value(5), false},
        {Value::array({1, 2}), Value::array({1, 2}), true},
        {Value::array({1, 2}), Value::array({2, 1}), false},
        {Value::dictionary({{"a", 1}, {"b", 2}}), Value::dictionary({{"b", 2}, {"a", 1}}), true},
        {Value::dictionary({{"a", 1}}), Value::dictionary({{"a", "1"}}), false},
        {Value::handle(shared), Value::handle(shared), true},
        {Value::handle(std::make_shared<int>(1)), Value::handle(std::make_shared<int>(1)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
    }
}

TEST(ValueTest, ContainersAreSharedAndCopiesAreSnapshots) {
    Value list = Value::array({1});
    Value alias = list;
    ASSERT_EQ(alias.asArray()->addObject(2), ContainerError::None);
    EXPECT_EQ(list.count(), 2u) << "arrays are shared by reference";

    Value snapshot = list.copy();
    Value mutableCopy = list.mutableCopy();
    // The list grows to three after both copies were taken; each of them staying at two shows that
    // neither shares storage with it.
    list.asArray()->addObject(3);
    EXPECT_EQ(snapshot.count(), 2u);
    EXPECT_EQ(mutableCopy.count(), 2u);
    EXPECT_EQ(snapshot.asArray()->addObject(9), ContainerError::Immutable);
    EXPECT_EQ(snapshot.count(), 2u);
    // A mutable copy is detached but open to changes, unlike the snapshot, which refuses the same
    // call with Immutable.
    EXPECT_EQ(mutableCopy.asArray()->addObject(9), ContainerError::None);
    EXPECT_TRUE(snapshot.copy().isIdentical(snapshot)) << "a copy of an immutable snapshot is itself";

    // Three copies of one nested dictionary, all taken before the inner array changes. What each
    // shows afterwards tells how deep it went: the shallow one sees two members, the deep one
    // still sees one.
    Value nested = Value::dictionary({{"inner", Value::array({1})}});
    Value shallow = nested.mutableCopy();
    Value deep = nested.deepMutableCopy();
    Value frozen = nested.deepImmutableCopy();
    nested["inner"].asArray()->addObject(2);
    EXPECT_EQ(shallow["inner"].count(), 2u) << "a shallow copy shares its members";
    EXPECT_EQ(deep["inner"].count(), 1u);
    EXPECT_TRUE(deep["inner"].asArray()->isMutable());
    // The freeze reaches the inner array as well as the outer dictionary. With copy() the inner
    // array would still accept changes.
    EXPECT_EQ(frozen["inner"].asArray()->addObject(3), ContainerError::Immutable);
    EXPECT_EQ(frozen.asDictionary()->setObject(1, "x"), ContainerError::Immutable);
}

// Small dictionaries are searched in order and larger ones through an index made as they grow: the same
// answers on both sides of the change, checked against a plain ordered list of entries.
TEST(ValueTest, DictionariesAnswerTheSameSmallAndLarge) {
    // Growth below adds 20 keys to whatever a row starts with, so even size 0 reaches 20 entries,
    // and the starting sizes lie close together from 14 to 17 to catch a change of search method
    // there.
    for (size_t size : {0u, 1u, 5u, 14u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<std::pair<std::string, Value>> model;
        // A known key gets its new value in its old position, and an unknown key goes to the end.
        // The dictionary has to keep the same order, since whole entry lists are compared.
        auto modelSet = [&](const std::string& key, const Value& value) {
            for (auto& entry : model) {
                if (entry.first == key) {
                    entry.second = value;
                    return;
                }
            }
            model.emplace_back(key, value);
        };
        auto modelRemove = [&](const std::string& key) {
            std::erase_if(model, [&](const auto& entry) { return entry.first == key; });
        };
        // Compares order and search separately: allEntries shows the stored sequence, while the
        // lookups show that a key leads to its own value. An index left out of date could pass the
        // first and fail the second.
        auto check = [&](const Value& dictionary, const char* step) {
            SCOPED_TRACE(step);
            auto d = dictionary.asDictionary();
            // A failed ASSERT leaves this lambda and not the whole test, so the later steps still
            // run and report under their own names.
            ASSERT_EQ(d->count(), model.size());
            EXPECT_EQ(d->allEntries(), model);
            for (const auto& [key, value] : model) {
                EXPECT_EQ(d->objectForKey(key), value) << key;
            }
            EXPECT_TRUE(d->objectForKey("absent").isNil());
        };
        // Built at once; at odd sizes with a repeated key whose last value wins in the first key's place.
        std::vector<std::pair<std::string, Value>> initial;
        for (size_t i = 0; i < size; ++i) {
            initial.emplace_back("k" + std::to_string(i), Value(static_cast<int>(i)));
            modelSet("k" + std::to_string(i), Value(static_cast<int>(i)));
        }
        // At size 1 the input is k0 = 0 followed by k0 = "again", which must give a single entry
        // with the value "again".
        if (size % 2 == 1) {
            initial.emplace_back("k0", Value("again"));
            modelSet("k0", Value("again"));
        }
        Value dictionary(makeDictionary(initial, true));
        check(dictionary, "made");
        // Grown one key at a time past the index's threshold, replaced, and shrunk from the middle.
        for (size_t i = 0; i < 20; ++i) {
            // The "n" prefix keeps these keys apart from the "k" keys, so this loop adds a new
            // entry on every round.
            const std::string key = "n" + std::to_string(i);
            ASSERT_EQ(dictionary.asDictionary()->setObject(Value(static_cast<int>(i)), key), ContainerError::None);
            modelSet(key, Value(static_cast<int>(i)));
        }
        check(dictionary, "grown");
        // Replacing changes no positions, so the model can be walked by index while its values
        // change.
        for (size_t i = 0; i < model.size(); i += 3) {
            const std::string key = model[i].first;
            dictionary.asDictionary()->setObject(Value("replaced"), key);
            modelSet(key, Value("replaced"));
        }
        check(dictionary, "replaced");
        // The keys are collected first, because removing an entry shifts the ones behind it and
        // the index would then skip over some.
        std::vector<std::string> removed;
        for (size_t i = 1; i < model.size(); i += 2) {
            removed.push_back(model[i].first);
        }
        for (const auto& key : removed) {
            ASSERT_EQ(dictionary.asDictionary()->removeObjectForKey(key), ContainerError::None);
            modelRemove(key);
        }
        check(dictionary, "shrunk");
        // The key comes back at the end and not in its former place, in the model and in the
        // dictionary alike. There is always a removed key to take, since at least 20 entries
        // existed before the removal.
        dictionary.asDictionary()->setObject(Value(1), removed.front());
        modelSet(removed.front(), Value(1));
        check(dictionary, "a removed key again");
        dictionary.asDictionary()->removeAllObjects();
        model.clear();
        check(dictionary, "emptied");
        // Sizes above 1 had a "k1" before the emptying, so an index that kept its old positions
        // would show up here.
        dictionary.asDictionary()->setObject(Value(2), "k1");
        modelSet("k1", Value(2));
        check(dictionary, "refilled");
    }
}

// Containers made from members keep them in order and skip nil ones, with or without a nil among them.
TEST(ValueTest, MadeContainersKeepTheirMembersAndSkipNil) {
    // Puts the nil first, in the middle, last and alone, so that an early exit or a fast path for
    // lists without nil would be caught in any position.
    const std::vector<std::vector<Value>> memberLists = {
        {}, {1, "two", 3.5}, {Value(), 1, "two"}, {1, Value(), "two"}, {1, "two", Value()}, {Value()},
    };
    for (const auto& members : memberLists) {
        std::vector<Value> expected;
        std::vector<std::pair<std::string, Value>> entries, expectedEntries;
        for (size_t i = 0; i < members.size(); ++i) {
            // The key carries the member's original position, so a skipped nil leaves a gap: 1,
            // nil, "two" gives the entries k0 and k2.
            entries.emplace_back("k" + std::to_string(i), members[i]);
            if (!members[i].isNil()) {
                expected.push_back(members[i]);
                expectedEntries.emplace_back("k" + std::to_string(i), members[i]);
            }
        }
        for (bool isMutable : {true, false}) {
            auto array = makeArray(members, isMutable);
            EXPECT_EQ(array->allObjects(), expected);
            EXPECT_EQ(array->isMutable(), isMutable);
            auto dictionary = makeDictionary(entries, isMutable);
            EXPECT_EQ(dictionary->allEntries(), expectedEntries);
            EXPECT_EQ(dictionary->isMutable(), isMutable);
        }
    }
    // A repeated key keeps its first place and its last value; a nil repeat is skipped like any nil.
    auto repeated = makeDictionary({{"a", 1}, {"b", 2}, {"a", 3}, {"b", Value()}});
    EXPECT_EQ(repeated->allEntries(), (std::vector<std::pair<std::string, Value>>{{"a", 3}, {"b", 2}}));
}

TEST(ValueTest, ShortcutsAndCountAnswerByKindAndNothingForAValueMovedFrom) {
    const Value list = Value::array({"a", "b"});
    const Value map = Value::dictionary({{"k", 1}});
    // The last two fields are what the index and key shortcuts answer. A shortcut that does not
    // suit the kind gives nil: a list has nothing under "k", and a dictionary nothing at index 0.
    struct Case {
        Value value;
        size_t count;
        Value atZero;
        Value atK;
    } cases[] = {
        {list, 2, Value("a"), Value()},    {map, 1, Value(), Value(1)},
        {Value("k"), 0, Value(), Value()}, {Value::handle(std::make_shared<int>(1)), 0, Value(), Value()},
        {Value(), 0, Value(), Value()},
    };
    for (const Case& c : cases) {
        // Count is the number of members in a container and 0 for anything else; the text "k"
        // counts 0, not its length.
        EXPECT_EQ(c.value.count(), c.count) << c.value.description();
        EXPECT_EQ(c.value[size_t{0}], c.atZero) << c.value.description();
        EXPECT_EQ(c.value["k"], c.atK) << c.value.description();
        EXPECT_TRUE(c.value[size_t{5}].isNil());
    }
    // A container value moved from holds no container any more: it answers as an empty one.
    for (Value source : {Value::array({1}), Value::dictionary({{"k", 1}})}) {
        // The loop variable is a copy of the list element, so it can be moved from. The container
        // goes with the move, which is why taken still counts one member.
        Value taken = std::move(source);
        EXPECT_EQ(taken.count(), 1u);
        EXPECT_EQ(source.count(), 0u); // NOLINT(bugprone-use-after-move): what a moved-from value answers
        EXPECT_TRUE(source[size_t{0}].isNil());
        EXPECT_TRUE(source["k"].isNil());
    }
}

TEST(ValueTest, CopyIsTheContainerItselfWhenImmutableAndAFrozenSnapshotOtherwise) {
    const Value mutableList = Value::array({"a", 1});
    const Value mutableMap = Value::dictionary({{"k", 1}, {"j", "x"}});
    const Value frozenList = mutableList.copy();
    const Value frozenMap = mutableMap.copy();
    struct Case {
        const char* name;
        Value value;
        bool same; // the copy holds the same container
    } cases[] = {
        {"mutable list", mutableList, false}, {"mutable map", mutableMap, false}, {"immutable list", frozenList, true},
        {"immutable map", frozenMap, true},   {"text", Value("t"), false},        {"number", Value(2.5), false},
    };
    for (const Case& c : cases) {
        const Value copied = c.value.copy();
        EXPECT_EQ(copied, c.value) << c.name;
        EXPECT_EQ(copied.kind(), c.value.kind()) << c.name;
        // The same flag decides for containers only. Text and numbers have it false, yet they are
        // expected to be identical to their copies, because the second half of the condition is
        // true for them.
        EXPECT_EQ(copied.isIdentical(c.value), c.same || !c.value.isContainer()) << c.name;
        if (copied.isArray()) {
            EXPECT_FALSE(copied.asArray()->isMutable()) << c.name;
        } else if (copied.isDictionary()) {
            EXPECT_FALSE(copied.asDictionary()->isMutable()) << c.name;
            // Equality ignores the order of keys, so the order is compared separately: a snapshot
            // must list "k" before "j", as its source does.
            EXPECT_EQ(copied.asDictionary()->allKeys(), c.value.asDictionary()->allKeys()) << c.name;
        }
    }
    // A snapshot does not follow later changes of its source.
    Value source = Value::array({1});
    const Value snapshot = source.copy();
    source.asArray()->addObject(2);
    EXPECT_EQ(snapshot.count(), 1u);
    // A container value moved from copies as itself: the same kind, no container.
    for (Value moved : {Value::array({1}), Value::dictionary({{"k", 1}})}) {
        Value taken = std::move(moved);
        const Value copied = moved.copy(); // NOLINT(bugprone-use-after-move): what a moved-from value answers
        // The kind is compared with taken, which received the original. A moved-from list is thus
        // still of the array kind, though both container pointers are null.
        EXPECT_EQ(copied.kind(), taken.kind());
        EXPECT_EQ(copied.count(), 0u);
        EXPECT_FALSE(copied.asArray() || copied.asDictionary());
    }
}

TEST(ValueTest, MadeContainersLeaveNilMembersOutAndKeepTheOthersInOrder) {
    // Nil is left out but null is a real member: the third list, with six values, becomes 1, "b",
    // null and 2.5.
    const std::vector<std::vector<Value>> lists = {
        {}, {Value()}, {1, Value(), "b", Value(), Value::null(), 2.5}, {Value(), Value(), "only"}};
    for (const auto& members : lists) {
        std::vector<Value> want;
        for (const Value& member : members) {
            if (!member.isNil()) {
                want.push_back(member);
            }
        }
        for (const bool isMutable : {false, true}) {
            const auto made = makeArray(members, isMutable);
            EXPECT_EQ(made->allObjects(), want);
            EXPECT_EQ(made->isMutable(), isMutable);
        }
    }
    using Entries = std::vector<std::pair<std::string, Value>>;
    // In the last map "a" is set to 1, then given as nil, then set to 3. The nil neither removes
    // the entry nor moves it, so the result is a = 3 followed by b = 2.
    const std::vector<Entries> maps = {{},
                                       {{"a", Value()}},
                                       {{"a", 1}, {"b", Value()}, {"c", "x"}, {"d", Value()}, {"e", Value::null()}},
                                       {{"a", 1}, {"b", 2}, {"a", Value()}, {"a", 3}}};
    for (const auto& entries : maps) {
        // The reference: the entries stored one by one.
        Value want = Value::dictionary();
        for (const auto& [key, value] : entries) {
            // Nil is skipped by hand here, since setObject would answer NilValue instead of
            // storing it.
            if (!value.isNil()) {
                want.asDictionary()->setObject(value, key);
            }
        }
        for (const bool isMutable : {false, true}) {
            const auto made = makeDictionary(entries, isMutable);
            // Keys and values are compared as ordered lists, because comparing the two
            // dictionaries with == would accept any order.
            EXPECT_EQ(made->allKeys(), want.asDictionary()->allKeys());
            EXPECT_EQ(made->allValues(), want.asDictionary()->allValues());
            EXPECT_EQ(made->isMutable(), isMutable);
        }
    }
}

TEST(ValueTest, RefusedOperationsReportAndChangeNothing) {
    // The temporary Value is gone after this line; the returned pointer is what keeps the array
    // alive for the rest of the test.
    auto list = Value::array({"a", "b", "a"}).asArray();
    ContainerError error = ContainerError::None;
    // With three members, index 3 is the first one that cannot be read, replaced or removed.
    // Inserting at 3 is still allowed, so the insertion that must fail uses 4.
    EXPECT_TRUE(list->objectAtIndex(3, &error).isNil());
    EXPECT_EQ(error, ContainerError::IndexOutOfRange);
    EXPECT_EQ(list->insertObject("x", 4), ContainerError::IndexOutOfRange);
    // The index 0 is valid, which leaves the nil value as the sole reason for the refusal.
    EXPECT_EQ(list->insertObject(Value(), 0), ContainerError::NilValue);
    EXPECT_EQ(list->replaceObjectAtIndex(3, "x"), ContainerError::IndexOutOfRange);
    EXPECT_EQ(list->removeObjectAtIndex(3), ContainerError::IndexOutOfRange);
    EXPECT_EQ(list->count(), 3u);
    EXPECT_EQ(list->insertObject("end", 3), ContainerError::None) << "an index equal to the count appends";
    // The list is now a, b, a, end. Both "a" members go in one call, leaving b and end.
    EXPECT_EQ(list->removeObject("a"), ContainerError::None);
    EXPECT_EQ(Value(list).description(), "(\n    b,\n    end\n)") << "removeObject removes every equal member";

    auto map = Value::dictionary({{"k", 1}}).asDictionary();
    // The two setters treat nil differently: this one refuses it and keeps the old value 1, while
    // the subscript form below removes the key.
    EXPECT_EQ(map->setObject(Value(), "k"), ContainerError::NilValue);
    EXPECT_EQ(map->objectForKey("k"), Value(1));
    EXPECT_EQ(map->setObjectForKeyedSubscript(Value(), "k"), ContainerError::None) << "subscript nil removes";
    EXPECT_EQ(map->count(), 0u);
    EXPECT_EQ(map->setObject(Value::null(), "n"), ContainerError::None) << "null is a storable value";
}

// A member whose destruction reads the dictionary that held it, as engine clean-up code does.
struct Reader {
    // A weak reference, because the dictionary holds the reader and a strong one would keep both
    // alive for ever. The dictionary must still exist when the reader is destroyed, since the
    // destructor uses the locked pointer directly.
    std::weak_ptr<Dictionary> owner;
    std::string* seen = nullptr;
    ~Reader() { *seen = owner.lock()->objectForKey("slot").description(); }
};

Value readerOf(const std::shared_ptr<Dictionary>& map, std::string* seen) {
    auto reader = std::make_shared<Reader>();
    reader->owner = map;
    reader->seen = seen;
    // The local pointer ends with this call, so the returned value becomes the owner. Dropping the
    // last copy of that value runs the destructor at that very moment, inside the container call
    // being tested.
    return Value::handle(reader);
}

TEST(ValueTest, ReplacedValueIsReleasedAfterTheContainerIsWhole) {
    auto map = Value::dictionary().asDictionary();
    std::string seen;
    map->setObject(readerOf(map, &seen), "slot");
    // Releases the reader, whose destructor looks up "slot" in the middle of this call. It must
    // already find "new", so the old value may be let go only after the new one is stored.
    map->setObject("new", "slot");
    EXPECT_EQ(seen, "new");

    map->setObject(readerOf(map, &seen), "slot");
    // The same for removal: the reader finds nothing under its own key, which reads as "(null)".
    map->removeObjectForKey("slot");
    EXPECT_EQ(seen, "(null)");

    // The reader now sits in a list but still reads the map. Emptying the list destroys it, and it
    // reports the value that the map holds at that time.
    auto list = Value::array({readerOf(map, &seen)}).asArray();
    map->setObject("kept", "slot");
    list->removeAllObjects();
    EXPECT_EQ(seen, "kept");
}

// A lock-protected array of the kind the runtime builds, standing in for any other implementation.
class LockedArray : public Array {
public:
    bool isMutable() const override { return true; }
    size_t count() const override {
        // The reading methods take the lock themselves, because the locked helper is not const and
        // cannot be called from here.
        std::lock_guard<std::mutex> g(m_);
        return inner_->count();
    }
    Value objectAtIndex(size_t i, ContainerError* e) const override {
        std::lock_guard<std::mutex> g(m_);
        return inner_->objectAtIndex(i, e);
    }
    std::vector<Value> allObjects() const override {
        std::lock_guard<std::mutex> g(m_);
        return inner_->allObjects();
    }
    ContainerError addObject(const Value& v) override {
        return locked([&] { return inner_->addObject(v); });
    }
    ContainerError insertObject(const Value& v, size_t i) override {
        return locked([&] { return inner_->insertObject(v, i); });
    }
    ContainerError replaceObjectAtIndex(size_t i, const Value& v) override {
        return locked([&] { return inner_->replaceObjectAtIndex(i, v); });
    }
    ContainerError removeObjectAtIndex(size_t i) override {
        return locked([&] { return inner_->removeObjectAtIndex(i); });
    }
    ContainerError removeObject(const Value& v) override {
        return locked([&] { return inner_->removeObject(v); });
    }
    ContainerError removeLastObject() override {
        return locked([&] { return inner_->removeLastObject(); });
    }
    ContainerError removeAllObjects() override {
        return locked([&] { return inner_->removeAllObjects(); });
    }

private:
    // Runs a change on the inner array under the lock. The mutex is not recursive, so the function
    // passed in must not call back into this LockedArray.
    template <typename F> ContainerError locked(F f) {
        std::lock_guard<std::mutex> g(m_);
        return f();
    }
    // Mutable so that the const reading methods can lock it.
    mutable std::mutex m_;
    // The walking methods are not overridden, so a walk of this class uses the default from Array
    // over the methods above, and not the inner array's own walk.
    std::shared_ptr<Array> inner_ = makeArray();
};

TEST(ValueTest, AnotherArrayImplementationDropsIn) {
    auto locked = std::make_shared<LockedArray>();
    Value list(std::static_pointer_cast<Array>(locked));
    locked->addObject("a/b");
    locked->addObject(Value::dictionary({{"n", 1}}));
    // The JSON writer puts a backslash before the slash in "a/b"; the description below leaves it
    // as it is.
    EXPECT_EQ(Json::write(list).value_or(""), R"(["a\/b",{"n":1}])");
    EXPECT_EQ(list.description(), "(\n    \"a/b\",\n    {\n        n = 1;\n    }\n)");
    EXPECT_EQ(list, Value::array({"a/b", Value::dictionary({{"n", 1}})}));
    // The copy has members of its own and is not a wrapper around the locked array: it still
    // counts two after the original is emptied.
    Value snapshot = list.copy();
    locked->removeAllObjects();
    EXPECT_EQ(snapshot.count(), 2u);
}

TEST(ValueTest, WalksVisitMembersInOrderWithoutCopiesAndRefuseChangesFromInside) {
    auto list = Value::array({"a", 2, Value::dictionary({{"k", 1}})}).asArray();
    // The address of the first member, kept so that a second walk can show it hands out the same
    // object and not a copy.
    const Value* first = nullptr;
    std::vector<std::string> seen;
    std::vector<ContainerError> refusals;
    list->enumerateObjects([&](const Value& member, size_t index, bool& stop) {
        if (index == 0) {
            first = &member;
        }
        seen.push_back(std::to_string(index) + " " + member.stringValue());
        // Two changes are tried on each of the two visits, which gives the four refusals expected
        // below.
        refusals.push_back(list->addObject("x"));
        refusals.push_back(list->removeObjectAtIndex(0));
        // The flag takes effect after the current visit, so index 1 is still recorded and index 2
        // is never reached.
        stop = index == 1;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0 a", "1 2"})) << "in order, until the stop flag";
    EXPECT_EQ(refusals, std::vector<ContainerError>(4, ContainerError::Enumerating));
    EXPECT_EQ(list->count(), 3u) << "the container is unchanged";
    EXPECT_STREQ(describe(ContainerError::Enumerating), "mutated while being enumerated");
    // The member handed out is the array's own: a second walk sees the same object.
    list->enumerateObjects([&](const Value& member, size_t index, bool& stop) {
        EXPECT_EQ(&member, first);
        stop = true;
    });
    EXPECT_EQ(list->addObject("after"), ContainerError::None) << "changes are allowed again after the walk";

    // The keys are in neither rising nor falling order, so the expected sequence can come from
    // insertion order alone.
    auto map = Value::dictionary({{"z", 1}, {"a", 2}, {"m", 3}}).asDictionary();
    std::vector<std::string> keys;
    map->enumerateKeysAndObjects([&](const std::string& key, const Value& value, bool& stop) {
        keys.push_back(key + "=" + value.stringValue());
        EXPECT_EQ(map->setObject(9, "new"), ContainerError::Enumerating);
        EXPECT_EQ(map->removeObjectForKey("z"), ContainerError::Enumerating);
        // A nested walk of the same container reads, and the outer one still refuses changes after it.
        map->enumerateKeysAndObjects([](const std::string&, const Value&, bool& inner) { inner = true; });
        // A walk that merely cleared a flag at its end would let this through, since the nested
        // walk has just finished. The mark has to last until the outermost walk is over.
        EXPECT_EQ(map->removeAllObjects(), ContainerError::Enumerating);
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"z=1", "a=2", "m=3"})) << "insertion order";
    EXPECT_EQ(map->count(), 3u);
    EXPECT_EQ(map->setObject(9, "new"), ContainerError::None);
    // An immutable snapshot still answers Immutable, inside a walk as outside.
    auto frozen = Value(std::static_pointer_cast<Array>(list)).copy().asArray();
    frozen->enumerateObjects([&](const Value&, size_t, bool& stop) {
        // Immutability is answered ahead of the walk in progress, so the caller learns the lasting
        // reason and not the passing one.
        EXPECT_EQ(frozen->addObject(1), ContainerError::Immutable);
        stop = true;
    });
}

TEST(ValueTest, ImmutableContainersAreWalkedOnSeveralThreadsAtOnce) {
    // One immutable array and dictionary shared by every thread (as the engine shares empty snapshots);
    // the walks keep no count on them, so the threads do not race on the containers.
    const Value list = Value::array({1, "two", 3.0}).copy();
    const Value map = Value::dictionary({{"a", 1}, {"b", 2}}).copy();
    constexpr int kThreads = 4;
    constexpr int kWalks = 500;
    std::vector<std::thread> threads;
    // Each thread counts in its own slot and the vector is not resized while they run, so the
    // counters need no lock.
    std::vector<size_t> seen(kThreads, 0);
    // Holds the threads back until all of them have been started, so that their walks overlap
    // instead of running one after another.
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The containers are taken once: the walks themselves share nothing else between the threads.
            const auto array = list.asArray();
            const auto dictionary = map.asDictionary();
            while (!go.load()) {
            }
            for (int i = 0; i < kWalks; ++i) {
                array->enumerateObjects([&](const Value&, size_t, bool&) { ++seen[t]; });
                dictionary->enumerateKeysAndObjects([&](const std::string&, const Value&, bool&) { ++seen[t]; });
            }
        });
    }
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    for (size_t count : seen) {
        // One round visits three array members and two dictionary entries, so a thread counts 500
        // times 5, which is 2500.
        EXPECT_EQ(count, static_cast<size_t>(kWalks * 5));
    }
    // Inside a walk an immutable container still refuses changes as immutable, and a mutable one as
    // being walked.
    list.asArray()->enumerateObjects([&](const Value&, size_t, bool& stop) {
        EXPECT_EQ(list.asArray()->addObject(4), ContainerError::Immutable);
        stop = true;
    });
    map.asDictionary()->enumerateKeysAndObjects([&](const std::string&, const Value&, bool& stop) {
        EXPECT_EQ(map.asDictionary()->setObject(Value(1), "c"), ContainerError::Immutable);
        stop = true;
    });
    // The mutable counterpart: the same call is refused as Enumerating during the walk and
    // accepted once it has ended.
    const Value open = Value::dictionary({{"a", 1}});
    open.asDictionary()->enumerateKeysAndObjects([&](const std::string&, const Value&, bool&) {
        EXPECT_EQ(open.asDictionary()->setObject(Value(1), "c"), ContainerError::Enumerating);
    });
    EXPECT_EQ(open.asDictionary()->setObject(Value(1), "c"), ContainerError::None);
}

TEST(ValueTest, OtherImplementationsWalkASnapshot) {
    auto locked = std::make_shared<LockedArray>();
    locked->addObject("a");
    locked->addObject("b");
    std::vector<std::string> seen;
    locked->enumerateObjects([&](const Value& member, size_t, bool&) {
        seen.push_back(member.string());
        // The walk holds no lock of the array's, so the visitor may change it; the walk goes on over the
        // members it started with.
        EXPECT_EQ(locked->addObject("c"), ContainerError::None);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // Two visits added one "c" each, so the array went from two members to four while the walk saw
    // just the first two.
    EXPECT_EQ(locked->count(), 4u);
}

// A hash as a container without a memo works it out: over a fresh copy, every level made anew.
std::optional<uint64_t> freshHash(const Value& value) {
    return value.deepMutableCopy().contentHash();
}

TEST(ValueTest, ContentHashesAreSharedByEqualContentsAndMissingWhereAMemberHasNone) {
    // Holds nested containers, a null and a boolean, so that the copies compared below need the
    // hash to work through several kinds and levels.
    const Value row = Value::dictionary({{"id", 7}, {"tags", Value::array({"a", Value::null()})}, {"ok", true}});
    struct Same {
        const char* name;
        Value a;
        Value b;
    };
    // Values that count as equal must share a hash, whatever kind they are stored in. Zero and
    // minus zero have different bit patterns, so hashing a double's raw bits would separate them;
    // a dictionary's hash must also not depend on the order of its keys.
    const Same same[] = {
        {"an integer, a double and true", 1, 1.0},
        {"true and 1", true, 1},
        {"0, -0 and false", -0.0, false},
        {"texts", "text", std::string("text")},
        {"null", Value::null(), Value::null()},
        {"keys in another order", Value::dictionary({{"a", 1}, {"b", "x"}}), Value::dictionary({{"b", "x"}, {"a", 1}})},
        {"a row and its immutable copy", row, row.copy()},
        {"a row and its deep copies", row.deepImmutableCopy(), row.deepMutableCopy()},
        {"numbers of other kinds deep down", Value::array({Value::array({1, 2.5})}),
         Value::array({Value::array({1.0, 2.5})})},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.name);
        // Two missing hashes would compare as equal, so the first is required to exist before the
        // comparison means anything.
        ASSERT_TRUE(c.a.contentHash().has_value());
        EXPECT_EQ(c.a.contentHash(), c.b.contentHash());
    }
    struct Apart {
        const char* name;
        Value a;
        Value b;
    };
    // Pairs that a careless way of combining hashes could mix up. A plain sum over members would
    // not see the order of a list, and hashing keys and values in separate sums would not see
    // values swapped between keys.
    const Apart apart[] = {
        {"a number and its text", 1, "1"},
        {"a list in another order", Value::array({1, 2}), Value::array({2, 1})},
        {"values swapped between keys", Value::dictionary({{"a", 1}, {"b", 2}}),
         Value::dictionary({{"a", 2}, {"b", 1}})},
        {"an empty list and dictionary", Value::array(), Value::dictionary()},
        {"null and 0", Value::null(), 0},
        {"one more member", Value::array({1}), Value::array({1, 1})},
        {"a nested list in another order", Value::array({Value::array({1, 2}), Value::array({3})}),
         Value::array({Value::array({3}), Value::array({1, 2})})},
    };
    for (const Apart& c : apart) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.a.contentHash(), c.b.contentHash());
    }
    // One member without a hash, at any depth, takes the hash away from the containers around it.
    // In the last list that member is inside the fifth nested list, behind four empty ones, so
    // looking at the first few containers is not enough.
    const Value none[] = {
        Value(),
        Value::data(std::string_view("x")),
        Value::date(0),
        Value::handle(std::make_shared<int>(1), "Box"),
        Value::array({1, Value::data(std::string_view("x"))}),
        Value::dictionary({{"a", Value::array({Value::dictionary({{"when", Value::date(1)}})})}}),
        Value::array({Value::array(), Value::array(), Value::array(), Value::array(), Value::array({Value::date(0)})}),
    };
    for (const Value& value : none) {
        SCOPED_TRACE(value.description());
        EXPECT_FALSE(value.contentHash().has_value());
        EXPECT_FALSE(value.contentHash().has_value()); // and again, from what was kept
    }
    // Another implementation works the hash out from its walk, and agrees with the plain array.
    auto locked = std::make_shared<LockedArray>();
    locked->addObject("a");
    locked->addObject(row);
    const Value plain = Value::array({"a", row});
    EXPECT_EQ(Value(std::static_pointer_cast<Array>(locked)).contentHash(), plain.contentHash());
    // The same array one level down: a plain list that holds the other implementation must hash
    // like one that holds the plain array.
    EXPECT_EQ(Value::array({Value(std::static_pointer_cast<Array>(locked))}).contentHash(),
              Value::array({plain}).contentHash());
}

TEST(ValueTest, AKeptContentHashFollowsEveryChangeAtAnyDepth) {
    // A row as pages send them, and a container with more container members than are tracked.
    auto makeRow = [] {
        return Value::dictionary({{"type", "a"},
                                  {"id", 1},
                                  {"tags", Value::array({"x", "y"})},
                                  {"meta", Value::dictionary({{"k", 1}, {"deep", Value::array({1})}})}});
    };
    auto makeWide = [] {
        // Five containers come before the text, and the fifth has a list inside it, so a change
        // can be made behind the other four and a further level down.
        return Value::array({Value::array({1}), Value::array({2}), Value::array({3}), Value::array({4}),
                             Value::dictionary({{"k", Value::array({5})}}), "tail"});
    };
    auto data = Value::data(std::string_view("x"));
    struct Change {
        const char* name;
        bool wide;
        // Takes a const Value and still changes the content, because the constness covers the
        // reference to the container and not the shared container itself.
        std::function<void(const Value&)> apply;
        bool hashed; // whether the value has a hash afterwards
    };
    const Change changes[] = {
        {"a top-level value replaced", false, [](const Value& v) { v.asDictionary()->setObject(2, "id"); }, true},
        {"a key removed", false, [](const Value& v) { v.asDictionary()->removeObjectForKey("type"); }, true},
        {"a key added", false, [](const Value& v) { v.asDictionary()->setObject("new", "extra"); }, true},
        {"a nested list's member replaced", false,
         [](const Value& v) { v["tags"].asArray()->replaceObjectAtIndex(0, "z"); }, true},
        {"a member added two levels down", false, [](const Value& v) { v["meta"]["deep"].asArray()->addObject(2); },
         true},
        {"a nested list replaced by a text", false, [](const Value& v) { v.asDictionary()->setObject("t", "tags"); },
         true},
        {"a text replaced by a list", false,
         [](const Value& v) { v.asDictionary()->setObject(Value::array({"a"}), "type"); }, true},
        {"data put deep down", false, [&](const Value& v) { v["meta"]["deep"].asArray()->addObject(data); }, false},
        {"data put at the top", false, [&](const Value& v) { v.asDictionary()->setObject(data, "type"); }, false},
        {"emptied", false, [](const Value& v) { v.asDictionary()->removeAllObjects(); }, true},
        {"a wide list's fifth container changed deep down", true,
         [](const Value& v) { v[4]["k"].asArray()->addObject(6); }, true},
        {"a wide list's member removed", true, [](const Value& v) { v.asArray()->removeObjectAtIndex(1); }, true},
        {"a wide list's member inserted", true, [](const Value& v) { v.asArray()->insertObject(0, 0); }, true},
        {"a wide list's last member removed", true, [](const Value& v) { v.asArray()->removeLastObject(); }, true},
        {"a wide list's equal members removed", true,
         [](const Value& v) { v.asArray()->removeObject(Value::array({2})); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const Value value = change.wide ? makeWide() : makeRow();
        // Asking before the change matters: it makes the value keep a hash, which the change then
        // has to invalidate. Without it the later call would simply compute a first answer.
        const std::optional<uint64_t> before = value.contentHash();
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(value.contentHash(), before); // answered from what was kept
        change.apply(value);
        // The expected hash comes from a deep copy made after the change, so an outdated kept hash
        // cannot agree with it.
        EXPECT_EQ(value.contentHash(), freshHash(value));
        // Two missing hashes would pass the comparison above, so whether there is one at all is
        // checked separately.
        EXPECT_EQ(value.contentHash().has_value(), change.hashed);
        EXPECT_NE(value.contentHash(), before);
    }
    // A member without a hash taken out again: the hash is back.
    const Value row = makeRow();
    const std::optional<uint64_t> before = row.contentHash();
    row["tags"].asArray()->addObject(data);
    EXPECT_FALSE(row.contentHash().has_value());
    // Takes off the data value just appended. The content is then what it was at the start, so the
    // very same hash must return, and the kept "no hash" must not linger.
    row["tags"].asArray()->removeLastObject();
    EXPECT_EQ(row.contentHash(), before);
    // A refused change forgets nothing it should not: the hash still answers the content.
    const Value frozen = makeRow().copy();
    const std::optional<uint64_t> frozenHash = frozen.contentHash();
    EXPECT_EQ(frozen.asDictionary()->setObject(1, "x"), ContainerError::Immutable);
    EXPECT_EQ(frozen.contentHash(), frozenHash);
    // The copy froze the top level alone, so this nested list is still mutable. Even an immutable
    // container can therefore change its hash and cannot keep the first one for good.
    frozen["tags"].asArray()->addObject("shared member changed");
    EXPECT_EQ(frozen.contentHash(), freshHash(frozen));
}

TEST(ValueTest, ContentEqualityAnswersAlikeInPlaceAndThroughOtherImplementations) {
    auto row = [](int id) {
        return Value::dictionary({{"id", id}, {"tags", Value::array({"a", Value::null(), true})}});
    };
    // Puts the members into a LockedArray, so that the table can set the built-in array against
    // another implementation, on either side or on both.
    auto lockedOf = [](std::vector<Value> members) {
        auto locked = std::make_shared<LockedArray>();
        for (const Value& member : members) {
            locked->addObject(member);
        }
        return Value(std::static_pointer_cast<Array>(locked));
    };
    // Data has no content hash and is never content-equal, not even to itself. This differs from
    // ==, under which two data values with the same bytes are equal.
    const Value withData = Value::array({1, Value::data(std::string_view("x"))});
    struct Case {
        const char* name;
        Value a;
        Value b;
        bool equal;
    };
    // Content equality is numeric across kinds, so 2 matches 2.0 and true matches 1. Nil and data
    // match nothing, and a list that holds data fails against itself for that reason, while null
    // does match null.
    const Case cases[] = {
        {"plain lists", Value::array({row(1), 2}), Value::array({row(1), 2.0}), true},
        {"a plain list and a locked one", Value::array({row(1), 2}), lockedOf({row(1), 2}), true},
        {"locked lists", lockedOf({row(1), "x"}), lockedOf({row(1), "x"}), true},
        {"a member apart deep down", Value::array({row(1)}), lockedOf({row(2)}), false},
        {"one more member", Value::array({1}), lockedOf({1, 1}), false},
        {"in another order", lockedOf({1, 2}), Value::array({2, 1}), false},
        {"keys in another order", Value::dictionary({{"a", 1}, {"b", 2}}), Value::dictionary({{"b", 2}, {"a", 1}}),
         true},
        {"a key apart", Value::dictionary({{"a", 1}, {"b", 2}}), Value::dictionary({{"a", 1}, {"c", 2}}), false},
        {"a list holding data, against itself", withData, withData, false},
        {"a locked list holding data, against itself", lockedOf({withData}), lockedOf({withData}), false},
        {"data against itself", withData[1], withData[1], false},
        {"nil against nil", Value(), Value(), false},
        {"null against null", Value::null(), Value::null(), true},
        {"a number and its text", 1, "1", false},
        {"true and 1", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.contentEquals(c.b), c.equal);
        // Asked from both sides, since the two operands may be different implementations and the
        // answer must not depend on which one does the comparing.
        EXPECT_EQ(c.b.contentEquals(c.a), c.equal);
        if (c.equal) {
            // Equal contents must have equal hashes. The reverse is not tested, as different
            // contents may in principle share a hash.
            EXPECT_EQ(c.a.contentHash(), c.b.contentHash());
        }
    }
}

TEST(ValueTest, OneListIsHashedOnSeveralThreadsAtOnce) {
    // Rows no thread changes, hashed first by all threads together: each thread's answer is the hash
    // worked out afresh, however the threads meet over what the rows keep.
    Value rows = Value::array();
    for (int i = 0; i < 300; ++i) {
        rows.asArray()->addObject(Value::dictionary(
            {{"id", i}, {"title", "Title " + std::to_string(i)}, {"tags", Value::array({"a", i % 7})}}));
    }
    // Makes the outer list immutable. The rows inside are still the shared, mutable dictionaries,
    // which is why the test depends on no thread changing them.
    const Value list = rows.copy();
    // Worked out on a deep copy, so the list and its rows have kept no hash yet when the threads
    // start. Asking the list itself here would leave the threads nothing but a finished answer to
    // read.
    const std::optional<uint64_t> expected = freshHash(list);
    constexpr int kThreads = 4;
    std::vector<int> wrong(kThreads, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
            }
            for (int i = 0; i < 20; ++i) {
                // Mismatches are counted in a slot of the thread's own and checked after the join,
                // so the counters themselves add no race.
                wrong[t] += list.contentHash() != expected ? 1 : 0;
            }
        });
    }
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    // Asked once more with the threads gone, to show that what they left behind in the list and
    // its rows is the right hash.
    EXPECT_EQ(list.contentHash(), expected);
}

TEST(ValueTest, NumberReadsFollowThePlatformsTextRules) {
    struct Case {
        Value value;
        bool b;
        int64_t i;
        double d;
    };
    // Text gives the number at its start, after any spaces, and 0 if there is none. The integer
    // read of "2.5e1" stops at the point and gives 2, while the double read takes the exponent and
    // gives 25. An integer too large for 64 bits becomes INT64_MAX, and 2.9 is cut to 2, not
    // rounded. "yes" is true although its number is 0.
    const Case cases[] = {
        {Value("12abc"), true, 12, 12}, {Value("  -7"), true, -7, -7},
        {Value("yes"), true, 0, 0},     {Value("0003"), true, 3, 3},
        {Value("2.5e1"), true, 2, 25},  {Value("99999999999999999999"), true, INT64_MAX, 1e20},
        {Value(2.9), true, 2, 2.9},     {Value(true), true, 1, 1},
        {Value::null(), false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.boolValue(), c.b) << c.value.description();
        EXPECT_EQ(c.value.integerValue(), c.i) << c.value.description();
        EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.d) << c.value.description();
    }
}

} // namespace
} // namespace platform
