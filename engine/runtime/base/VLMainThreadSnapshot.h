#pragma once
// A value that lives on the main thread and is read on others without waiting for it. The main thread
// is the value's only writer: it publishes the value whenever it changes. Any thread reads the snapshot
// last published; a reader waits at most for another thread's copy, never for the main thread's work,
// so the bridge and component threads can read it while the main thread waits for them. Published so:
// the pages' safe-area insets (VLPageSafeArea) and the dark-scheme handler's answer (VLUtility).

#include <mutex>
#include <utility>

template <typename T> class VLMainThreadSnapshot {
public:
    explicit VLMainThreadSnapshot(T initial = T()) : value_(std::move(initial)) {}

    // Main thread: the new value.
    void publish(T value) {
        std::lock_guard<std::mutex> guard(mutex_);
        value_ = std::move(value);
    }
    // Main thread: changes the value in place; `change` gets the value (T&) and must not call out.
    template <typename Change> void update(Change&& change) {
        std::lock_guard<std::mutex> guard(mutex_);
        change(value_);
    }

    // Any thread: a copy of the value last published.
    T snapshot() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    // Any thread: what `reader` takes from the value last published (const T&), without copying it whole;
    // `reader` must not call out.
    template <typename Reader> auto read(Reader&& reader) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reader(std::as_const(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_;
};
