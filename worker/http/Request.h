// A request the host sends through the worker: headers, form fields and files (sent as a
// multipart form), the TLS kind, and Send, which forwards it (or serves a 127.0.0.1 URL in process
// through a repository's local proxy) and always returns an ApiResponse.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/http/ApiResponse.h"
#include "worker/http/HttpClient.h"

namespace worker {

class Proxy;
class ServiceWorker;

struct formFile {
    std::string fieldName;
    std::string fileName;
    std::string path;
};

class Request {
public:
    std::vector<std::pair<std::string, std::string>> header;
    std::weak_ptr<ServiceWorker> worker;
    std::vector<std::pair<std::string, std::vector<std::string>>> formParam; // in the order first written
    std::vector<formFile> formFiles;
    std::string url;
    std::string method;
    std::string tlsType;

    // The process-wide time-out text every later Send carries as "Norbit-Set-Timeout" (empty: none).
    void SetTimeout(const std::string& seconds);
    void GMTlsType() { tlsType = "GM"; }
    void SetHeader(const std::string& name, const std::string& value);
    void AddHeader(const std::string& name, const std::string& value);
    void WriteField(const std::string& name, const std::string& value);
    // Keeps data in a temporary file under TmpDir (else CacheDir) "upload" until Send uploads it.
    Error WriteFormFile(const std::string& fieldName, const std::string& fileName, const Bytes& data);
    ApiResponse Send(const Bytes& body);
};

// NewRequest of the service worker: an empty header set, no form, no TLS kind.
std::shared_ptr<Request> NewRequest(const std::shared_ptr<ServiceWorker>& sw, const std::string& url,
                                    const std::string& method);

// Serves a request in process with a repository's local proxy: waits for its server, runs its
// handler with an in-memory recorder and returns what the handler wrote. Filled by the proxy
// server; unset, a local request fails as a fault of Send.
using LocalServeFunc = std::function<Result<HttpResponse>(const std::shared_ptr<Proxy>&, const HttpRequest&)>;
void setLocalServe(LocalServeFunc serve);

} // namespace worker
