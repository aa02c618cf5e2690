// Fetching a stage's page as its container would load it: through the repository's loopback proxy,
// with the local token, once the proxy's server answers its status probe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zevhost {

struct PageFetch {
    // False when no request was answered; error then says why.
    bool answered = false;
    int status = 0;
    std::string contentType;
    size_t size = 0;
    std::string error;
};

// The port and path of an "http://127.0.0.1:PORT/..." URL; false for any other URL.
bool loopbackTarget(const std::string& url, int& port, std::string& path);

// GETs a loopback page URL with "X-AuthToken-Local" and "stage-type" (the stage's module), waiting
// for the proxy's status probe at most until deadline.
PageFetch fetchStagePage(const std::string& url, const std::string& localToken, const std::string& module,
                         std::chrono::steady_clock::time_point deadline);

} // namespace zevhost
