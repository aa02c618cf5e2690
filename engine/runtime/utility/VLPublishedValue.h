#pragma once
// A value that the main thread works out and publishes whenever it changes, read on any other thread
// without waiting for the main thread: a reader only ever waits for another reader's copy. The bridge and
// component threads so read what only the main thread may ask while the main thread waits for them, or is
// busy. Published so: the dark-scheme answer of the page environment (VLUtility).

#include <mutex>
#include <optional>
#include <utility>

template <typename T> class VLPublishedValue {
public:
    // Main thread: the value from now on.
    void publish(T value) {
        std::lock_guard<std::mutex> guard(mutex_);
        value_ = std::move(value);
    }
    // Any thread: a copy of the value last published; none before the first.
    std::optional<T> snapshot() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    // Forgets the value (tests).
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        value_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};
