// The readiness loops a loopback server serves its connections on. Each loop has a readiness set
// of its own and normally one thread, so a connection's turns stay on one thread (and its core) and
// no two threads contend for one set. A turn that takes long (a handler waiting on a remote server)
// does not hold up the other connections of its loop: once a loop has had no free thread for
// kHandOverAfter, another thread takes it up, and the thread that was held goes to a pool of spare
// threads when its turn ends. There are never more threads than the bound given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace worker {

class ServingLoops {
public:
    // One turn: the tag a descriptor was armed with, for each readiness event. Descriptors are armed
    // for one event at a time (EPOLLONESHOT), so a descriptor's turns never overlap.
    using Turn = std::function<void(void* tag)>;

    static constexpr std::chrono::milliseconds kHandOverAfter{2};

    // loops readiness sets (at least one), served by at most maxThreads threads (at least loops).
    ServingLoops(size_t loops, size_t maxThreads, Turn turn);
    ~ServingLoops();
    ServingLoops(const ServingLoops&) = delete;
    ServingLoops& operator=(const ServingLoops&) = delete;

    size_t loopCount() const { return loops_.size(); }
    // The readiness set of a loop; descriptors are added to it and armed again by the caller.
    int set(size_t loop) const { return loops_[loop]->set; }
    // The set a new descriptor joins: the loops in turn.
    int nextSet();

    // Called by the watcher, without its lock, each time it finds a loop held past kHandOverAfter.
    // Set before start.
    void onHeld(std::function<void()> held) { held_ = std::move(held); }
    // Starts one thread per loop and the watcher that hands held loops over.
    void start();
    // Ends every thread; turns in progress finish first. The sets are closed with the object.
    void stop();
    // Threads started so far (spares included).
    size_t threadCount();

private:
    struct Loop {
        int set = -1;
        // Threads of this loop waiting for its next event (0 or 1): 0 while its thread is in a turn.
        std::atomic<int> free{0};
        // Steady-clock nanoseconds at which free last fell to 0.
        std::atomic<std::int64_t> heldSince{0};
    };
    // A thread without a loop, waiting to be given one.
    struct Spare {
        std::condition_variable cv;
        size_t loop = 0;
        bool given = false;
    };

    void work(size_t loop);
    // Waits in the spare pool until given a loop; false when stopping.
    bool park(size_t& loop);
    void watch();
    // Gives the held loop a thread: a spare, or a new one while below the bound. Under mutex_.
    void takeUp(size_t loop);
    void wakeWatcher();

    std::vector<std::unique_ptr<Loop>> loops_;
    size_t maxThreads_;
    Turn turn_;
    std::function<void()> held_;
    int stopFd_ = -1;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopping_{false};
    // Set while the watcher waits without a time-out (no loop was held for a while).
    std::atomic<bool> watcherAsleep_{false};

    std::mutex mutex_;
    std::condition_variable watcherCv_;
    bool watcherWoken_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::vector<Spare*> spares_;
    std::vector<std::thread> threads_;
    std::thread watcher_;
};

} // namespace worker
