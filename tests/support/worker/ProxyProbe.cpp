/*
 * Probes a server repeatedly, yielding between tries; the deadline is checked only after a probe,
 * so at least one is made.
 */
#include "tests/support/worker/ProxyProbe.h"

#include <chrono>
#include <thread>

#include "worker/proxy/ProxyServer.h"

namespace workertest {

bool ProbeUntilAlive(const std::string& address) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (worker::probeServer(address)) {
            return true;
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace workertest
