// The steps of the service worker that other parts of the worker carry out: each is a settable
// function filled by the part that owns it. An unset step is skipped in place, so creation keeps
// its order and every other step still runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <utility>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/store/StoreCipher.h"

namespace worker {

class CentralLink;
class Environ;
class Proxy;
class Registry;
class SecureValues;
class ServiceWorker;

// The answer of a request sent through the retrying client.
struct PostAnswer {
    int status = 0;
    std::string statusLine; // e.g. "404 Not Found"
    std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct WorkerParts {
    // Opens today's encrypted log file and points the loggers at it (creation step 2).
    std::function<void(const std::shared_ptr<Environ>&)> storageLogger;
    // Loads the bootstrap registry (creation steps 10 and 15); may queue FatalError.
    std::function<std::shared_ptr<Registry>(ServiceWorker&)> newRegistry;
    // Opens the secure store with the registry's key (step 11).
    std::function<std::shared_ptr<SecureValues>(ServiceWorker&)> newSecureStore;
    // The loaded registry's secure-store cipher and key; unset, the OEM defaults.
    std::function<StoreCipher(ServiceWorker&)> storeCipher;
    // The shared clients: HTTP proxy, keep-alive and time-outs from environment and registry (steps 16-18).
    std::function<void(ServiceWorker&)> applyClientSettings;
    // Loads the central configuration from the registry's URL (step 21); blocks until a document
    // is held or every fall-back failed.
    std::function<std::shared_ptr<CentralLink>(ServiceWorker&)> newCentral;
    // Sends a POST through the retrying client (the device record's request).
    std::function<Result<PostAnswer>(const std::string& url, const Headers& headers, const std::string& body)>
        retryingPost;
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
    // Starts a gray-release check for a user id from a stage context.
    std::function<void(ServiceWorker&, const std::string& userId)> handleGray;
    // The debug actions of a scanned QR code; true when it was handled.
    std::function<bool(ServiceWorker&, const std::string& text)> handleQRCode;
    // Switches the central configuration to another URL (the central configuration's switchURL),
    // used by the QR code's central action before it restarts the app. Unset, the action logs an
    // error and the app restarts on the configuration it has.
    std::function<void(ServiceWorker&, const std::string& url)> switchCentral;
};

} // namespace worker
