// The paths of a repository that wait for download: what the list answers after each change, and
// that a path added on one thread is seen by another at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "worker/repo/ChangeList.h"

namespace {

using worker::ChangeList;

TEST(ChangeListTest, AnswersAsAPlainSetDoesAfterEveryChange) {
    struct Step {
        bool add;
        const char* path;
    };
    // Adding twice, removing what is not there, emptying and filling again.
    const Step steps[] = {
        {true, "/a.js"},  {true, "/a.js"},   {true, "/b/c.js"},  {false, "/x.js"},
        {false, "/a.js"}, {false, "/a.js"},  {false, "/b/c.js"}, {false, "/b/c.js"},
        {true, ""},       {true, "/b/c.js"}, {false, ""},        {true, "/a.js"},
    };
    const std::vector<std::string> asked = {"/a.js", "/b/c.js", "", "/x.js", "/A.js"};
    ChangeList list;
    std::set<std::string> reference;
    for (const std::string& path : asked) {
        EXPECT_FALSE(list.contains(path)) << path;
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].add) {
            list.add(steps[i].path);
            reference.insert(steps[i].path);
        } else {
            list.remove(steps[i].path);
            reference.erase(steps[i].path);
        }
        for (const std::string& path : asked) {
            EXPECT_EQ(list.contains(path), reference.count(path) == 1) << "step " << i << ": " << path;
        }
        EXPECT_EQ(list.size(), reference.size()) << "step " << i;
        EXPECT_EQ(list.paths(), std::vector<std::string>(reference.begin(), reference.end())) << "step " << i;
    }
}

TEST(ChangeListTest, APathAddedOnOneThreadIsSeenByAnotherOnceAddIsDone) {
    // Hand-offs through a flag: each round one thread adds a path and raises the flag, the other,
    // having seen the flag, must find the path; then it removes it and the first must not.
    ChangeList list;
    std::atomic<int> turn{0};
    constexpr int kRounds = 2000;
    std::atomic<int> missed{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
                std::this_thread::yield();
            }
            if (!list.contains("/p" + std::to_string(i))) {
                missed.fetch_add(1);
            }
            list.remove("/p" + std::to_string(i));
            turn.store(2 * i + 2, std::memory_order_release);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        list.add("/p" + std::to_string(i));
        turn.store(2 * i + 1, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(list.contains("/p" + std::to_string(i))) << i;
    }
    other.join();
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(list.size(), 0u);
}

} // namespace
