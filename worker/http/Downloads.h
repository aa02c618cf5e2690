// The worker's download through the retrying client, or through the host's Resource object when
// the host registered one.
#pragma once

#include <functional>
#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"
#include "worker/http/HttpClient.h"

namespace worker {

// The body of a 200 answer, counted as "prefetch" traffic; any other answer fails with its status
// line ("404 Not Found"), a host answer other than 200 with the host's errorMsg.
Result<Bytes> httpGet(const std::string& url);

// The central configuration's download: one attempt through netClient1 (built from the registry at
// the first call), "If-None-Match" with the stored central ETag for "central.dat", and the answer
// handed to the central configuration's ETag step.
Result<Bytes> httpGet1(const std::string& url);

// The central configuration's side of httpGet1, filled by the central configuration: the stored
// ETag of "central.dat", and the step that turns an answer into bytes (keeping a new ETag, or
// giving the cached file on 304). Unset: no ETag, and only a 200 answer gives its body.
struct CentralFetchStep {
    std::function<std::string()> storedEtag;
    std::function<Result<Bytes>(const std::string& url, const HttpResponse& answer)> answer;
};
void setCentralFetchStep(CentralFetchStep step);

// The host (with port) and the escaped path of a URL; empty parts when it has none.
void splitUrl(const std::string& url, std::string& host, std::string& path);

} // namespace worker
