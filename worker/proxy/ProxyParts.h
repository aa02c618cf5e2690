// Serving of the repository proxies: the router of a started proxy (status probe, resource route
// and the script-API and asset routes), its loopback server when the port service is on, the
// server probe, the wake-up restart and the in-process serving of 127.0.0.1 requests.
#pragma once

#include <memory>

#include "worker/proxy/ProxyRouter.h"
#include "worker/proxy/ResourceHandler.h"

namespace worker {

struct WorkerParts;

// The four routes of a repository proxy; "/" is served by handler.
std::shared_ptr<ProxyRouter> buildProxyRouter(ResourceHandler handler);

// Fills startResourceServer, isServerAlive and wakeupRestart, and the in-process serving of Send.
void addProxyParts(WorkerParts& parts);

// Stops every loopback proxy server of the process, ending their serving tasks (tests and shutdown).
void stopProxyServers();

} // namespace worker
