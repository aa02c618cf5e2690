// The GET of the central configuration: through the host's resource delegate when it registered
// one (only status 200 succeeds), else with the 16-second central-fetch client, a browser
// User-Agent, the stored ETag as "If-None-Match" for a central file, and the ETag step.
#pragma once

#include <string>

#include "worker/base/Bytes.h"
#include "worker/base/Error.h"

namespace worker {

// cacheDir is the environment's "CacheDir", where the ETag and the cached document lie.
Result<Bytes> centralGet(const std::string& url, const std::string& cacheDir);

} // namespace worker
