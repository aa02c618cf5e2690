/*
 * Downloads a URL with GET and returns its bytes. A registered host Resource takes over both
 * downloads completely, ahead of the clients, the ETag and the traffic count. Otherwise httpGet
 * uses the retrying client and accepts only status 200, while httpGet1 uses netClient1 and lets an
 * installed step interpret the answer. That step is shared by the process and guarded by one
 * mutex.
 */
#include "worker/http/Downloads.h"

#include "worker/http/Clients.h"
#include "worker/http/Traffic.h"
#include "worker/registry/Registry.h"
#include "worker/retry/Client.h"
#include "worker/runtime/Runtime.h"
#include "worker/sw/ServiceWorker.h"

#include <mutex>

namespace worker {

void splitUrl(const std::string& url, std::string& host, std::string& path) {
    host.clear();
    path.clear();
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = host.rfind('@'); at != std::string::npos) {
        host = host.substr(at + 1);
    }
    if (end != std::string::npos && url[end] == '/') {
        size_t stop = url.find_first_of("?#", end);
        path = url.substr(end, stop == std::string::npos ? std::string::npos : stop - end);
    }
}

namespace {

std::mutex& stepMutex() {
    static std::mutex mutex;
    return mutex;
}

CentralFetchStep& centralStep() {
    static CentralFetchStep step;
    return step;
}

} // namespace

void setCentralFetchStep(CentralFetchStep step) {
    std::lock_guard lock(stepMutex());
    centralStep() = std::move(step);
}

Result<Bytes> httpGet1(const std::string& url) {
    if (std::shared_ptr<Resource> host = Runtime::Get().hosts().resource) {
        SSLResult result = host->Resources(url);
        if (result.StatusCode() == 200) {
            return {result.Data(), {}};
        }
        return {{}, Error::New(result.ErrorMessage())};
    }
    Clients& clients = Clients::Get();
    // Without a default service worker or registry the callback does nothing, and the request uses
    // netClient1 as it stands.
    clients.buildNetClient1Once([] {
        std::shared_ptr<ServiceWorker> sw = Runtime::Get().defaultSW();
        if (std::shared_ptr<Registry> registry = sw ? sw->registry() : nullptr) {
            registry->initNetClient1();
        }
    });
    Result<retry::Request> req = retry::NewRequest("GET", url);
    if (!req.ok()) {
        return {{}, req.err};
    }
    // The step is copied under the lock and called after it is released. A callback may therefore
    // call setCentralFetchStep without deadlock, and a replacement affects later downloads only.
    CentralFetchStep step;
    {
        std::lock_guard lock(stepMutex());
        step = centralStep();
    }
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    // The path holds no query, so "/cfg/central.dat" from a URL with parameters still gives
    // "central.dat". An empty path gives an empty name.
    std::string last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (last == "central.dat" && step.storedEtag) {
        std::string etag = step.storedEtag();
        if (!etag.empty()) {
            req.value.http.headers.emplace_back("If-None-Match", etag);
        }
    }
    Result<HttpResponse> resp = clients.netClient1.Do(req.value.http);
    if (!resp.ok()) {
        return {{}, resp.err};
    }
    Result<Bytes> bytes;
    // An installed step sees each status, which lets it turn a 304 into bytes; its error is
    // returned before the traffic count.
    if (step.answer) {
        bytes = step.answer(url, resp.value);
    } else if (resp.value.status == 200) {
        bytes.value = StrToByte(resp.value.body);
    } else {
        bytes.err = Error::New(resp.value.statusLine);
    }
    if (!bytes.ok()) {
        return bytes;
    }
    TrafficStatistics::Get().updateDataStatistics(path, host, callPosition::prefetch,
                                                  {static_cast<int64_t>(bytes.value.size())});
    return bytes;
}

Result<Bytes> httpGet(const std::string& url) {
    if (std::shared_ptr<Resource> host = Runtime::Get().hosts().resource) {
        SSLResult result = host->Resources(url);
        if (result.StatusCode() == 200) {
            return {result.Data(), {}};
        }
        return {{}, Error::New(result.ErrorMessage())};
    }
    Result<retry::Request> req = retry::NewRequest("GET", url);
    if (!req.ok()) {
        return {{}, req.err};
    }
    // This client takes the whole retry request, where httpGet1 passes only the plain HTTP request
    // inside it.
    Result<HttpResponse> resp = Clients::Get().netClient.Do(std::move(req.value));
    if (!resp.ok()) {
        return {{}, resp.err};
    }
    if (resp.value.status != 200) {
        return {{}, Error::New(resp.value.statusLine)};
    }
    std::string host;
    std::string path;
    splitUrl(url, host, path);
    TrafficStatistics::Get().updateDataStatistics(path, host, callPosition::prefetch,
                                                  {static_cast<int64_t>(resp.value.body.size())});
    return {StrToByte(resp.value.body), {}};
}

} // namespace worker
