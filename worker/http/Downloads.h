// The worker's download through the retrying client, or through the host's Resource object when
// the host registered one.
#pragma once

#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// The body of a 200 answer, counted as "prefetch" traffic; any other answer fails with its status
// line ("404 Not Found"), a host answer other than 200 with the host's errorMsg.
Result<Bytes> httpGet(const std::string& url);

// The host (with port) and the escaped path of a URL; empty parts when it has none.
void splitUrl(const std::string& url, std::string& host, std::string& path);

} // namespace worker
