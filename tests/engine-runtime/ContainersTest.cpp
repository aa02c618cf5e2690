// The locked dictionary and array: refused operations, clean-up code of released values, snapshots
// walked while other threads change the container, and the atomic counter.

#include "engine/runtime/base/VLThreadSafeCounter.h"
#include "engine/runtime/base/VLThreadSafeMutableArray.h"
#include "engine/runtime/base/VLThreadSafeMutableDictionary.h"

#include <gmock/gmock.h>
#include <thread>
#include <vector>

namespace {

using platform::ContainerError;
using platform::Value;

// A value whose clean-up runs code against a dictionary.
struct CleanUp {
    explicit CleanUp(std::function<void()> code) : run(std::move(code)) {}
    // A copy would run the same code a second time when it is destroyed, and the tests count each
    // run.
    CleanUp(const CleanUp&) = delete;
    // Runs on whichever thread drops the last reference, at that very moment. This is what lets a
    // test observe whether a container still holds its mutex then.
    ~CleanUp() { run(); }
    std::function<void()> run;
};

// The object is built in place and owned only through the returned Value. Once a temporary passed
// to a container is gone, the container's reference is the last one, so removing the entry
// triggers the code.
Value cleanUpValue(std::function<void()> run) {
    return Value::handle(std::make_shared<CleanUp>(std::move(run)), "CleanUp");
}

TEST(LockedDictionaryTest, RefusesNilValuesAndRemovesThroughTheSubscript) {
    auto dictionary = VLThreadSafeMutableDictionary::create();
    // A plain set refuses nil and stores nothing, while the subscript form below takes nil as a
    // removal and reports no error.
    EXPECT_EQ(dictionary->setObject(Value(), "k"), ContainerError::NilValue);
    EXPECT_EQ(dictionary->count(), 0u);
    EXPECT_EQ(dictionary->setObjectForKeyedSubscript(Value(1), "k"), ContainerError::None);
    EXPECT_EQ(dictionary->objectForKeyedSubscript("k").integerValue(), 1);
    EXPECT_EQ(dictionary->setObjectForKeyedSubscript(Value(), "k"), ContainerError::None);
    EXPECT_TRUE(dictionary->objectForKey("k").isNil());
    // A nil key or a key that is not a string finds nothing and gives nil; it is not an error.
    EXPECT_TRUE(dictionary->objectForValueKey(Value()).isNil());
    EXPECT_TRUE(dictionary->objectForValueKey(Value(3)).isNil());
    // After the refusal the dictionary is usable from another thread, so its mutex was let go.
    std::thread([&] { dictionary->setObject(Value(2), "after"); }).join();
    EXPECT_EQ(dictionary->objectForKey("after").integerValue(), 2);
}

TEST(LockedDictionaryTest, ReplacedValuesCleanUpAfterTheMutexIsReleased) {
    auto dictionary = VLThreadSafeMutableDictionary::create();
    dictionary->setObject(Value("seen"), "other");
    // The clean-ups write into these vectors, which are destroyed before the dictionary because
    // they are declared after it. The dictionary must therefore hold no clean-up value when the
    // test ends; the final removeAllObjects sees to that.
    std::vector<std::string> sameThread;
    std::vector<std::string> otherThread;
    auto reader = [&] {
        // This read alone would prove little if the mutex could be taken again by its owner, hence
        // the second read from another thread.
        sameThread.push_back(dictionary->objectForKey("other").stringValue());
        // Another thread can take the mutex, which it could not if the release ran under it.
        std::thread([&] { otherThread.push_back(dictionary->objectForKey("other").stringValue()); }).join();
    };
    // Three clean-up values are stored in turn and each leaves by a different route: replaced,
    // removed, cleared. The set that follows the replacement only displaces the number 1, so it
    // adds no entry to the vectors.
    dictionary->setObject(cleanUpValue(reader), "k");
    dictionary->setObject(Value(1), "k"); // replaced
    dictionary->setObject(cleanUpValue(reader), "k");
    dictionary->removeObjectForKey("k"); // removed
    dictionary->setObject(cleanUpValue(reader), "k");
    dictionary->removeAllObjects(); // cleared: the clean-up already sees the empty dictionary
    // The first two clean-ups still find "other". The third runs after the clear, so its look-up
    // gives nil, whose string form is "(null)".
    const std::vector<std::string> expected = {"seen", "seen", "(null)"};
    EXPECT_EQ(sameThread, expected);
    EXPECT_EQ(otherThread, expected);
}

TEST(LockedDictionaryTest, CopyIsAnImmutableSnapshotWalkedWhileAnotherThreadEmptiesTheDictionary) {
    auto dictionary = VLThreadSafeMutableDictionary::create();
    for (int i = 0; i < 200; ++i) {
        dictionary->setObject(Value(i), "key" + std::to_string(i));
    }
    // Both snapshots are taken before the other thread starts, so the results below do not depend
    // on how the threads interleave.
    Value copy = dictionary->copy();
    std::vector<std::string> keys = dictionary->keyEnumerator();
    std::thread emptier([&] {
        for (int i = 0; i < 200; ++i) {
            dictionary->removeObjectForKey("key" + std::to_string(i));
        }
    });
    int64_t sum = 0;
    for (const auto& [key, value] : copy.asDictionary()->allEntries()) {
        sum += value.integerValue();
    }
    emptier.join();
    // The values 0 to 199 add up to 19900; a snapshot that shared storage with the dictionary
    // could lose some of them. The live count is read only after the join, when it must be 0.
    EXPECT_EQ(sum, 199 * 200 / 2);
    EXPECT_EQ(keys.size(), 200u);
    EXPECT_FALSE(copy.asDictionary()->isMutable());
    EXPECT_EQ(dictionary->count(), 0u);
}

TEST(LockedDictionaryTest, ConcurrentWritersAndReadersLoseNothing) {
    auto dictionary = VLThreadSafeMutableDictionary::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // The thread number makes the keys distinct, so a thread always reads back its own
                // value, and 4 threads with 500 keys each must leave 2000 entries.
                const std::string key = std::to_string(t) + ":" + std::to_string(i);
                dictionary->setObject(Value(i), key);
                EXPECT_EQ(dictionary->objectForKey(key).integerValue(), i);
                // The result is not used; the call walks the whole dictionary while other threads
                // write to it.
                dictionary->allValues();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(dictionary->count(), 2000u);
}

TEST(LockedDictionaryTest, CreationFormsStoreTheirPairs) {
    // Values and keys are paired by position. The nil at "b" drops that pair alone, without
    // shifting "c" to another value or refusing the rest.
    VLThreadSafeMutableDictionary fromPairs({Value(1), Value(), Value(3)}, {"a", "b", "c"});
    EXPECT_EQ(fromPairs.allKeys(), (std::vector<std::string>{"a", "c"}));
    VLThreadSafeMutableDictionary fromOther(*Value::dictionary({{"x", 1}}).asDictionary());
    EXPECT_EQ(fromOther.objectForKey("x").integerValue(), 1);
}

TEST(LockedDictionaryTest, HandleLookUpAnswersOnlyTheBoxedType) {
    VLThreadSafeMutableDictionary dictionary;
    auto number = std::make_shared<int>(3);
    dictionary.setObject(Value::handle(number), "n");
    dictionary.setObject(Value("text"), "t");
    // The same shared pointer comes back, not a copy of the number. A wrong type, a value that is
    // no handle and a missing key all give a null pointer.
    EXPECT_EQ(dictionary.handleForKey<int>("n"), number);
    EXPECT_EQ(dictionary.handleForKey<double>("n"), nullptr);
    EXPECT_EQ(dictionary.handleForKey<int>("t"), nullptr);
    EXPECT_EQ(dictionary.handleForKey<int>("missing"), nullptr);
}

TEST(LockedArrayTest, OutOfRangeIsRefusedAndLeavesTheArrayUsable) {
    VLThreadSafeMutableArray array({Value(1), Value(2)});
    ContainerError error = ContainerError::None;
    // With two members the valid indexes are 0 and 1. A refused read returns nil and reports the
    // reason through the out parameter, while the changing calls return it.
    EXPECT_TRUE(array.objectAtIndex(2, &error).isNil());
    EXPECT_EQ(error, ContainerError::IndexOutOfRange);
    EXPECT_EQ(array.removeObjectAtIndex(5), ContainerError::IndexOutOfRange);
    EXPECT_EQ(array.insertObject(Value(9), 3), ContainerError::IndexOutOfRange);
    EXPECT_EQ(array.replaceObjectAtIndex(2, Value(9)), ContainerError::IndexOutOfRange);
    EXPECT_EQ(array.addObject(Value()), ContainerError::NilValue);
    // Adding from another thread would block if a refusal had kept the mutex. The count of 3 also
    // shows that none of the refused calls changed the array.
    std::thread([&] { array.addObject(Value(3)); }).join();
    EXPECT_EQ(array.count(), 3u);
    EXPECT_EQ(array.lastObject().integerValue(), 3);
}

TEST(LockedArrayTest, RemoveObjectRemovesEveryEqualMember) {
    VLThreadSafeMutableArray array({Value(1), Value("1"), Value(1.0), Value(2), Value(true)});
    // Numbers compare by value, so 1, 1.0 and true all go. The string "1" is not equal to the
    // number and stays, together with 2.
    array.removeObject(Value(1));
    ASSERT_EQ(array.count(), 2u);
    EXPECT_EQ(array.objectAtIndex(0).string(), "1");
    EXPECT_EQ(array.objectAtIndex(1).integerValue(), 2);
}

TEST(LockedArrayTest, SubscriptAppendsAtTheEndAndReplacesBefore) {
    VLThreadSafeMutableArray array;
    // An index equal to the count appends: 0 on the empty array, then 1. The next call finds index
    // 0 taken and replaces "a", and 5 is past the end of two members, leaving "c", "b".
    EXPECT_EQ(array.setObjectAtIndexedSubscript(Value("a"), 0), ContainerError::None);
    EXPECT_EQ(array.setObjectAtIndexedSubscript(Value("b"), 1), ContainerError::None);
    EXPECT_EQ(array.setObjectAtIndexedSubscript(Value("c"), 0), ContainerError::None);
    EXPECT_EQ(array.setObjectAtIndexedSubscript(Value("d"), 5), ContainerError::IndexOutOfRange);
    EXPECT_EQ(array.firstObject().string(), "c");
    EXPECT_EQ(array.indexOfObject(Value("b")), 1u);
    EXPECT_EQ(array.indexOfObject(Value("z")), platform::Array::kNotFound);
    std::vector<Value> reversed = array.reverseObjectEnumerator();
    EXPECT_EQ(reversed.front().string(), "b");
}

TEST(LockedArrayTest, RemovedMembersCleanUpAfterTheMutexIsReleased) {
    auto array = std::make_shared<VLThreadSafeMutableArray>();
    int cleanUps = 0;
    auto reader = [&] {
        // If a member were released under the mutex, this thread would wait for it and the join
        // would never return, so a regression shows as a hang and not as a failed check. The
        // counter needs no lock, as it is raised on the test's own thread.
        std::thread([&] { array->count(); }).join();
        ++cleanUps;
    };
    // Four routes out are tried: remove last, replace, remove by index and clear. The replacement
    // leaves the number 1 at index 0, so the next clean-up value sits at index 1.
    array->addObject(cleanUpValue(reader));
    array->removeLastObject();
    array->addObject(cleanUpValue(reader));
    array->replaceObjectAtIndex(0, Value(1));
    array->addObject(cleanUpValue(reader));
    array->removeObjectAtIndex(1);
    array->addObject(cleanUpValue(reader));
    array->removeAllObjects();
    EXPECT_EQ(cleanUps, 4);
}

TEST(LockedArrayTest, CopyWalkedWhileAnotherThreadEmptiesTheArray) {
    VLThreadSafeMutableArray array;
    for (int i = 0; i < 300; ++i) {
        array.addObject(Value(i));
    }
    Value copy = array.copy();
    std::thread emptier([&] {
        // Testing the count and then removing are two separate locked steps. That is sound here
        // because no other thread removes members.
        while (array.count() > 0) {
            array.removeLastObject();
        }
    });
    int64_t sum = 0;
    for (const Value& member : copy.asArray()->allObjects()) {
        sum += member.integerValue();
    }
    emptier.join();
    // The values 0 to 299 add up to 44850, whatever the other thread has removed by then.
    EXPECT_EQ(sum, 299 * 300 / 2);
    EXPECT_FALSE(copy.asArray()->isMutable());
}

TEST(CounterTest, ConcurrentIncreasesAreNotLost) {
    VLThreadSafeCounter counter;
    EXPECT_EQ(counter.value(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                counter.increase();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The four threads make 4000 increases, and increase returns the new value, so this one call
    // checks both the total and the return value.
    EXPECT_EQ(counter.increase(), 4001);
}

} // namespace
