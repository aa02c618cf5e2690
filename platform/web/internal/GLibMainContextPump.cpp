#include "platform/web/internal/GLibMainContextPump.h"

#include "platform/foundation/Immortal.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/ThreadActivity.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// The longest the watcher waits before the context is asked again: a source added on the main thread
// while the watcher polls does not always wake it, and this bounds that delay.
constexpr int kMaxPollMilliseconds = 20;

} // namespace

GLibMainContextPump& GLibMainContextPump::shared() {
    static Immortal<GLibMainContextPump> pump;
    return pump.get();
}

void GLibMainContextPump::start() {
    if (started_) {
        return;
    }
    started_ = true;
    watcher_ = Thread::create([] {
        auto loop = RunLoop::current();
        auto port = loop->addPort();
        loop->run();
    });
    watcher_->setName("glib-main-context-watcher");
    watcher_->start();
    // The watcher posts to the main run loop, whose statics go at exit: it is ended and joined before them
    // (a handler registered now runs before the destructors of every static made before it).
    std::atexit([] { shared().stop(); });
    RunLoop::main()->perform([this] { cycle({}); });
}

void GLibMainContextPump::stop() {
    stopping_.store(true);
    watcher_->runLoop()->stop();
    watcher_->join();
}

void GLibMainContextPump::wakeUp() {
    if (started_) {
        g_main_context_wakeup(g_main_context_default());
    }
}

void GLibMainContextPump::cycle(std::vector<GPollFD> polled) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        // Another thread owns the context for now: try again in a later turn.
        RunLoop::main()->perform([this] { cycle({}); });
        return;
    }
    if (prepared_) {
        // The check takes the descriptors of the last query with what poll() found on them.
        prepared_ = false;
        if (g_main_context_check(context, maxPriority_, polled.data(), static_cast<gint>(polled.size()))) {
            g_main_context_dispatch(context);
        }
    }
    g_main_context_release(context);
    handToWatcher();
}

void GLibMainContextPump::handToWatcher() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        RunLoop::main()->perform([this] { cycle({}); });
        return;
    }
    gboolean ready = g_main_context_prepare(context, &maxPriority_);
    gint timeout = 0;
    fds_.resize(std::max<size_t>(fds_.size(), 8));
    for (;;) {
        gint needed =
            g_main_context_query(context, maxPriority_, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
        if (needed <= static_cast<gint>(fds_.size())) {
            fds_.resize(needed);
            break;
        }
        fds_.resize(needed);
    }
    prepared_ = true;
    g_main_context_release(context);
    if (ready) {
        timeout = 0;
    }
    int wait = timeout < 0 ? kMaxPollMilliseconds : std::min(timeout, kMaxPollMilliseconds);
    std::vector<GPollFD> fds = fds_;
    watcher_->perform([this, fds, wait]() mutable {
        {
            // A wait on GLib's descriptors, which virtual time does not see.
            ThreadActivity::OutsideWait outside;
            g_poll(fds.data(), static_cast<guint>(fds.size()), wait);
        }
        if (stopping_.load()) {
            return;
        }
        performOnMainThread([this, fds = std::move(fds)]() mutable { cycle(std::move(fds)); });
    });
}

} // namespace platform
