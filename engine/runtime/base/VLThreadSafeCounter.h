#pragma once
// A 32-bit counter whose increase is one atomic read-modify-write; a new counter starts at 0.

#include <atomic>
#include <cstdint>

class VLThreadSafeCounter {
public:
    int32_t value() const { return value_.load(std::memory_order_relaxed); }
    // Adds 1 and answers the new value.
    int32_t increase() { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }

private:
    std::atomic<int32_t> value_{0};
};
