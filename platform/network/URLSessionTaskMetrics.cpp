#include "platform/network/URLSessionTaskMetrics.h"

#include <cstdio>

namespace platform {

std::string URLSessionTaskMetrics::description() const {
    // Metrics go to logs: the query and fragment, which may carry tokens, stay out.
    char interval[96];
    std::snprintf(interval, sizeof interval, "interval %.6f + %.6f s", taskIntervalStart, taskIntervalDuration);
    return std::string("(Task Metrics) ") + interval + ", redirects " + std::to_string(redirectCount) + ", protocol " +
           (networkProtocolName.empty() ? "(none)" : networkProtocolName) +
           (reusedConnection ? ", reused connection" : ", new connection") + ", status " + std::to_string(statusCode) +
           ", URL " + url.substr(0, url.find_first_of("?#"));
}

} // namespace platform
