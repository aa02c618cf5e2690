/*
 * Tests a condition and yields between tries; the condition comes before the time check, so it is
 * tried at least once.
 */
#include "tests/support/worker/WaitUntil.h"

#include <thread>

namespace zevtest {

bool WaitUntil(const std::function<bool()>& cond, std::chrono::seconds guard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace zevtest
