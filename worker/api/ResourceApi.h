// The in-process form of the local proxies: a page request of the host's "zevhttp"/"zevhttps"
// schemes runs through the router of the repository proxy owning its port, with an in-memory
// recorder in place of a socket, and comes back as an ApiResponse.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "worker/base/Error.h"
#include "worker/http/ApiResponse.h"
#include "worker/http/HttpClient.h"

namespace worker {

class ProxyRouter;
class ServiceWorker;

// The router of the repository proxy for a port ("" when the URL named none); null when no
// repository serves it.
using RouterForPort = std::function<std::shared_ptr<ProxyRouter>(const std::string& port)>;

ApiResponse ResourceApi(const RouterForPort& routerFor, std::string url, const std::string& method,
                        const std::string& body, const std::string& header, bool redirectSwitch);

// The service worker's form: the port picks the repository through the repository-port table
// (the default repository when the port is unknown), and the call waits for its proxy's router,
// at most kServeWait.
ApiResponse ResourceApi(ServiceWorker& sw, const std::string& url, const std::string& method, const std::string& body,
                        const std::string& header, bool redirectSwitch);

// Runs one request through a router without a socket and returns what its handler wrote.
Result<HttpResponse> serveInProcess(ProxyRouter& router, const HttpRequest& request);

} // namespace worker
