#pragma once
// Storage for a process-wide object that is never destroyed. Platform threads run until the process ends
// and may still reach such objects while static destructors run; these objects outlive them all.

#include <utility>

namespace platform {

template <typename T> class Immortal {
public:
    template <typename... Args> explicit Immortal(Args&&... args) : value_(std::forward<Args>(args)...) {}
    ~Immortal() {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& get() { return value_; }

private:
    union {
        T value_;
    };
};

} // namespace platform
