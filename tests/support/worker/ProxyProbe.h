// Waiting for a local proxy's server to answer in tests: a proxy publishes its address before its
// server accepts, and a loaded machine (or a sanitizer) can take seconds to start the server's
// threads, so tests probe until it answers instead of probing once.
#pragma once

#include <string>

namespace workertest {

// True once the server probe of address answers "alive", probing for at most about 20 s.
bool ProbeUntilAlive(const std::string& address);

} // namespace workertest
