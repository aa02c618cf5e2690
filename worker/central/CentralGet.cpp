/*
 * Performs one GET of the central configuration and returns its bytes. A registered host delegate
 * handles the request alone, with no ETag or traffic accounting here. Otherwise the stored ETag is
 * read before the request, and setCentralEtag turns the answer into bytes or an error.
 */
#include "worker/central/CentralGet.h"

#include "worker/central/CentralEtag.h"
#include "worker/http/Clients.h"
#include "worker/http/Downloads.h"
#include "worker/http/Traffic.h"
#include "worker/runtime/Runtime.h"

namespace worker {

Result<Bytes> centralGet(const std::string& url, const std::string& cacheDir) {
    if (std::shared_ptr<Resource> host = Runtime::Get().hosts().resource) {
        SSLResult result = host->Resources(url);
        if (result.StatusCode() == 200) {
            return {result.Data(), {}};
        }
        return {{}, Error::New(result.ErrorMessage())};
    }
    HttpRequest request;
    request.url = url;
    request.headers.emplace_back("User-Agent", "Mozilla/5.0 (Norbit) AppleWebKit/537.36 (KHTML, like Gecko) "
                                               "Chrome/83.0.4103.116 Safari/537.36");
    bool centralFile = isCentralFileUrl(url);
    if (centralFile) {
        std::string etag = getCentralEtag(cacheDir);
        // Without a stored ETag the request stays unconditional, so the server has no tag to
        // answer with a 304.
        if (!etag.empty()) {
            request.headers.emplace_back("If-None-Match", etag);
        }
    }
    Result<HttpResponse> answer = Clients::Get().netClient1.Do(request);
    if (!answer.ok()) {
        return {{}, answer.err};
    }
    Result<Bytes> bytes = setCentralEtag(answer.value, cacheDir, centralFile);
    // Only a GET that yielded bytes is counted; a transport failure or a rejected status adds
    // nothing to the statistics.
    if (bytes.ok()) {
        std::string host;
        std::string path;
        splitUrl(url, host, path);
        TrafficStatistics::Get().updateDataStatistics(path, host, callPosition::prefetch,
                                                      {static_cast<int64_t>(bytes.value.size())});
    }
    return bytes;
}

} // namespace worker
