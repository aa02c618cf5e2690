#pragma once
// The process-wide account of which platform threads are busy. A platform thread counts as busy from its
// start until it ends, except while it sleeps in a WaitGate; whoever wakes a sleeper counts it busy again
// before it runs. Virtual time (platform/testing) waits for this count to reach zero before it advances,
// so work handed from thread to thread is never mistaken for quiet.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace platform {

class WaitGate;

class ThreadActivity {
public:
    static ThreadActivity& shared();

    // Counting. begin() before a counted thread starts or is woken; end() when it sleeps or ends.
    void begin();
    void end();
    int busyCount();

    // Marks the calling platform thread idle while it blocks in a wait that the platform does not see (a
    // read from another library's channel, such as the host event loop's wait for worker events), so that
    // virtual time is not held up by it. When that wait ends the thread counts as busy again; work that
    // such an outside event starts is not ordered against virtual time.
    class OutsideWait {
    public:
        OutsideWait();
        ~OutsideWait();
        OutsideWait(const OutsideWait&) = delete;
        OutsideWait& operator=(const OutsideWait&) = delete;

    private:
        bool counted_;
    };

    // Whether the calling thread is one of the counted platform threads.
    static bool isCurrentThreadCounted();
    static void setCurrentThreadCounted(bool counted);

    // Tells waiters in waitIdle that something they may look at changed (work posted to a loop that no
    // counted thread sleeps in, such as the main loop pumped by a test).
    void poke();

    // Waits until no counted thread is busy or `wakeEarly` answers true; `wakeEarly` is asked after every
    // change. Gives up after `guardSeconds` of real time and answers false (a stalled test, not a timing
    // check); answers true otherwise.
    bool waitIdle(const std::function<bool()>& wakeEarly, double guardSeconds = 120.0);

    // A number that moves whenever a counted thread starts, wakes, sleeps or ends, or poke() is called.
    uint64_t changeCount();
    // Waits until changeCount() is no longer `seen`, or `guardSeconds` of real time have passed; answers
    // whether it moved. For harnesses that wait on work done outside virtual time (a socket).
    bool waitForChange(uint64_t seen, double guardSeconds);

    // Gates, for the clock: the earliest deadline any sleeper waits for, and waking sleepers that are due.
    void addGate(WaitGate* gate);
    void removeGate(WaitGate* gate);
    double earliestDeadline();
    void wakeDue(double mediaTime);
    void wakeAll();

    // Beats: repeating due times that the clock steps through as if a sleeper waited for each, though
    // none wakes (an idle display link's frames, so that virtual time moves exactly as when it ticked).
    // A beat that comes due moves on as a repeating timer does: one interval on, skipping any passed.
    void setBeat(const void* owner, double nextDue, double interval);
    // Removes the owner's beat and answers its next due time after `mediaTime` (or `mediaTime` itself when
    // it has none).
    double takeBeat(const void* owner, double mediaTime);

private:
    template <typename T> friend class Immortal;
    ThreadActivity() = default;

    std::mutex gatesMutex_;
    std::set<WaitGate*> gates_;
    struct Beat {
        double nextDue = 0;
        double interval = 0;
    };
    std::map<const void*, Beat> beats_;

    std::mutex countMutex_;
    std::condition_variable countChanged_;
    int busy_ = 0;
    uint64_t pokes_ = 0;
    uint64_t changes_ = 0;
    int changeWaiters_ = 0;
};

} // namespace platform
