#pragma once
// What a session measured of one task, handed to its delegate once per task before completion (the system
// only logs it): the task's interval, its redirects and its transaction.

#include <cstdint>
#include <string>

namespace platform {

struct URLSessionTaskMetrics {
    // Wall-clock start (seconds since 1970) and duration on the platform clock.
    double taskIntervalStart = 0;
    double taskIntervalDuration = 0;
    int64_t redirectCount = 0;
    // The last transaction: "http/1.1", "h2" (empty when no response came), whether it ran on a connection
    // kept from an earlier task, the final URL and status.
    std::string networkProtocolName;
    bool reusedConnection = false;
    std::string url;
    int statusCode = 0;

    // One line for logs.
    std::string description() const;
};

} // namespace platform
