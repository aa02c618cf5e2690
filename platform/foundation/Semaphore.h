#pragma once
// A counting semaphore. Its waits are platform waits: idle for virtual time, and a timed wait reads the
// Clock.

#include "platform/foundation/WaitGate.h"

namespace platform {

// A counting semaphore whose timed wait reads the Clock.
class Semaphore {
public:
    explicit Semaphore(long value = 0) : value_(value) {}
    void signal();
    void wait();
    // Waits at most `timeout` seconds; false when the time ran out first.
    bool wait(double timeout);

private:
    WaitGate gate_;
    long value_;
};

} // namespace platform
