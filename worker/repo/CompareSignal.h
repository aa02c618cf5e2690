// The hand-over from the comparisons of a repository with a named index, which run as tasks of
// their own, to the prefetch pass that downloads what they put on the change list. It is a slot
// that holds the latest count of ended comparisons: a comparison posts its end without waiting
// for anyone, and a pass waits only for the comparisons begun before it asked, so neither side can
// be left blocked when the other never comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace worker {

class CompareSignal {
public:
    // Called before a comparison task starts.
    void begin();
    // Called once by every begun comparison when it has ended, whatever it did.
    void finish();
    // Waits until every comparison begun so far has ended; returns at once when none is running.
    void waitForBegun();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::uint64_t begun_ = 0;
    std::uint64_t finished_ = 0;
};

} // namespace worker
