#pragma once
// Drives GLib's default main context (the one GTK and WebKitGTK run on) from the platform's main run loop.
// A watcher thread waits in poll() on the file descriptors the context asks for; when one is ready or the
// context's time-out passes, the main loop checks and dispatches the context's sources and hands the
// watcher the next set. GLib so runs only on the main thread, inside main-loop turns, and a harness that
// pumps the main loop (with bounded waits) pumps WebKit too.

#include <glib.h>

#include <atomic>
#include <memory>
#include <vector>

namespace platform {

class Thread;

class GLibMainContextPump {
public:
    static GLibMainContextPump& shared();

    // Starts pumping (once; main thread).
    void start();
    // Tells the watcher that the context changed (a source was added from the main thread), so that it
    // asks the context again instead of waiting on an old set.
    void wakeUp();

private:
    template <typename T> friend class Immortal;
    GLibMainContextPump() = default;

    void cycle(std::vector<GPollFD> polled);
    void handToWatcher();
    // Ends the watcher and waits for it (at exit).
    void stop();

    std::shared_ptr<Thread> watcher_;
    std::atomic<bool> stopping_{false};
    gint maxPriority_ = 0;
    std::vector<GPollFD> fds_;
    bool started_ = false;
    bool prepared_ = false;
};

} // namespace platform
