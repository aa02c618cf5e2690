/*
 * Turns a host name into the distinct numeric addresses, IPv4 and IPv6 alike, that getaddrinfo
 * reports, in the order it reports them. A failed lookup gives an error and no addresses.
 */
#include "worker/net/Resolver.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "worker/base/Format.h"

namespace worker {

Result<std::vector<std::string>> SystemResolver::Lookup(const std::string& host) {
    Result<std::vector<std::string>> r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once each for stream, datagram
    // and raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        r.err = Errorf("lookup %s: %s", host, ::gai_strerror(rc));
        return r;
    }
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        char buf[INET6_ADDRSTRLEN] = {0};
        const void* addr = ai->ai_family == AF_INET6
                               ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
        // An address already in the result is skipped, so its first position counts.
        if (::inet_ntop(ai->ai_family, addr, buf, sizeof(buf)) != nullptr &&
            std::find(r.value.begin(), r.value.end(), buf) == r.value.end()) {
            r.value.emplace_back(buf);
        }
    }
    ::freeaddrinfo(list);
    return r;
}

} // namespace worker
