#pragma once
// A registration for changes of an observed value, as the observing side holds it: while the token
// lives (and until invalidate()), the callback runs after each change of the value; once the token is
// gone or invalidated, or the observed object is gone, it never runs again. Invalidating twice is fine.
// The token holds nothing of the observed object: only a way to take its callback off, if the object is
// still there.
//
// Main thread only, as the observed media objects are.

#include <functional>

namespace platform {

class Observation {
public:
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Observation() { invalidate(); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    void invalidate() {
        if (remove_) {
            std::function<void()> remove = std::move(remove_);
            remove_ = nullptr;
            remove();
        }
    }
    bool isValid() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

} // namespace platform
