#pragma once
// Named platform threads with a quality-of-service class, each with its own run loop; the main thread;
// and the helpers that move a block to a thread, running it inline only when the caller is already there.

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WaitGate.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class Thread : public std::enable_shared_from_this<Thread> {
public:
    using Block = std::function<void()>;

    // The platform's classes. Linux gives them no scheduling effect; they are kept and reported.
    enum class QualityOfService {
        UserInteractive = 0x21,
        UserInitiated = 0x19,
        Default = -1,
        Utility = 0x11,
        Background = 0x09,
    };

    // A thread that will run `entry` once started. Its run loop exists at once, so blocks can be posted
    // to it before it starts; they run when the entry runs the loop.
    static std::shared_ptr<Thread> create(Block entry);

    // The calling thread (a platform thread, the main thread, or any other thread, wrapped on first use).
    static std::shared_ptr<Thread> current();
    static std::shared_ptr<Thread> main();
    static bool isMainThread();
    static std::thread::id mainThreadId();

    void setName(std::string name);
    std::string name() const;
    void setQualityOfService(QualityOfService qos);
    QualityOfService qualityOfService() const;

    // Starts the entry on a new thread (once). The thread counts as busy for virtual time until its entry
    // returns, except while it sleeps in a run loop or another platform wait.
    void start();
    bool isStarted() const;
    bool isFinished() const;
    // Waits until the entry has returned (at once when it never started).
    void join();
    bool isCurrent() const;

    std::shared_ptr<RunLoop> runLoop() const { return loop_; }

    // Posts the block to this thread's run loop (common modes) without waiting; never inline.
    void perform(Block block);
    // Runs the block on this thread and waits for it: inline when called on this thread.
    void performSync(Block block);

    struct Key {
        explicit Key() = default;
    };
    Thread(Key, Block entry, std::shared_ptr<RunLoop> loop, bool started);

private:
    mutable WaitGate gate_; // guards the fields below
    Block entry_;
    std::string name_;
    QualityOfService qos_ = QualityOfService::Default;
    bool started_;
    bool finished_ = false;
    std::thread::id id_;
    std::shared_ptr<RunLoop> loop_;
};

// Runs the block on `thread`: at once when called there, else posted without waiting.
void performOnThread(const std::shared_ptr<Thread>& thread, Thread::Block block);
// Runs the block on the main thread: at once when called there, else queued on the main queue.
void performOnMainThread(Thread::Block block);
// Runs the block on the main thread and waits: at once when called there.
void performSyncOnMainThread(Thread::Block block);

} // namespace platform
