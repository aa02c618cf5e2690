// libFuzzer entry for the shared URL splitter: a valid reference composes back to its own text, a
// resolved reference is itself valid, and no input crashes the splitter, the resolver or the decoder.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzTarget.h"
#include "platform/foundation/UriReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parts = platform::splitUri(text)) {
        if (platform::composeUri(*parts) != text) {
            std::abort();
        }
        if (auto again = platform::splitUri(platform::composeUri(*parts)); !again || *again != *parts) {
            std::abort();
        }
    }
    for (std::string_view base : {"http://a/b/c/d;p?q", "file:///", "o:/a/b"}) {
        auto resolved = platform::resolveUri(base, text);
        if (resolved && !platform::splitUri(*resolved)) {
            std::abort();
        }
        // The resolver on split parts gives parts that its text splits back into, and agrees with the
        // resolver on texts.
        if (auto reference = platform::splitUri(text)) {
            auto parts = platform::resolveUri(*platform::splitUri(base), *reference);
            if (parts.has_value() != resolved.has_value() ||
                (parts && (platform::composeUri(*parts) != *resolved || platform::splitUri(*resolved) != parts))) {
                std::abort();
            }
        }
    }
    if (auto resolved = platform::resolveUri(text, "../g?x#y"); resolved && !platform::splitUri(*resolved)) {
        std::abort();
    }
    (void)platform::percentDecode(text);
    return 0;
}

std::vector<std::string> zevfuzz::Seeds() {
    return {"https://u:p@Example.COM:8443/a/./b/../c?x=1&y#frag", "http://[::1]:80/", "http://[v1.x]/p",
            "file:///etc/hosts", "//cdn.x/y", "../a;b/c?q", "?q#f", "mailto:a@b.c", "http://h%41st/%zz",
            "http://a/%2e%2e/%2F",
            // Resolved once to "o://q", a path read back as a host.
            "o:.///..//qo:.///..//q"};
}
