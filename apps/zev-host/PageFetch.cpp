/*
 * Loads one page over HTTP from a server on this machine, blocking the calling thread. The URL is
 * first split into port and path, then a status address is polled until it answers as expected,
 * and only then is the page requested. One deadline bounds the work: the time-outs are worked out
 * anew from it before each request. Failures come back as text in the result, not as exceptions.
 */
#include "apps/zev-host/PageFetch.h"

#include <algorithm>
#include <thread>

#include <httplib.h>

namespace zevhost {

namespace {

constexpr const char* kLoopbackPrefix = "http://127.0.0.1:";

// What is left of the wait, as httplib's time-out (at least a millisecond, so a late call fails fast).
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

// With 3000 ms left, connecting may take 1000 and reading or writing 3000; with 400 left, all
// three get 400.
void limit(httplib::Client& client, std::chrono::steady_clock::time_point deadline) {
    auto left = remaining(deadline);
    auto connect = std::min(left, std::chrono::milliseconds(1000));
    client.set_connection_timeout(connect);
    client.set_read_timeout(left);
    client.set_write_timeout(left);
}

} // namespace

bool loopbackTarget(const std::string& url, int& port, std::string& path) {
    if (!url.starts_with(kLoopbackPrefix)) {
        return false;
    }
    size_t at = std::char_traits<char>::length(kLoopbackPrefix);
    size_t end = url.find_first_of("/?#", at);
    std::string digits = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The limit of five digits keeps std::stoi from overflowing; 99999 still parses and falls to
    // the range check.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    port = std::stoi(digits);
    if (port < 1 || port > 65535) {
        return false;
    }
    path = end == std::string::npos ? "/" : url.substr(end);
    if (path.front() != '/') {
        path.insert(0, "/");
    }
    return true;
}

PageFetch fetchStagePage(const std::string& url, const std::string& localToken, const std::string& module,
                         std::chrono::steady_clock::time_point deadline) {
    PageFetch fetch;
    int port = 0;
    std::string path;
    if (!loopbackTarget(url, port, path)) {
        fetch.error = "not a page of a local proxy (" + url + ")";
        return fetch;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_tcp_nodelay(true);
    // A repository proxy publishes its address before its server accepts; the probe tells when it does.
    for (;;) {
        limit(client, deadline);
        auto probe = client.Get("/Norbit/getServerStatus");
        if (probe && probe->status == 200 && probe->body == "alive") {
            break;
        }
        // Tested after the probe, so even a call made past its deadline probes once.
        if (std::chrono::steady_clock::now() >= deadline) {
            fetch.error = "the local proxy on port " + std::to_string(port) + " never answered its status probe";
            return fetch;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    limit(client, deadline);
    httplib::Headers headers{{"X-AuthToken-Local", localToken}, {"stage-type", module}};
    auto page = client.Get(path, headers);
    // True only when no response came at all; an HTTP error status goes on below as an answer.
    if (!page) {
        fetch.error = "GET " + path + " failed: " + httplib::to_string(page.error());
        return fetch;
    }
    fetch.answered = true;
    fetch.status = page->status;
    fetch.contentType = page->get_header_value("Content-Type");
    fetch.size = page->body.size();
    return fetch;
}

} // namespace zevhost
