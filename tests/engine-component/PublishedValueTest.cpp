// Values read without a lock while one writer replaces them: readers always get a whole value that was
// published, never an older one after a newer, replaced values are handed back or released, and the
// component's style snapshots read this way answer what the merges under the lock made.
#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLPublishedValue.h"
#include "engine/runtime/base/VLComponentThreadInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Value;

// A published state: "n" and "m" always agree, and a handle lets the test see when the state is freed.
Value state(long long n, const std::shared_ptr<int>& token) {
    return Value::dictionary({{"n", n}, {"m", -n}, {"token", Value::handle(token)}}).copy();
}

TEST(PublishedValueTest, ReadersSeeWholeValuesInOrderAndReplacedOnesAreReleased) {
    VLPublishedValue published;
    auto firstToken = std::make_shared<int>(0);
    EXPECT_TRUE(published.store(state(0, firstToken)).isNil()) << "the first value replaces nothing";
    std::vector<std::weak_ptr<int>> tokens{firstToken};
    firstToken.reset();

    constexpr long long kChanges = 20000;
    constexpr int kReaders = 4;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<long long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            long long last = -1;
            while (!done.load()) {
                const Value value = published.load();
                const long long n = value["n"].integerValue();
                if (!value.isDictionary() || value["m"].integerValue() != -n || n < last || !value["token"]) {
                    faults.fetch_add(1);
                }
                last = n;
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::vector<Value> handedBack;
    for (long long i = 1; i <= kChanges; ++i) {
        auto token = std::make_shared<int>(static_cast<int>(i));
        tokens.push_back(token);
        Value replaced = published.store(state(i, token));
        // Only the state just replaced comes back (or nothing, when a reader was still copying it).
        if (!replaced.isNil()) {
            EXPECT_EQ(replaced["n"].integerValue(), i - 1);
        }
        if (i % 1000 == 0) {
            handedBack.push_back(std::move(replaced));
        }
    }
    done.store(true);
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(faults.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(published.load()["n"].integerValue(), kChanges);
    EXPECT_EQ(published.current()["n"].integerValue(), kChanges);

    // One more change with no reader left: every earlier state is released but those the caller kept.
    auto lastToken = std::make_shared<int>(-1);
    published.store(state(kChanges + 1, lastToken));
    handedBack.clear();
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_TRUE(tokens[i].expired()) << "state " << i << " is still held";
    }
}

TEST(PublishedValueTest, EachChangeHandsBackTheValueItReplaced) {
    VLPublishedValue published;
    EXPECT_TRUE(published.load().isNil());
    const Value a = Value::dictionary({{"a", 1}}).copy();
    const Value b = Value::dictionary({{"b", 2}}).copy();
    const Value c = Value("text");
    EXPECT_TRUE(published.store(a).isNil());
    EXPECT_TRUE(published.load().isIdentical(a));
    EXPECT_TRUE(published.store(b).isIdentical(a));
    EXPECT_TRUE(published.current().isIdentical(b));
    EXPECT_TRUE(published.store(c).isIdentical(b));
    EXPECT_EQ(published.load(), Value("text"));
    EXPECT_EQ(published.store(Value()), Value("text"));
    EXPECT_TRUE(published.load().isNil());
}

TEST(PublishedValueTest, ThreadsThatEndGiveTheirMarkBack) {
    VLPublishedValue published;
    published.store(Value(1));
    // This thread's mark first, then one thread at a time: each takes the mark the one before gave back.
    EXPECT_EQ(published.load(), Value(1));
    const size_t before = VLPublishedValue::markCountForTesting();
    for (int i = 0; i < 32; ++i) {
        std::thread([&] { EXPECT_EQ(published.load(), Value(1)); }).join();
    }
    EXPECT_LE(VLPublishedValue::markCountForTesting(), before + 1);
}

TEST(PublishedValueTest, StyleSnapshotsOnOtherThreadsAreTheStatesTheMergesMade) {
    auto component = std::make_shared<VLComponent>();
    VLPerformBlockSyncOnComponentThread([&] {
        component->initWithRef("s", "div", Value::dictionary({{"width", "10"}}), Value(), Value(), nullptr);
    });
    // The reference: the same merges applied to a plain dictionary, one state per change.
    constexpr int kChanges = 2000;
    std::vector<Value> states;
    Value reference = Value::dictionary({{"width", "10"}});
    states.push_back(reference.copy());
    for (int i = 0; i < kChanges; ++i) {
        reference.asDictionary()->setObject(Value(i), "k");
        reference.asDictionary()->setObject(Value(i % 7), "v" + std::to_string(i % 5));
        states.push_back(reference.copy());
    }

    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::thread reader([&] {
        long long last = -1;
        while (!done.load()) {
            const Value styles = component->styles();
            const Value k = styles["k"];
            const long long at = k ? k.integerValue() + 1 : 0;
            if (at < last || at > kChanges || !(styles == states[static_cast<size_t>(at)]) ||
                styles.asDictionary()->isMutable()) {
                faults.fetch_add(1);
            }
            last = at;
        }
    });
    for (int i = 0; i < kChanges; ++i) {
        component->_modifyStyles(Value::dictionary({{"k", i}, {"v" + std::to_string(i % 5), i % 7}}));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(component->styles(), states.back());

    // A reset key leaves the snapshot too.
    VLPerformBlockSyncOnComponentThread(
        [&] { component->_updateStylesOnComponentThread(Value::dictionary(), {"width"}, true); });
    EXPECT_FALSE(component->styles()["width"]);
    EXPECT_EQ(component->styles().count(), states.back().count() - 1);
}

} // namespace
