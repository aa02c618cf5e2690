/*
 * Runs blocks and timers on run loops, dispatch queues and worker threads under a virtual clock,
 * and checks on which thread, at what time and in which order they run. The work writes into a
 * Log, whose entries are then compared with an expected list. Tests let posted work finish with
 * settle and move time with advanceBy or pumpUntil; a few set the clock by hand and call runMode
 * to see what a single turn does. Many blocks refer to locals of the test, so that work must have
 * run or been invalidated before the test returns.
 */
#include "ThreadingSupport.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/testing/MainLoopTest.h"

namespace platform {
namespace {

class RunLoopTest : public MainLoopTest {};

TEST_F(RunLoopTest, PostedWorkIsNeverInlineAndRunsInPostingOrder) {
    Log log;
    // Three different ways of posting end up on the same main loop, so their blocks share one
    // order.
    RunLoop::main()->perform([&] { log.add("loop"); });
    DispatchQueue::main()->async([&] { log.add("main queue"); });
    Thread::main()->perform([&] { log.add("thread"); });
    EXPECT_EQ(log.size(), 0u) << "posting from the main thread to itself still waits for a turn";
    settle();
    EXPECT_EQ(log.entries(), (Entries{"loop", "main queue", "thread"}));

    Log serial;
    auto queue = DispatchQueue::serial("test.serial");
    for (int i = 0; i < 20; ++i) {
        queue->async([&serial, i] { serial.add(std::to_string(i)); });
    }
    // Posting from a block that already runs on the queue still does not run inline: "inner" is
    // posted first but logged after "outer".
    queue->async([&serial, queue] {
        queue->async([&serial] { serial.add("inner"); });
        serial.add("outer");
    });
    settle();
    Entries expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(std::to_string(i));
    }
    expected.push_back("outer");
    expected.push_back("inner");
    EXPECT_EQ(serial.entries(), expected);
}

TEST_F(RunLoopTest, InlineHelpersRunInlineOnlyOnTheTargetThread) {
    Log log;
    // The test body is on the main thread, so this runs at once and its entry is there without a
    // settle.
    performOnMainThread([&] { log.add("main inline"); });
    EXPECT_EQ(log.entries(), (Entries{"main inline"}));

    LoopThread worker("test.worker");
    // The main thread waits in performSync, so nothing it would run can slip in between.
    std::atomic<bool> mainRan{false};
    std::atomic<bool> onMain{false};
    std::atomic<bool> performRan{false};
    worker.thread()->performSync([&] {
        // The target is the current thread, so this helper runs inline, unlike Thread::perform
        // below, which queues its block even for its own thread.
        performOnThread(Thread::current(), [&] { log.add("own thread inline"); });
        log.add("after own");
        performOnMainThread([&] {
            onMain = Thread::isMainThread();
            mainRan = true;
        });
        log.add(mainRan ? "main ran inline" : "main deferred");
        Thread::current()->perform([&] { performRan = true; });
        log.add(performRan ? "perform ran inline" : "perform deferred");
    });
    // Lets both deferred blocks run, the one on the main thread and the one on the worker, before
    // their flags are checked.
    settle();
    EXPECT_EQ(log.entries(),
              (Entries{"main inline", "own thread inline", "after own", "main deferred", "perform deferred"}));
    EXPECT_TRUE(mainRan && onMain && performRan);

    std::atomic<int> seen{0};
    // Posted with perform and not performSync: if the main thread waited here while the block
    // waits for the main thread, neither could go on.
    worker.thread()->perform([&] {
        int value = 0;
        performSyncOnMainThread([&] { value = 7; });
        seen = value;
    });
    settle();
    EXPECT_EQ(seen, 7) << "the worker waited for the main thread";
}

TEST_F(RunLoopTest, TimersFireOnTheirOwnLoopInDueOrder) {
    Log log;
    const double start = now();
    LoopThread worker("test.timers");
    worker.thread()->performSync([&] {
        // The delays are deliberately out of order, so the log shows the order of due dates and
        // not that of scheduling.
        for (double delay : {0.3, 0.1, 0.2}) {
            Timer::scheduled(delay, false, [&log, start, delay](Timer&) {
                log.addAt("once" + std::to_string(static_cast<int>(delay * 10)), start);
            });
        }
        // The count is shared because the timer fires after this block has returned, when its
        // locals are gone.
        auto fired = std::make_shared<int>(0);
        // Fires at 0.25, 0.50 and 0.75 and then invalidates itself, so the rest of the 2 seconds
        // adds no entries. It logs the thread's name to prove that it runs on the worker.
        Timer::scheduled(0.25, true, [&log, start, fired](Timer& timer) {
            log.addAt(Thread::current()->name(), start);
            if (++*fired == 3) {
                timer.invalidate();
            }
        });
    });
    advanceBy(2);
    EXPECT_EQ(log.entries(), (Entries{"once1@0.100", "once2@0.200", "test.timers@0.250", "once3@0.300",
                                      "test.timers@0.500", "test.timers@0.750"}));
}

TEST_F(RunLoopTest, TimersDueInOneTurnFireInDueOrder) {
    Log log;
    auto main = RunLoop::main();
    for (double delay : {0.3, 0.1, 0.2}) {
        main->addTimer(
            Timer::create(delay, false, [&log, delay](Timer&) { log.add(std::to_string(int(delay * 10))); }));
    }
    // The loop was busy past all three due dates: one turn finds them all due.
    time_.clock().advanceTo(now() + 1);
    // The clock was moved without running the loop. The limit is the present time, so this call
    // does not wait, and a single turn has to fire all three timers.
    EXPECT_EQ(main->runMode(RunLoop::kDefaultMode, now()), RunLoop::RunResult::HandledSource);
    EXPECT_EQ(log.entries(), (Entries{"1", "2", "3"}));
}

TEST_F(RunLoopTest, LateRepeatingTimerFiresOnceAndKeepsItsGrid) {
    int ticks = 0;
    const double start = now();
    // The firings at 1, 2 and 3 are all overdue when the loop runs at 3.5. The timer fires once
    // and is next due at 4, the next whole step from its start, not at 3.5 + 1 = 4.5.
    auto timer = Timer::create(1, true, [&](Timer&) { ++ticks; });
    RunLoop::main()->addTimer(timer);
    time_.clock().advanceTo(start + 3.5);
    RunLoop::main()->runMode(RunLoop::kDefaultMode, now());
    EXPECT_EQ(ticks, 1) << "missed firings are skipped, not made up";
    EXPECT_DOUBLE_EQ(timer->fireDate() - start, 4);
    // The repeating timer writes to a local counter, so it has to be ended before the test
    // returns.
    timer->invalidate();
}

TEST_F(RunLoopTest, RepeatingTimerPausesAndResumesFromAnotherThread) {
    Log log;
    const double start = now();
    LoopThread worker("test.pause");
    std::shared_ptr<Timer> timer;
    // performSync returns only after the assignment, so the main thread can use the timer from
    // here on.
    worker.thread()->performSync([&] { timer = Timer::scheduled(1, true, [&](Timer&) { log.addAt("tick", start); }); });
    advanceBy(2.5);
    timer->pause();
    advanceBy(10);
    EXPECT_EQ(log.entries(), (Entries{"tick@1.000", "tick@2.000"}));
    EXPECT_TRUE(timer->isValid()) << "a paused timer is still scheduled";

    // A new fire date resumes the paused timer. The time is now 2.5 + 10 = 12.5, so it fires at 13
    // and, a full interval later, at 14; the ticks missed during the pause are not made up.
    timer->setFireDate(now() + 0.5);
    advanceBy(1.5);
    timer->invalidate();
    advanceBy(5);
    EXPECT_EQ(log.entries(), (Entries{"tick@1.000", "tick@2.000", "tick@13.000", "tick@14.000"}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, ModesChooseWhichTimersAndBlocksRun) {
    Log log;
    auto main = RunLoop::main();
    main->addTimer(Timer::create(0.1, false, [&](Timer&) { log.add("default timer"); }), RunLoop::kDefaultMode);
    main->addTimer(Timer::create(0.1, false, [&](Timer&) { log.add("common timer"); }), RunLoop::kCommonModes);
    main->performAfter(0.1, [&] { log.add("tracking perform"); }, {RunLoop::kTrackingMode});
    main->perform([&] { log.add("default block"); }, RunLoop::kDefaultMode);
    // With no mode given the block also runs in the tracking mode, whereas the one posted just
    // before it has to wait for the default mode.
    main->perform([&] { log.add("common block"); });

    // A finger is down: the loop runs in the tracking mode only.
    time_.clock().advanceTo(now() + 0.1);
    // Takes turns until one finds nothing to do; the limit of now keeps it from waiting.
    while (main->runMode(RunLoop::kTrackingMode, now()) == RunLoop::RunResult::HandledSource) {
    }
    EXPECT_EQ(log.entries(), (Entries{"common timer", "tracking perform", "common block"}));
    // Work for the default mode was held back and not dropped, so it runs as soon as the loop is
    // in that mode again.
    settle();
    EXPECT_EQ(log.entries(),
              (Entries{"common timer", "tracking perform", "common block", "default timer", "default block"}));
}

TEST_F(RunLoopTest, LoopWithOnlyAPortStaysAliveUntilStopped) {
    auto result = std::make_shared<std::atomic<int>>(-1);
    // The deadline is the distant future, so only a loop with nothing to wait for can return here;
    // otherwise the join below would hang.
    auto bare = Thread::create([result] {
        *result = static_cast<int>(RunLoop::current()->runMode(RunLoop::kDefaultMode, Clock::kDistantFuture));
    });
    bare->start();
    bare->join();
    EXPECT_EQ(*result, static_cast<int>(RunLoop::RunResult::Finished)) << "a loop with nothing returns at once";

    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto ported = Thread::create([finished] {
        auto port = RunLoop::current()->addPort();
        RunLoop::current()->run();
        *finished = true;
    });
    ported->start();
    advanceBy(1e6);
    // An empty block gives the loop a turn of work, to show that handling it does not end run().
    ported->runLoop()->perform([] {});
    settle();
    EXPECT_FALSE(*finished) << "a port keeps the loop running through time and handled blocks";
    // Only the explicit stop lets the thread end. The join that follows makes sure the flag is set
    // before it is read.
    ported->runLoop()->stop();
    ported->join();
    EXPECT_TRUE(*finished);
}

// The observer in effect when a turn with work starts sees that turn before its first item and after its
// last, with the number of due timers and blocks it ran; a turn without work is not seen, and an empty
// observer removes it from the next turn on.
TEST_F(RunLoopTest, ATurnObserverBracketsEachTurnThatDoesWork) {
    Log log;
    const double start = now();
    LoopThread worker("test.turns");
    worker.thread()->performSync([&] {
        RunLoop::current()->setTurnObserver([&log, start](bool starting, size_t items) {
            log.addAt(starting ? "start" : "end " + std::to_string(items), start);
        });
        // Two blocks posted now run in one later turn; the timer in one of its own.
        RunLoop::current()->perform([&log, start] { log.addAt("b1", start); });
        RunLoop::current()->perform([&log, start] { log.addAt("b2", start); });
        Timer::scheduled(0.1, false, [&log, start](Timer&) { log.addAt("timer", start); });
    });
    advanceBy(0.2);
    // The observer is removed during a turn it has already seen start, so it still gets that
    // turn's "end 1" at 0.200. The block posted next runs unobserved.
    worker.thread()->performSync([] { RunLoop::current()->setTurnObserver(nullptr); });
    worker.thread()->performSync([&log, start] { log.addAt("unobserved", start); });
    advanceBy(0.5);
    EXPECT_EQ(log.entries(), (Entries{"start@0.000", "b1@0.000", "b2@0.000", "end 2@0.000", "start@0.100",
                                      "timer@0.100", "end 1@0.100", "start@0.200", "end 1@0.200", "unobserved@0.200"}));
}

TEST_F(RunLoopTest, RunOnceReturnsAfterATurnSoAStopFlagIsSeen) {
    LoopThread worker("test.stop");
    // The flag is set on the worker itself, from the timer's callback, and nothing else is
    // scheduled to wake the loop. The thread can finish only if the run returns after this turn.
    worker.thread()->performSync([&] { Timer::scheduled(2, false, [&](Timer&) { worker.setStop(); }); });
    advanceBy(2);
    EXPECT_TRUE(worker.thread()->isFinished()) << "the turn that fired the timer ended the run";
}

TEST_F(RunLoopTest, DelaysOnQueuesAndTheMainQueueWaitForVirtualTime) {
    Log log;
    const double start = now();
    auto queue = DispatchQueue::serial("test.after");
    queue->after(2, [&] { log.addAt(queue->isCurrent() ? "serial" : "elsewhere", start); });
    DispatchQueue::main()->after(1, [&] { log.addAt(Thread::isMainThread() ? "main" : "elsewhere", start); });
    DispatchQueue::global()->after(0.5, [&] { log.addAt("global", start); });
    // Stops just short of the serial queue's 2 seconds; the further 0.1 below reaches that due
    // time exactly.
    advanceBy(1.9);
    EXPECT_EQ(log.entries(), (Entries{"global@0.500", "main@1.000"}));
    advanceBy(0.1);
    EXPECT_EQ(log.entries(), (Entries{"global@0.500", "main@1.000", "serial@2.000"}));
}

TEST_F(RunLoopTest, VirtualTimeOrdersWorkHandedBetweenThreads) {
    Log log;
    const double start = now();
    LoopThread first("test.first");
    LoopThread second("test.second");
    // A copy of the pointer, so the blocks on the second thread can capture it by value.
    auto firstThread = first.thread();
    first.thread()->performSync([&] {
        Timer::scheduled(1.0, false, [&](Timer&) { performOnMainThread([&] { log.addAt("first", start); }); });
    });
    second.thread()->performSync([&, firstThread] {
        Timer::scheduled(0.5, false, [&, firstThread](Timer&) {
            performOnMainThread([&] { log.addAt("second", start); });
            // Work handed to another thread, which schedules its own timer there.
            firstThread->perform([&] {
                // Scheduled on the first thread at 0.5, so it is due at 0.5 + 0.7 = 1.2, after
                // that thread's own timer at 1.0. All three entries are logged from the main
                // thread.
                Timer::scheduled(0.7, false, [&](Timer&) { performOnMainThread([&] { log.addAt("handed", start); }); });
            });
        });
    });
    advanceBy(3);
    EXPECT_EQ(log.entries(), (Entries{"second@0.500", "first@1.000", "handed@1.200"}));
}

// Blocks posted to a loop whose thread is busy wake no one, and still run, in order, before virtual
// time calls the platform quiet; what they hand the main loop reaches a test that pumps it.
TEST_F(RunLoopTest, BlocksPostedToABusyThreadRunBeforeVirtualTimeSettles) {
    Log log;
    LoopThread worker("test.busy");
    auto thread = worker.thread();
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    thread->perform([&] {
        started = true;
        // Keeps the worker inside this block until all 50 others are posted, so none of them can
        // find its loop idle.
        while (!release) {
        }
        log.add("first");
    });
    // Waits until the worker is really busy; without this the posts could arrive before the first
    // block has begun.
    while (!started) {
    }
    for (int i = 0; i < 50; ++i) {
        thread->perform([&log, i] {
            log.add(std::to_string(i));
            if (i == 49) {
                performOnMainThread([&log] { log.add("main"); });
            }
        });
    }
    release = true;
    // The 52 entries are "first", the 50 numbers and "main". The last one needs the main loop to
    // run, which the pumping provides.
    EXPECT_TRUE(pumpUntil([&] { return log.size() == 52; }));
    settle();
    Entries expected{"first"};
    for (int i = 0; i < 50; ++i) {
        expected.push_back(std::to_string(i));
    }
    expected.push_back("main");
    EXPECT_EQ(log.entries(), expected);
}

TEST_F(RunLoopTest, PumpUntilStopsWhenTheConditionHolds) {
    std::atomic<int> count{0};
    auto timer = Timer::create(1, true, [&](Timer&) { ++count; });
    RunLoop::main()->addTimer(timer);
    const double start = now();
    // Time moves from one firing to the next and stops at the third, so exactly 3 seconds have
    // passed.
    EXPECT_TRUE(pumpUntil([&] { return count == 3; }));
    EXPECT_DOUBLE_EQ(now() - start, 3);
    timer->invalidate();
    // With the timer invalidated the count stays at 3, so the call has to give up and return
    // false.
    EXPECT_FALSE(pumpUntil([&] { return count == 4; }, 100)) << "nothing left to happen";
}

} // namespace
} // namespace platform
