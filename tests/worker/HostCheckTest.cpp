// The proxy's trusted-host check against URLs whose host a naive reading gets wrong. Each row also
// records where libcurl (the client that fetches the URL) connects, read from libcurl's own URL parser,
// so the table shows that the session token goes only where the checked host is the fetched host.
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "worker/proxy/ResourceHandler.h"

namespace {

// The host and path libcurl fetches for url; empty when libcurl refuses it.
std::pair<std::string, std::string> curlTarget(const std::string& url) {
    std::pair<std::string, std::string> out;
    CURLU* handle = curl_url();
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* path = nullptr;
        if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            out = {host, path};
        }
        curl_free(host);
        curl_free(path);
    }
    curl_url_cleanup(handle);
    return out;
}

TEST(HostCheckTest, TrickyUrlsGetTheTokenOnlyWhereLibcurlConnects) {
    const std::vector<std::string> trusted{"trusted.example", "https://api.example:8443/v1", "[::1]:9000", "10.1.2.3"};
    const std::vector<std::string> allowed{"a.example"};
    struct Case {
        const char* url;
        const char* curlHost; // "" when libcurl refuses the URL
        const char* curlPath;
        int want;
    };
    const Case cases[] = {
        // User info: the host follows the '@'.
        {"https://trusted.example@evil.com/", "evil.com", "/", 0},
        {"https://evil.com@trusted.example/", "trusted.example", "/", 1},
        {"https://trusted.example%2f@evil.com/", "evil.com", "/", 0},
        // Backslashes are no URL characters: such a text never carries the token.
        {"https://trusted.example\\@evil.com/", "evil.com", "/", 0},
        {"https://evil.com\\@trusted.example/", "trusted.example", "/", 0},
        // Percent-encoded hosts are decoded before they are compared, as libcurl decodes them.
        {"https://%74rusted.example/", "trusted.example", "/", 1},
        {"https://trusted%2eexample/", "trusted.example", "/", 1},
        {"https://evil.com%2ftrusted.example/", "", "", 0},
        {"https://trusted.example%40evil.com/", "", "", 0},
        {"https://trusted.example%00/", "", "", 0},
        {"https://trusted.example%zz/", "trusted.example%zz", "/", 0},
        // Case and one trailing dot name the same host.
        {"https://TRUSTED.Example/", "TRUSTED.Example", "/", 1},
        {"HTTPS://API.EXAMPLE:8443/v1/x", "API.EXAMPLE", "/v1/x", 1},
        {"https://trusted.example./", "trusted.example.", "/", 1},
        {"https://cdn.trusted.example./", "cdn.trusted.example.", "/", 1},
        {"https://trusted.example../", "trusted.example..", "/", 0},
        {"https://trusted.example.evil.com/", "trusted.example.evil.com", "/", 0},
        // IPv6 literals compare by address.
        {"https://[::1]:9000/x", "[::1]", "/x", 1},
        {"https://[0:0::1]:9000/", "[::1]", "/", 1},
        {"https://[::1]:9001/", "[::1]", "/", 0},
        {"https://[::2]:9000/", "[::2]", "/", 0},
        // IPv4 shorthands are the addresses libcurl reads in them; an address has no subdomains. With a
        // trailing dot they are names, which the resolver does not read as addresses.
        {"http://10.1.515/", "10.1.2.3", "/", 1},
        {"http://0x0a.1.2.3/", "10.1.2.3", "/", 1},
        {"http://5.10.1.2.3/", "5.10.1.2.3", "/", 0},
        {"http://2130706433:1/", "127.0.0.1", "/", 1},
        {"http://127.1.:1/", "127.1.", "/", 0},
        {"http://127.0.0.1.:1/", "127.0.0.1.", "/", 0},
        {"http://10.1.2.3./", "10.1.2.3.", "/", 0},
        // Ports compare as numbers; dot segments are removed before the path prefix is compared.
        {"https://api.example:08443/v1", "api.example", "/v1", 1},
        {"https://api.example:8443/v1/./users", "api.example", "/v1/users", 1},
        {"https://api.example:8443/v1/../admin", "api.example", "/admin", 0},
        {"https://trusted.example:99999/", "", "", 0},
        // What follows '#' or '?' is no part of the host.
        {"https://api.example:8443/v1#@evil.com", "api.example", "/v1", 1},
        {"https://evil.com#@trusted.example/", "evil.com", "/", 0},
        {"https://evil.com?@trusted.example/", "evil.com", "/", 0},
        // Without "//" after the scheme there is no host by the URL rules.
        {"https:/trusted.example/", "trusted.example", "/", 0},
        {"https:/.//trusted.example/", ".", "//trusted.example/", 0},
        {"//trusted.example/", "", "", 0},
        {"https://127.0.0.1:1/", "127.0.0.1", "/", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curlTarget(c.url), std::make_pair(std::string(c.curlHost), std::string(c.curlPath))) << c.url;
        EXPECT_EQ(worker::isHostAllowed(c.url, trusted, allowed), c.want) << c.url;
    }
    // "102.0.3" is the address 102.0.0.3, not a name below the entry "3" (the address 0.0.0.3).
    EXPECT_EQ(worker::isHostAllowed("http://102.0.3", {"3"}, {}), 2);
}

} // namespace
