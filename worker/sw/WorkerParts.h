// The steps of the service worker that other parts of the worker carry out: each is a settable
// function filled by the part that owns it. An unset step is skipped in place, so creation keeps
// its order and every other step still runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "worker/base/Bytes.h"

namespace worker {

class CentralLink;
class Environ;
class Proxy;
class Registry;
class SecureValues;
class ServiceWorker;

struct WorkerParts {
    // Opens today's encrypted log file and points the loggers at it (creation step 2).
    std::function<void(const std::shared_ptr<Environ>&)> storageLogger;
    // Loads the bootstrap registry (creation steps 10 and 15); may queue FatalError.
    std::function<std::shared_ptr<Registry>(ServiceWorker&)> newRegistry;
    // Opens the secure store with the registry's cipher and key (step 11).
    std::function<std::shared_ptr<SecureValues>(ServiceWorker&)> newSecureStore;
    // Creates the session token and the device store (steps 12 and 13).
    std::function<void(ServiceWorker&)> openTokenAndDeviceStore;
    // The shared clients: HTTP proxy, keep-alive and time-outs from environment and registry (steps 16-18).
    std::function<void(ServiceWorker&)> applyClientSettings;
    // Loads the central configuration from the registry's URL (step 21); blocks until a document
    // is held or every fall-back failed.
    std::function<std::shared_ptr<CentralLink>(ServiceWorker&)> newCentral;
    // Registers the device with the central configuration's gateway (step 24).
    std::function<void(ServiceWorker&)> deviceRecord;
    // The log-retention task body (step 25); run as a task.
    std::function<void(ServiceWorker&)> handleLog;
    // Serves a started repository proxy.
    std::function<void(Proxy&)> startResourceServer;
    // The server probe of a proxy ("/Norbit/getServerStatus" answers "alive").
    std::function<bool(Proxy&)> isServerAlive;
    // The wake-up restart of one repository proxy (run as a task per repository).
    std::function<void(Proxy&)> wakeupRestart;
    // One forced pass of the central refresh (run as a task).
    std::function<void(ServiceWorker&)> refreshCentralPass;
    // The user-group list bytes; the part keeps its record once created.
    std::function<Bytes(ServiceWorker&)> userGroupList;
    // The current local token, renewed after its age limit.
    std::function<std::string()> localToken;
};

} // namespace worker
