#include "worker/http/Downloads.h"

#include "worker/http/Clients.h"
#include "worker/http/Traffic.h"
#include "worker/retry/Client.h"
#include "worker/runtime/Runtime.h"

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
