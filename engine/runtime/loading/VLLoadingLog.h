#pragma once
// How resource loading names URLs in its log lines: info lines and above drop the query and the fragment
// (they may carry tokens or personal values), debug lines keep the whole URL.

#include "platform/foundation/URL.h"

#include <memory>
#include <string>

class VLResourceRequest;

namespace VLLoadingLog {

// The URL without its query and fragment.
std::string shortURL(const platform::URL& url);
// The request's whole URL, or "(null)".
std::string fullURL(const std::shared_ptr<VLResourceRequest>& request);

} // namespace VLLoadingLog
