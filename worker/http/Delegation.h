// The host-delegated transport: a request becomes the JSON envelope handed to the host's
// Communication, and the host's SSLResult becomes an ordinary answer (its errorMsg the body when the
// status is not 200, status 0 kept).
#pragma once

#include <string>
#include <string_view>

#include "worker/base/Bytes.h"
#include "worker/host/SSLResult.h"
#include "worker/http/HttpClient.h"

namespace worker {

// {"Url", "Method", "Header": canonical name -> [values] in sorted name order, "Body"}; bytes that
// are not UTF-8 are replaced by U+FFFD so the envelope stays JSON.
Bytes requestMarshal(const HttpRequest& request);
HttpResponse responseUnmarshal(const SSLResult& result);

// "content-type" -> "Content-Type"; a name with a character outside the token set is kept as it is.
std::string canonicalHeaderKey(std::string_view name);
// The standard reason phrase of a status code; empty for an unknown one.
std::string statusText(int code);

} // namespace worker
