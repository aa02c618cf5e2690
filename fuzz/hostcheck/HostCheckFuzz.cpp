// libFuzzer entry for the proxy's trusted-host check. Input: URL, trusted entry and allowed entry,
// separated by NUL bytes. Whenever the check trusts a URL (the session token goes with the request),
// the host libcurl connects to must be the trusted host or below it.
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "fuzz/support/FuzzTarget.h"
#include "worker/log/Loggers.h"
#include "worker/proxy/ResourceHandler.h"
#include "worker/runtime/Runtime.h"

namespace {

// The host libcurl connects to for url, in lower case without one trailing dot; empty when it refuses.
std::string curlHost(const std::string& url) {
    std::string out;
    CURLU* handle = curl_url();
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        out = host;
    }
    curl_free(host);
    curl_url_cleanup(handle);
    for (char& c : out) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (out.size() > 1 && out.back() == '.') {
        out.pop_back();
    }
    return out;
}

bool covers(const std::string& entryHost, const std::string& host) {
    return !entryHost.empty() && (host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                                                        host[host.size() - entryHost.size() - 1] == '.'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        worker::Runtime::Get().loggers().SetAllOutputs(nullptr);
        return true;
    }();
    (void)quiet;
    const std::vector<std::string> fields = zevfuzz::SplitFields(data, size, 3);
    const std::string& url = fields[0];
    std::vector<std::string> trusted, allowed;
    if (!fields[1].empty()) {
        trusted.push_back(fields[1]);
    }
    if (!fields[2].empty()) {
        allowed.push_back(fields[2]);
    }
    if (url.find('\0') != std::string::npos) {
        return 0;
    }
    if (worker::isHostAllowed(url, trusted, allowed) != 1) {
        return 0;
    }
    const std::string host = curlHost(url);
    if (host.empty() || host == "127.0.0.1") {
        return 0; // libcurl fetches nothing, or the proxy's own loopback address
    }
    const std::string& entry = fields[1];
    const std::string entryHost = curlHost(entry.find("://") == std::string::npos ? "http://" + entry : entry);
    if (!covers(entryHost, host)) {
        std::abort();
    }
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    using zevfuzz::JoinFields;
    return {JoinFields({"https://trusted.example/x", "trusted.example", "a.example"}),
            JoinFields({"https://evil.com@trusted.example/", "trusted.example", ""}),
            JoinFields({"https://trusted.example@evil.com/", "trusted.example", ""}),
            JoinFields({"https://%74rusted.example./", "TRUSTED.example", ""}),
            JoinFields({"https://[0:0::1]:9000/v1/./x", "[::1]:9000/v1", ""}),
            JoinFields({"HTTPS://API.example:08443/v1/../admin", "https://api.example:8443/v1", "a.example"}),
            JoinFields({"http://127.0.0.1:9/x", "", "a.example"}),
            JoinFields({"https://evil.com\\@trusted.example/", "trusted.example", ""}),
            // Once trusted: dot-segment removal made the path "//om" read back as the host "om".
            JoinFields({"https:/.//om", "https://om", ""}),
            // Once trusted: the address 102.0.0.3 taken for a name below the entry "3".
            JoinFields({"http://102.0.3", "3", ""}),
            // Once trusted as the loopback address: libcurl takes "127.1." for a name.
            JoinFields({"http://127.1.//1", "", ""})};
}
