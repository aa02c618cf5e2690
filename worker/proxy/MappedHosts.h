// Page requests under a mapped-host prefix of the central configuration, forwarded to that host's
// server: the body encrypted under the host's working key or by the host application's own
// encryption, the session token for trusted servers, the server's cookies kept, the answer
// decrypted and given the page script, and a tracking point for every forwarded request.
#pragma once

#include <functional>
#include <string>

#include <httplib.h>

#include "worker/central/Central.h"
#include "worker/proxy/ResourceHandler.h"

namespace worker {

class Proxy;

// What one forwarded request is made with, taken fresh for every request.
struct MappedHostsSettings {
    // hostsMap, hostsAlg, hostsKey, hostsTrusted and hostsAllowed are read.
    CentralTables tables;
    std::string sessionToken;
    // The registry's switches of the SM4 integrity value.
    std::string gmhmacVersion;
    bool isHmacClosed = false;
    bool portService = false;
};

// The settings as the proxy's service worker currently has them.
MappedHostsSettings mappedHostsSettings(Proxy& proxy);

// Forwards req when its request URI begins with a mapped prefix (the longest one when several
// do). False, with nothing written, when no prefix matches; otherwise an answer is written and
// point holds the request's tracking point.
bool processMappedHosts(Proxy& proxy, const MappedHostsSettings& settings, httplib::Request& req,
                        httplib::Response& res, PointRecord& point);

// The resource handler's mapped-host step of a proxy.
std::function<bool(httplib::Request&, httplib::Response&, PointRecord&)> mappedHostsStep(Proxy& proxy);

} // namespace worker
