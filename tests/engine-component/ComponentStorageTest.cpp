// Where components and style records live: blocks of dropped ones serve the next ones of their size class,
// across threads, and components made through the class registry and records made for elements come from
// there and work as any other.
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLComponentStorage.h"
#include "engine/component/base/VLStyleRecord.h"
#include "engine/component/manager/VLUITask.h"
#include "engine/runtime/base/VLThreadSafeCounter.h"
#include "engine/runtime/module/VLClassObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(ComponentStorageTest, BlocksComeBackForTheirSizeClassFromAnyThread) {
    struct Case {
        size_t bytes;
        size_t sameClassAs; // another byte count in the same class
    } cases[] = {{1, 256}, {2864, 2900}, {3832, 3840}, {9000, 9100}};
    for (const Case& c : cases) {
        void* first = VLComponentStorage::allocate(c.bytes);
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xab, c.bytes);
        // Given back on another thread, as the main thread drops what the component thread made.
        std::thread([&] { VLComponentStorage::deallocate(first, c.bytes); }).join();
        void* second = VLComponentStorage::allocate(c.sameClassAs);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(second, first) << c.bytes;
#endif
        std::memset(second, 0xcd, c.sameClassAs);
        VLComponentStorage::deallocate(second, c.sameClassAs);
    }
    // Past the largest class blocks go to the general allocator and back.
    void* large = VLComponentStorage::allocate(1 << 20);
    std::memset(large, 1, 1 << 20);
    VLComponentStorage::deallocate(large, 1 << 20);
}

TEST(ComponentStorageTest, RegisteredComponentsComeFromTheStoreAndBehaveAlike) {
    VLComponent::install();
    auto clazz = VLClassObject::named("VLDivComponent");
    ASSERT_TRUE(clazz);
    std::vector<std::shared_ptr<VLComponent>> made;
    for (int i = 0; i < 64; ++i) {
        auto component = std::dynamic_pointer_cast<VLComponent>(clazz->create());
        ASSERT_TRUE(component);
        // Shared from itself and weakly held, as the tree holds its members.
        std::weak_ptr<VLComponent> weak = component->shared_from_this();
        EXPECT_EQ(weak.lock(), component);
        made.push_back(std::move(component));
    }
    std::weak_ptr<VLComponent> last = made.back();
    made.clear();
    EXPECT_TRUE(last.expired());
    // The next ones reuse the blocks and start from a fresh object.
    auto again = std::dynamic_pointer_cast<VLComponent>(clazz->create());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->subcomponentCount(), 0u);
    EXPECT_FALSE(again->hasSubcomponentList());
    EXPECT_EQ(again->opacity(), 1);
}

TEST(ComponentStorageTest, SmallBlocksComeBackForTheirSixteenByteClassFromAnyThread) {
    struct Case {
        size_t bytes;
        size_t sameClassAs;
        size_t nextClass; // the first byte count of the class above
    } cases[] = {{1, 16, 17}, {17, 32, 33}, {40, 48, 49}, {241, 256, 257}};
    for (const Case& c : cases) {
        void* first = VLComponentStorage::allocateSmall(c.bytes);
        ASSERT_NE(first, nullptr);
        std::memset(first, 0xab, c.bytes);
        std::thread([&] { VLComponentStorage::deallocateSmall(first, c.bytes); }).join();
        void* above = VLComponentStorage::allocateSmall(c.nextClass);
        std::memset(above, 0xef, c.nextClass);
        void* second = VLComponentStorage::allocateSmall(c.sameClassAs);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_NE(above, first) << c.bytes << ": another class keeps its own blocks";
        EXPECT_EQ(second, first) << c.bytes;
#endif
        std::memset(second, 0xcd, c.sameClassAs);
        VLComponentStorage::deallocateSmall(second, c.sameClassAs);
        VLComponentStorage::deallocateSmall(above, c.nextClass);
    }
    // Nothing and past 256 bytes: the general allocator.
    for (size_t bytes : {size_t{0}, size_t{257}, size_t{4096}}) {
        void* block = VLComponentStorage::allocateSmall(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, bytes);
        VLComponentStorage::deallocateSmall(block, bytes);
    }
}

TEST(ComponentStorageTest, TasksAndCountersInReusedSmallBlocksStartAfresh) {
    int ran = 0;
    const void* dropped = nullptr;
    for (int i = 1; i <= 3; ++i) {
        VLUITaskRef task = VLUITask::make([&ran, i] { ran += i; });
        auto counter = std::allocate_shared<VLThreadSafeCounter>(VLSmallBlockAllocator<VLThreadSafeCounter>());
        EXPECT_EQ(counter->value(), 0) << i;
        EXPECT_EQ(counter->increase(), 1) << i;
#if !defined(__SANITIZE_ADDRESS__)
        if (dropped != nullptr) {
            EXPECT_EQ(static_cast<const void*>(task.get()), dropped) << i;
        }
#endif
        task->run();
        dropped = task.get();
        // Run and dropped on another thread, as the main thread does with every task.
        std::thread([task = std::move(task)]() mutable { task.reset(); }).join();
        std::thread([counter = std::move(counter)]() mutable { counter.reset(); }).join();
    }
    EXPECT_EQ(ran, 6);
}

TEST(ComponentStorageTest, StyleRecordsComeFromTheStoreAndAReusedBlockAnswersOnlyItsOwnEntries) {
    using Entries = std::vector<std::pair<std::string, platform::Value>>;
    const auto plain = [](const Entries& entries) {
        platform::Value dictionary = platform::Value::dictionary();
        for (const auto& [key, value] : entries) {
            dictionary.asDictionary()->setObject(value, key);
        }
        return dictionary;
    };
    const Entries sets[] = {
        {{"width", 10.0}, {"height", 40.0}, {"borderTopWidth", 2.0}, {"custom", "x"}},
        {{"color", "#fff"}},
        {},
        {{"flexDirection", "row"}, {"borderTopWidth", 1.0}},
    };
    const void* dropped = nullptr;
    for (const Entries& entries : sets) {
        platform::Value record = VLStyleRecord::make(entries, false);
        const VLStyleRecord* made = VLStyleRecord::of(record);
        ASSERT_NE(made, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
        // The block of the record dropped last (given back on another thread) serves the next one.
        if (dropped != nullptr) {
            EXPECT_EQ(static_cast<const void*>(made), dropped);
        }
#endif
        const platform::Value want = plain(entries);
        EXPECT_EQ(record, want);
        EXPECT_EQ(record.asDictionary()->allKeys(), want.asDictionary()->allKeys());
        EXPECT_EQ(VLStyleReader(record)[VLStyleKey::borderTopWidth], want["borderTopWidth"]);
        EXPECT_EQ(VLStyleReader(record).hasBorderKey(), static_cast<bool>(want["borderTopWidth"]));
        EXPECT_FALSE(record["absent"]);
        dropped = made;
        std::thread([record = std::move(record)]() mutable { record = platform::Value(); }).join();
    }
}

} // namespace
