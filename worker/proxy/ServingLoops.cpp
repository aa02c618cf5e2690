#include "worker/proxy/ServingLoops.h"

#include <algorithm>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace worker {

namespace {

// How often the watcher looks for held loops while any loop is in a turn.
constexpr std::chrono::milliseconds kCheckEvery{1};
// Looks in a row without a held loop after which the watcher waits to be woken instead.
constexpr int kQuietChecks = 100;

// The stop signal's tag in every readiness set.
char gStopTag;

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a thread that has just ended a turn looks at its loop before it sleeps in it, when the
// loop's next event came that quickly last time. A page on a kept-alive connection sends its next
// request soon after the answer; waking a sleeping thread for it costs some 30 µs here.
constexpr std::int64_t kWatchNs = 20'000;
// Looks between two yields of the core.
constexpr unsigned kLooksPerYield = 4;

} // namespace

ServingLoops::ServingLoops(size_t loops, size_t maxThreads, Turn turn)
    : maxThreads_(std::max(maxThreads, std::max<size_t>(loops, 1))), turn_(std::move(turn)) {
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (size_t i = 0; i < std::max<size_t>(loops, 1); ++i) {
        auto loop = std::make_unique<Loop>();
        loop->set = ::epoll_create1(EPOLL_CLOEXEC);
        // Level-triggered and never read: once signalled, every thread of every loop sees it.
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &gStopTag;
        ::epoll_ctl(loop->set, EPOLL_CTL_ADD, stopFd_, &ev);
        loops_.push_back(std::move(loop));
    }
}

ServingLoops::~ServingLoops() {
    stop();
    for (auto& loop : loops_) {
        ::close(loop->set);
    }
    ::close(stopFd_);
}

int ServingLoops::nextSet() {
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->set;
}

void ServingLoops::start() {
    std::lock_guard lock(mutex_);
    if (started_ || stopped_) {
        return;
    }
    started_ = true;
    for (size_t i = 0; i < loops_.size(); ++i) {
        loops_[i]->free.store(1);
        threads_.emplace_back([this, i] { work(i); });
    }
    watcher_ = std::thread([this] { watch(); });
}

void ServingLoops::stop() {
    std::vector<std::thread> threads;
    std::thread watcher;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        stopping_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof(one));
        for (Spare* spare : spares_) {
            spare->cv.notify_one();
        }
        watcherCv_.notify_all();
        // No thread is started once stopped_ is set, so the list is complete.
        threads = std::move(threads_);
        watcher = std::move(watcher_);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (watcher.joinable()) {
        watcher.join();
    }
}

size_t ServingLoops::threadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ServingLoops::work(size_t loop) {
    epoll_event ev{};
    // The last wait of this thread from the end of one turn to its next event.
    std::int64_t lastIdleNs = 0;
    std::int64_t turnEnded = 0;
    for (;;) {
        // One event at a time: the events of a loop are never held by a thread that is in a turn,
        // so the thread that takes the loop up finds every one of them.
        int n = 0;
        if (turnEnded != 0 && lastIdleNs < kWatchNs) {
            // A loop whose connections came back quickly last time is looked at for a short while
            // before its thread sleeps: waking a sleeping thread costs more than the wait.
            for (unsigned looks = 1;; ++looks) {
                n = ::epoll_wait(loops_[loop]->set, &ev, 1, 0);
                if (n != 0 || steadyNs() - turnEnded >= kWatchNs) {
                    break;
                }
                if (looks % kLooksPerYield == 0) {
                    std::this_thread::yield();
                }
            }
        }
        if (n == 0) {
            n = ::epoll_wait(loops_[loop]->set, &ev, 1, -1);
        }
        if (turnEnded != 0) {
            lastIdleNs = steadyNs() - turnEnded;
        }
        if (stopping_.load(std::memory_order_relaxed)) {
            return;
        }
        if (n <= 0 || ev.data.ptr == &gStopTag) {
            continue;
        }
        Loop& l = *loops_[loop];
        if (l.free.fetch_sub(1) == 1) {
            l.heldSince.store(steadyNs(), std::memory_order_relaxed);
            if (watcherAsleep_.load()) {
                wakeWatcher();
            }
        }
        turn_(ev.data.ptr);
        turnEnded = steadyNs();
        // Back to the loop, unless another thread took it up while this one was held.
        int expected = 0;
        if (!l.free.compare_exchange_strong(expected, 1) && !park(loop)) {
            return;
        }
    }
}

bool ServingLoops::park(size_t& loop) {
    Spare self;
    std::unique_lock lock(mutex_);
    spares_.push_back(&self);
    self.cv.wait(lock, [&] { return self.given || stopping_.load(); });
    if (!self.given) {
        spares_.erase(std::find(spares_.begin(), spares_.end(), &self));
        return false;
    }
    loop = self.loop;
    return true;
}

void ServingLoops::takeUp(size_t loop) {
    Loop& l = *loops_[loop];
    if (!spares_.empty()) {
        Spare* spare = spares_.back();
        spares_.pop_back();
        l.free.fetch_add(1);
        spare->loop = loop;
        spare->given = true;
        spare->cv.notify_one();
        return;
    }
    if (threads_.size() < maxThreads_) {
        l.free.fetch_add(1);
        threads_.emplace_back([this, loop] { work(loop); });
    }
}

void ServingLoops::wakeWatcher() {
    std::lock_guard lock(mutex_);
    watcherWoken_ = true;
    watcherCv_.notify_all();
}

void ServingLoops::watch() {
    std::unique_lock lock(mutex_);
    int quiet = 0;
    while (!stopping_.load()) {
        const std::int64_t now = steadyNs();
        bool held = false;
        bool heldLong = false;
        for (size_t i = 0; i < loops_.size(); ++i) {
            Loop& l = *loops_[i];
            if (l.free.load() != 0) {
                continue;
            }
            held = true;
            if (now - l.heldSince.load(std::memory_order_relaxed) >= std::chrono::nanoseconds(kHandOverAfter).count()) {
                heldLong = true;
                takeUp(i);
            }
        }
        if (heldLong && held_) {
            lock.unlock();
            held_();
            lock.lock();
        }
        quiet = held ? 0 : quiet + 1;
        if (quiet < kQuietChecks) {
            watcherCv_.wait_for(lock, kCheckEvery, [this] { return stopping_.load(); });
            continue;
        }
        // Nothing was held for a while: wait until a loop's thread enters a turn. The flag is set
        // before the loops are looked at again, so a thread entering a turn after this look sees
        // it and wakes the watcher.
        watcherWoken_ = false;
        watcherAsleep_.store(true);
        bool anyHeld = std::any_of(loops_.begin(), loops_.end(), [](const auto& l) { return l->free.load() == 0; });
        if (!anyHeld) {
            watcherCv_.wait(lock, [this] { return watcherWoken_ || stopping_.load(); });
        }
        watcherAsleep_.store(false);
        quiet = 0;
    }
}

} // namespace worker
